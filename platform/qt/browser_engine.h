// The one seam between the toolkit module and the browser engine's module.
//
// The engine (Qt WebEngine, with the Quick and Qml libraries behind it) takes long to load, so it
// lives in a module of its own that the toolkit loads only when a browser control first starts:
// right after its window is first painted, or at the first use if that comes sooner. The module
// exports one C function, BROWSER_ENGINE_ENTRY, giving the process's engine; everything crosses
// as Qt Core and Widgets types, so the toolkit needs none of the engine's headers or libraries.
// The engine module uses nothing of the program or of the toolkit module.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

// A live document in an engine view, read back as the engine serialises it (outer HTML of the
// document element after the page's scripts ran). Reading is asynchronous: Request asks, and the
// answer is kept once it arrives; loading forgets the kept answer.
class BrowserPage {
public:
    virtual ~BrowserPage() = default;
    // The address of the page's document.
    virtual QString Address() const = 0;
    virtual void Load(const QUrl& address) = 0;
    virtual void Replace(const QString& html) = 0;
    // Asks for a fresh serialisation unless one is already on its way.
    virtual void Request() = 0;
    virtual const std::optional<QString>& LastHtml() const = 0;
    // Why the engine refused the page of the last load (its certificate), in a few words.
    virtual const std::optional<QString>& LoadProblem() const = 0;
};

// The http proxy of the engine's next loads.
struct BrowserEngineProxy {
    QString host;
    quint16 port = 0;
    QString user;
    QString password;
};

class BrowserEngine {
public:
    // A page in a new engine view filling `frame`, kept hidden or shown with it; `changed` runs
    // when a kept answer or the load problem changes.
    virtual std::shared_ptr<BrowserPage> OpenPage(QWidget* frame, std::function<void()> changed) = 0;
    // The proxy of every page's next loads, its credentials answering the proxy's challenge; none:
    // straight to the site, never the system's proxy.
    virtual void UseProxy(const std::optional<BrowserEngineProxy>& proxy) = 0;

protected:
    ~BrowserEngine() = default;
};

inline constexpr const char* BROWSER_ENGINE_ENTRY = "CertledgerBrowserEngineEntry";
using BrowserEngineEntry = BrowserEngine* (*)();
