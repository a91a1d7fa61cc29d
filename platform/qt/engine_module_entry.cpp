// The browser engine's module: engine views in the toolkit's frames, and the proxy their loads go
// through. Its one exported entry point gives the process's engine.
#include <QAuthenticator>
#include <QNetworkProxy>
#include <QWebEngineView>

#include "platform/qt/browser_engine.h"
#include "platform/qt/engine_document.h"

namespace {

class WebEngine final : public BrowserEngine {
public:
    std::shared_ptr<BrowserPage> OpenPage(QWidget* frame, std::function<void()> changed) override
    {
        auto* view = new QWebEngineView(frame);
        view->resize(frame->size());
        view->show();
        AnswerProxyChallenges(view->page());
        auto document = std::make_shared<EngineDocument>(view->page(), std::move(changed));
        document->WatchCertificateErrors();
        return document;
    }

    void UseProxy(const std::optional<BrowserEngineProxy>& proxy) override
    {
        proxy_ = proxy;
        // The engine follows Qt's application proxy for the loads after it is set. No proxy is
        // said outright: left at the default, the engine would fall back on the system's.
        QNetworkProxy::setApplicationProxy(proxy ? QNetworkProxy(QNetworkProxy::HttpProxy, proxy->host, proxy->port)
                                                 : QNetworkProxy(QNetworkProxy::NoProxy));
    }

private:
    // Answers the proxy's challenge with the credentials of the proxy in use at the time.
    void AnswerProxyChallenges(QWebEnginePage* page)
    {
        QObject::connect(page, &QWebEnginePage::proxyAuthenticationRequired,
                         [this](const QUrl&, QAuthenticator* authenticator, const QString&) {
                             if (!proxy_ || proxy_->user.isEmpty()) return;
                             authenticator->setUser(proxy_->user);
                             authenticator->setPassword(proxy_->password);
                         });
    }

    std::optional<BrowserEngineProxy> proxy_;
};

}  // namespace

extern "C" BrowserEngine* CertledgerBrowserEngineEntry()
{
    static WebEngine engine;
    return &engine;
}
