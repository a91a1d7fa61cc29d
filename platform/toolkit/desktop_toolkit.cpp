#include "platform/toolkit/desktop_toolkit.h"

#include "platform/toolkit/module_file.h"
#include "platform/toolkit/toolkit_module.h"

namespace {

// Set by the build: the module's file name.
constexpr const char* MODULE_FILE = CERTLEDGER_TOOLKIT_MODULE_FILE;
constexpr const char* WHAT = "window toolkit";

}  // namespace

std::variant<DesktopToolkitPtr, std::string> StartDesktopToolkit(int& argc, char** argv)
{
    const std::filesystem::path module = ModuleFilePath(MODULE_FILE);
    auto loaded = LoadModuleEntry(module, TOOLKIT_MODULE_ENTRY, WHAT);
    if (auto* problem = std::get_if<std::string>(&loaded)) return std::move(*problem);
    ToolkitModuleEntry entry;
    reinterpret_cast<ToolkitModuleEntryFiller>(std::get<void*>(loaded))(&entry);
    if (!entry.Start || !entry.Shutdown) return ModuleLoadProblem(module, WHAT, "its entry point gives no toolkit");
    return DesktopToolkitPtr(entry.Start(argc, argv), DesktopToolkitShutdown{entry.Shutdown});
}
