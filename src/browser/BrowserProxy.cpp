#include "BrowserProxy.h"

#include "common/Diag.h"
#include "common/Lang.h"

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QWebEnginePage>

namespace {
const char* const kAskedProperty = "trevaskoProxyAsked";
}

BrowserProxy& BrowserProxy::Instance()
{
    static BrowserProxy* instance = new BrowserProxy();
    return *instance;
}

void BrowserProxy::use(const std::optional<ProxyEndpoint>& endpoint, const QString& user,
                       const QString& password)
{
    // The engine would otherwise take the desktop's proxy settings.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    m_endpoint = endpoint;
    m_user = user;
    m_password = password;
    if (!endpoint) {
        // Back to what was in force before a proxy of the settings (the desktop's none, or one the
        // process set for itself); never replaced when no proxy was ever set here.
        if (m_applied) {
            QNetworkProxy::setApplicationProxy(m_before);
            m_applied = false;
        }
        emit proxyChanged(QString());
        return;
    }
    if (!m_applied) {
        m_before = QNetworkProxy::applicationProxy();
        m_applied = true;
    }
    QNetworkProxy proxy(endpoint->kind == ProxyEndpoint::Kind::Socks5 ? QNetworkProxy::Socks5Proxy
                                                                      : QNetworkProxy::HttpProxy,
                        endpoint->host, static_cast<quint16>(endpoint->port));
    QNetworkProxy::setApplicationProxy(proxy);
    emit proxyChanged(endpoint->shown());
}

void BrowserProxy::answerLogins(QWebEnginePage* page)
{
    // A new load may ask once again.
    connect(page, &QWebEnginePage::loadStarted, page, [page] { page->setProperty(kAskedProperty, false); });
    connect(page, &QWebEnginePage::proxyAuthenticationRequired, page,
            [this, page](const QUrl&, QAuthenticator* auth, const QString& proxyHost) {
                const bool ours = m_endpoint && proxyHost.compare(m_endpoint->host, Qt::CaseInsensitive) == 0;
                if (!ours || m_user.isEmpty() || page->property(kAskedProperty).toBool()) {
                    // Left empty, the login is cancelled and the load fails.
                    const QString shown = m_endpoint ? m_endpoint->shown() : proxyHost;
                    const QString message =
                        Lang::T(QStringLiteral("Proxy_error_login"),
                                QStringLiteral("The proxy %1 refused the user name or password."))
                            .arg(shown);
                    Diag::Line(QStringLiteral("Browser: ") + message);
                    emit loginRefused(message);
                    return;
                }
                page->setProperty(kAskedProperty, true);
                auth->setUser(m_user);
                auth->setPassword(m_password);
                ++m_answered;
            });
}
