#include "platform/toolkit/desktop_toolkit.h"

#include <dlfcn.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/system/system.h"
#include "platform/toolkit/toolkit_module.h"

namespace {

// Both set by the build: the module's file name and the folder the package installs it in.
constexpr const char* MODULE_FILE = CERTLEDGER_TOOLKIT_MODULE_FILE;
constexpr const char* INSTALLED_MODULE_DIR = CERTLEDGER_TOOLKIT_MODULE_DIR;

std::string LoadProblem(const std::filesystem::path& module, const char* reason)
{
    std::string_view why = reason ? reason : "unknown reason";
    // The loader's reason often begins with the file's name, which the line has already given.
    const std::string named = module.string() + ": ";
    if (why.starts_with(named)) why.remove_prefix(named.size());
    return "cannot load the window toolkit " + module.string() + ": " + std::string(why);
}

// The module file the program loads: the one beside the program if there is one, else the one in
// the package's library folder.
std::filesystem::path DesktopToolkitModulePath()
{
    const std::filesystem::path beside = ProgramDir() / MODULE_FILE;
    const std::filesystem::path installed = std::filesystem::path(INSTALLED_MODULE_DIR) / MODULE_FILE;
    std::error_code error;
    return std::filesystem::exists(beside, error) ? beside : installed;
}

}  // namespace

std::variant<DesktopToolkitPtr, std::string> StartDesktopToolkit(int& argc, char** argv)
{
    const std::filesystem::path module = DesktopToolkitModulePath();
    // Every symbol is bound now, so a module that does not fit this program fails here with the
    // name of what it misses, not later in the middle of a run.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) return LoadProblem(module, dlerror());
    auto fill = reinterpret_cast<ToolkitModuleEntryFiller>(dlsym(handle, TOOLKIT_MODULE_ENTRY));
    if (!fill) {
        std::string problem = LoadProblem(module, dlerror());
        dlclose(handle);
        return problem;
    }
    ToolkitModuleEntry entry;
    fill(&entry);
    // Only this reference goes: RTLD_NODELETE keeps the module loaded for the rest of the process.
    dlclose(handle);
    if (!entry.Start || !entry.Shutdown) return LoadProblem(module, "its entry point gives no toolkit");
    return DesktopToolkitPtr(entry.Start(argc, argv), DesktopToolkitShutdown{entry.Shutdown});
}
