// platform/system — where the system keeps things for a program: the folder of the running
// program file. Nothing here fails loudly: a place that cannot be found is an empty path.
#pragma once

#include <filesystem>

// The folder of the running program file, with its trailing separator; empty when the system
// cannot tell.
std::filesystem::path ProgramDir();
