#pragma once

#include "config/ProxyConfig.h"

#include <optional>
#include <QNetworkProxy>
#include <QObject>
#include <QString>

class QWebEnginePage;

// The embedded browsers' proxy. The engine follows Qt's application proxy for every profile, so
// the map browser and the website browsers share the one set last. Logins the proxy asks for are
// answered from here; a second ask on the same load means the proxy refused them. UI thread only.
class BrowserProxy : public QObject
{
    Q_OBJECT
public:
    static BrowserProxy& Instance();

    // No proxy (direct) when endpoint is empty.
    void use(const std::optional<ProxyEndpoint>& endpoint, const QString& user, const QString& password);
    std::optional<ProxyEndpoint> current() const { return m_endpoint; }
    // Hooks the page's proxy logins; every GuardedPage is hooked.
    void answerLogins(QWebEnginePage* page);

    int loginsAnswered() const { return m_answered; }

signals:
    // The proxy refused the user name and password; words for the user.
    void loginRefused(const QString& message);
    void proxyChanged(const QString& shown); // empty: direct

private:
    BrowserProxy() = default;
    std::optional<ProxyEndpoint> m_endpoint;
    QNetworkProxy m_before; // the application proxy before the first one of the settings
    bool m_applied = false;
    QString m_user;
    QString m_password;
    int m_answered = 0;
};
