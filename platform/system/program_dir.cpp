/*
 * Finds the running program's folder through the /proc/self/exe link that Linux provides.
 */
#include <system_error>

#include "platform/system/system.h"

std::filesystem::path ProgramDir()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return program.parent_path() / "";
}
