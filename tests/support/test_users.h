// Users of one group, made with groupadd and useradd for one test and removed when it ends, for
// tests of a ledger that several accounts share. Only root can make them; a test that needs them
// skips elsewhere. Their names carry the process id and a count, so that test programs running
// side by side do not collide.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

class TestUsers {
public:
    static bool CanMake();

    // A group and `members` users in it, each with a group of its own as its primary group. A step
    // that fails fails the test, and Made() is false.
    explicit TestUsers(std::size_t members);
    ~TestUsers();
    TestUsers(const TestUsers&) = delete;
    TestUsers& operator=(const TestUsers&) = delete;

    bool Made() const { return made_; }
    gid_t Group() const;
    uid_t Uid(std::size_t member) const;
    // The command to put in front of a program to run it as `member`, with its groups.
    std::vector<std::string> RunAs(std::size_t member) const;

private:
    std::string group_;
    std::vector<std::string> members_;
    bool made_ = false;
};
