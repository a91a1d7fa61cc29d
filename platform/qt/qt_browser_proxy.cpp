// The browser's proxy: Qt's application proxy, which the engine follows for the loads after it is
// set, and the credentials the proxy's challenge is answered with.
#include <QAuthenticator>
#include <QNetworkProxy>

#include "platform/qt/qt_backend.h"

void QtSetBrowserProxy(Toolkit* toolkit, const BrowserProxy* proxy)
{
    // Reached through this backend's table only, which a caller may have copied to change a slot.
    auto& self = *static_cast<QtToolkit*>(toolkit);
    self.browserProxy = proxy ? std::optional(*proxy) : std::nullopt;
    // No proxy is said outright: left at the default, the engine would fall back on the system's.
    QNetworkProxy::setApplicationProxy(
        proxy ? QNetworkProxy(QNetworkProxy::HttpProxy, ToQString(proxy->host), static_cast<quint16>(proxy->port))
              : QNetworkProxy(QNetworkProxy::NoProxy));
}

void AnswerProxyChallenges(QtToolkit& toolkit, QWebEnginePage* page)
{
    QObject::connect(page, &QWebEnginePage::proxyAuthenticationRequired,
                     [&toolkit](const QUrl&, QAuthenticator* authenticator, const QString&) {
                         if (!toolkit.browserProxy || toolkit.browserProxy->user.empty()) return;
                         authenticator->setUser(ToQString(toolkit.browserProxy->user));
                         authenticator->setPassword(ToQString(toolkit.browserProxy->password));
                     });
}
