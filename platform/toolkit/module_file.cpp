#include "platform/toolkit/module_file.h"

#include <dlfcn.h>

#include <system_error>

#include "platform/system/system.h"

namespace {

// Set by the build: the folder the package installs the modules in.
constexpr const char* INSTALLED_MODULE_DIR = CERTLEDGER_MODULE_DIR;

std::string LoadProblem(const std::filesystem::path& module, std::string_view what, const char* reason)
{
    return ModuleLoadProblem(module, what, reason ? reason : "unknown reason");
}

}  // namespace

std::string ModuleLoadProblem(const std::filesystem::path& module, std::string_view what, std::string_view reason)
{
    // The loader's reason often begins with the file's name, which the line has already given.
    const std::string named = module.string() + ": ";
    if (reason.starts_with(named)) reason.remove_prefix(named.size());
    return "cannot load the " + std::string(what) + " " + module.string() + ": " + std::string(reason);
}

std::filesystem::path ModuleFilePath(std::string_view fileName)
{
    const std::filesystem::path beside = ProgramDir() / fileName;
    std::error_code error;
    return std::filesystem::exists(beside, error) ? beside : std::filesystem::path(INSTALLED_MODULE_DIR) / fileName;
}

std::variant<void*, std::string> LoadModuleEntry(const std::filesystem::path& module, const char* entry,
                                                 std::string_view what)
{
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) return LoadProblem(module, what, dlerror());
    void* address = dlsym(handle, entry);
    if (!address) {
        std::string problem = LoadProblem(module, what, dlerror());
        dlclose(handle);
        return problem;
    }
    // Only this reference goes: RTLD_NODELETE keeps the module loaded for the rest of the process.
    dlclose(handle);
    return address;
}
