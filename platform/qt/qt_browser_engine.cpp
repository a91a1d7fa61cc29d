// The browser engine's module, loaded by the first browser control that starts, and the proxy the
// toolkit hands on to it.
#include "platform/qt/qt_backend.h"
#include "platform/toolkit/module_file.h"

namespace {

// Set by the build: the engine module's file name.
constexpr const char* BROWSER_MODULE_FILE = CERTLEDGER_BROWSER_MODULE_FILE;

std::optional<BrowserEngineProxy> EngineProxyOf(const std::optional<BrowserProxy>& proxy)
{
    if (!proxy) return std::nullopt;
    return BrowserEngineProxy{ToQString(proxy->host), static_cast<quint16>(proxy->port), ToQString(proxy->user),
                              ToQString(proxy->password)};
}

}  // namespace

std::variant<BrowserEngine*, QString> QtToolkit::BrowserEngineOrProblem()
{
    if (browserEngine) return browserEngine;
    if (!browserEngineProblem.isEmpty()) return browserEngineProblem;
    auto loaded = LoadModuleEntry(ModuleFilePath(BROWSER_MODULE_FILE), BROWSER_ENGINE_ENTRY, "browser engine");
    if (auto* problem = std::get_if<std::string>(&loaded)) {
        browserEngineProblem = QString::fromStdString(*problem);
        return browserEngineProblem;
    }
    browserEngine = reinterpret_cast<BrowserEngineEntry>(std::get<void*>(loaded))();
    browserEngine->UseProxy(EngineProxyOf(browserProxy));
    return browserEngine;
}

void QtSetBrowserProxy(Toolkit* toolkit, const BrowserProxy* proxy)
{
    // Reached through this backend's table only, which a caller may have copied to change a slot.
    auto& self = *static_cast<QtToolkit*>(toolkit);
    self.browserProxy = proxy ? std::optional(*proxy) : std::nullopt;
    if (self.browserEngine) self.browserEngine->UseProxy(EngineProxyOf(self.browserProxy));
}
