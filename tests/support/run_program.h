// Runs one of the built programs to its end and keeps what it printed.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1;  // -1 when it could not start or did not exit normally
    std::string out;
    std::string err;
};

// `arguments[0]` is the program's path; no shell is involved.
ProgramRun RunProgram(const std::vector<std::string>& arguments);
// The same with standard input read from the file `standardInput` (empty: this process's).
ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& standardInput);
// The same with the environment changed: each name set to its value, or removed where the value
// is empty.
ProgramRun RunProgramWithEnvironment(const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& changes);
