#include "tests/support/test_users.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "tests/support/run_program.h"

namespace {

bool Run(const std::vector<std::string>& command)
{
    const ProgramRun run = RunProgram(command);
    if (run.exitCode != 0) ADD_FAILURE() << command[0] << " " << command.back() << " failed: " << run.err;
    return run.exitCode == 0;
}

}  // namespace

bool TestUsers::CanMake()
{
    return geteuid() == 0;
}

TestUsers::TestUsers(std::size_t members)
{
    static unsigned made = 0;
    const std::string prefix = "clt" + std::to_string(getpid()) + "x" + std::to_string(++made);
    group_ = prefix + "g";
    if (!Run({"/usr/sbin/groupadd", group_})) return;
    for (std::size_t member = 0; member < members; ++member) {
        const std::string name = prefix + static_cast<char>('a' + member);
        if (!Run({"/usr/sbin/useradd", "-M", "-U", "-s", "/usr/sbin/nologin", "-G", group_, name})) return;
        members_.push_back(name);
    }
    made_ = true;
}

TestUsers::~TestUsers()
{
    for (const std::string& member : members_) {
        Run({"/usr/sbin/userdel", member});
        // userdel leaves the user's own group where the system is set not to remove it.
        if (getgrnam(member.c_str()) != nullptr) Run({"/usr/sbin/groupdel", member});
    }
    if (getgrnam(group_.c_str()) != nullptr) Run({"/usr/sbin/groupdel", group_});
}

gid_t TestUsers::Group() const
{
    const group* entry = getgrnam(group_.c_str());
    return entry != nullptr ? entry->gr_gid : static_cast<gid_t>(-1);
}

uid_t TestUsers::Uid(std::size_t member) const
{
    const passwd* entry = getpwnam(members_.at(member).c_str());
    return entry != nullptr ? entry->pw_uid : static_cast<uid_t>(-1);
}

std::vector<std::string> TestUsers::RunAs(std::size_t member) const
{
    const std::string& name = members_.at(member);
    return {"/usr/bin/setpriv", "--reuid=" + name, "--regid=" + name, "--init-groups"};
}
