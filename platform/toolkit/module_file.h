// platform/toolkit/module_file.h — finding and loading the desktop backend's modules.
//
// Contract: a module file is the one beside the program (a build or a portable copy) if there is
// one, else the one in the package's library folder; never a path that the environment chooses.
// A loaded module stays loaded until the process ends: Qt's libraries cannot be unloaded safely
// once they ran. A module that cannot be used is one line naming the file and the loader's reason.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

// Where the module file named `fileName` is looked for.
std::filesystem::path ModuleFilePath(std::string_view fileName);

// Loads `module` with every symbol bound now (a module that does not fit this program fails here,
// with the name of what it misses, not in the middle of a run) and gives the address of its
// exported function `entry`; or "cannot load the <what> <module>: <reason>".
std::variant<void*, std::string> LoadModuleEntry(const std::filesystem::path& module, const char* entry,
                                                 std::string_view what);
// The line that says why `module` cannot be used.
std::string ModuleLoadProblem(const std::filesystem::path& module, std::string_view what, std::string_view reason);
