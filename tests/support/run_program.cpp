#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() { (void)pipe(ends); }
    ~Pipe() { CloseBoth(); }
    void CloseBoth()
    {
        for (int& end : ends)
            if (end >= 0) close(end), end = -1;
    }
};

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& arguments)
{
    return RunProgram(arguments, {});
}

namespace {

ProgramRun Run(const std::vector<std::string>& arguments, const std::string& standardInput, char** environment);

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& standardInput)
{
    return Run(arguments, standardInput, environ);
}

ProgramRun RunProgramWithEnvironment(const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& changes)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!changes.contains(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) entries.push_back(name + "=" + value);
    std::vector<char*> environment;
    for (std::string& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);
    return Run(arguments, {}, environment.data());
}

namespace {

ProgramRun Run(const std::vector<std::string>& arguments, const std::string& standardInput, char** environment)
{
    ProgramRun run;
    Pipe out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!standardInput.empty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, standardInput.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out.ends[0]);
    posix_spawn_file_actions_addclose(&actions, err.ends[0]);

    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;

    close(out.ends[1]), out.ends[1] = -1;
    close(err.ends[1]), err.ends[1] = -1;
    pollfd fds[2] = {{out.ends[0], POLLIN, 0}, {err.ends[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            else
                fds[i].fd = -1, --open;
        }
    }
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

}  // namespace
