/*
 * Turns the proxy settings into a checked list of endpoints and hands these out during a run.
 * FromSettings() passes the main host and then the entries of the semicolon list through Parse(),
 * and one bad entry empties the whole result. ProxyRotation keeps a cursor, failure counts and
 * set-aside marks under one mutex. Users of a proxy pass the outcome to report(), which decides
 * what next() and forKey() may still give.
 */
#include "ProxyConfig.h"

#include "common/Lang.h"
#include "config/SecretStore.h"
#include "config/Settings.h"

#include <QUrl>

QString ProxyEndpoint::curlAddress() const
{
    // Parse() keeps an IPv6 host without its brackets, so they are put back here; without them the
    // port's colon would read as part of the address: ::1 with port 1080 becomes [::1]:1080.
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return (kind == Kind::Socks5 ? QStringLiteral("socks5h://") : QStringLiteral("http://")) + h +
           QLatin1Char(':') + QString::number(port);
}

QString ProxyEndpoint::shown() const
{
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return (kind == Kind::Socks5 ? QStringLiteral("socks5 ") : QStringLiteral("http ")) + h +
           QLatin1Char(':') + QString::number(port);
}

std::optional<ProxyEndpoint> ProxyEndpoint::Parse(const QString& text, Kind defaultKind, QString* error)
{
    QString t = text.trimmed();
    ProxyEndpoint p;
    p.kind = defaultKind;
    const qsizetype sep = t.indexOf(QStringLiteral("://"));
    if (sep >= 0) {
        const QString scheme = t.left(sep).toLower();
        if (scheme == QLatin1String("http"))
            p.kind = Kind::Http;
        else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
            p.kind = Kind::Socks5;
        else {
            *error = Lang::T(QStringLiteral("Proxy_error_scheme"),
                             QStringLiteral("The proxy \"%1\" is neither http:// nor socks5://."))
                         .arg(t);
            return std::nullopt;
        }
    } else {
        // The prefix only lets QUrl see a host and a port; kind stays at defaultKind.
        t = QStringLiteral("http://") + t;
    }
    const QUrl url(sep >= 0 ? QStringLiteral("http://") + t.mid(sep + 3) : t, QUrl::StrictMode);
    if (!url.userInfo().isEmpty()) {
        *error =
            Lang::T(QStringLiteral("Proxy_error_userinfo"),
                    QStringLiteral("A proxy in the list holds a user name or password. Enter them in the "
                                   "user and password fields instead, so the password is kept safely."));
        return std::nullopt;
    }
    // port() is -1 when the entry names no port, so a bare host is refused here too. A single
    // trailing slash is let through.
    if (!url.isValid() || url.host().isEmpty() || url.port() < 1 || url.port() > 65535 ||
        !(url.path().isEmpty() || url.path() == QLatin1String("/")) || url.hasQuery()) {
        *error = Lang::T(QStringLiteral("Proxy_error_address"),
                         QStringLiteral("The proxy \"%1\" is not a host and port, such as 10.0.0.2:3128."))
                     .arg(text.trimmed());
        return std::nullopt;
    }
    p.host = url.host();
    p.port = url.port();
    return p;
}

QString ProxyConfig::PasswordSecretName()
{
    return QStringLiteral("proxy_password");
}

ProxyConfig ProxyConfig::FromSettings(QString* error)
{
    ProxyConfig c;
    error->clear();
    const QString kindText = Settings::text(SettingKey::ProxyKind);
    // An empty config with an empty error means that no proxy is wanted; the failures below return
    // an empty config with error set.
    if (kindText == QLatin1String("none") || kindText.isEmpty())
        return c;
    const auto kind =
        kindText == QLatin1String("socks5") ? ProxyEndpoint::Kind::Socks5 : ProxyEndpoint::Kind::Http;
    QList<ProxyEndpoint> found;
    const QString host = Settings::text(SettingKey::ProxyHost).trimmed();
    if (!host.isEmpty()) {
        const QString bracketed =
            host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
        const auto main = ProxyEndpoint::Parse(bracketed + QLatin1Char(':') +
                                                   QString::number(Settings::number(SettingKey::ProxyPort)),
                                               kind, error);
        if (!main)
            return {};
        found.append(*main);
    }
    for (const QString& entry :
         Settings::text(SettingKey::ProxyList).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (entry.trimmed().isEmpty())
            continue;
        const auto p = ProxyEndpoint::Parse(entry, kind, error);
        if (!p)
            return {};
        // ProxyRotation finds a proxy by value and stops at the first match, so a duplicate would
        // never get a failure count of its own.
        if (!found.contains(*p))
            found.append(*p);
    }
    if (found.isEmpty()) {
        *error = Lang::T(QStringLiteral("Proxy_error_none"),
                         QStringLiteral("A proxy is chosen but no proxy host is entered."));
        return {};
    }
    c.user = Settings::text(SettingKey::ProxyUser);
    // The password is looked up only beside a user name, so a proxy without a login does not
    // depend on the keyring or the sealed file.
    if (!c.user.isEmpty()) {
        const SecretStore::Result pw = SecretStore::Load(PasswordSecretName());
        if (!pw.ok) {
            *error = pw.error;
            return {};
        }
        c.password = pw.secret;
    }
    c.proxies = found;
    c.forMap = Settings::number(SettingKey::ProxyForMap) == 1;
    c.forMining = Settings::number(SettingKey::ProxyForMining) == 1;
    return c;
}

// The two state lists take their length from m_proxies, which works because the class declares
// m_proxies first. All three share one index.
ProxyRotation::ProxyRotation(QList<ProxyEndpoint> proxies)
    : m_proxies(std::move(proxies)), m_failuresInRow(m_proxies.size(), 0), m_aside(m_proxies.size(), false)
{
}

// The caller must hold m_mutex. The cursor also moves past set-aside proxies, for at most one full
// round: with B of A, B, C aside and the cursor at 1, it skips B, gives C and leaves the cursor at
// 0. An empty list skips the loop, so the modulo never sees zero.
std::optional<ProxyEndpoint> ProxyRotation::nextLocked()
{
    for (qsizetype tried = 0; tried < m_proxies.size(); ++tried) {
        const int i = m_cursor;
        m_cursor = (m_cursor + 1) % static_cast<int>(m_proxies.size());
        if (!m_aside[i])
            return m_proxies[i];
    }
    return std::nullopt;
}

std::optional<ProxyEndpoint> ProxyRotation::next()
{
    std::lock_guard lock(m_mutex);
    return nextLocked();
}

std::optional<ProxyEndpoint> ProxyRotation::forKey(const QString& key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_byKey.constFind(key);
    if (it != m_byKey.constEnd() && !m_aside[*it])
        return m_proxies[*it];
    // Not next(), which would lock m_mutex a second time. The insert below replaces the key's old
    // index, so the key stays with its new proxy.
    const std::optional<ProxyEndpoint> p = nextLocked();
    if (p)
        m_byKey.insert(key, static_cast<int>(m_proxies.indexOf(*p)));
    return p;
}

bool ProxyRotation::report(const ProxyEndpoint& proxy, bool worked)
{
    std::lock_guard lock(m_mutex);
    const qsizetype i = m_proxies.indexOf(proxy);
    // A set-aside proxy takes no more reports, so true comes back at most once per proxy and a
    // late success does not bring it back.
    if (i < 0 || m_aside[i])
        return false;
    if (worked) {
        m_failuresInRow[i] = 0;
        return false;
    }
    // Only failures in a row count: two failures, a success and two more leave the count at 2, and
    // one more sets the proxy aside.
    if (++m_failuresInRow[i] < FailuresToSetAside)
        return false;
    m_aside[i] = true;
    return true;
}

QList<ProxyEndpoint> ProxyRotation::setAside() const
{
    std::lock_guard lock(m_mutex);
    QList<ProxyEndpoint> out;
    for (qsizetype i = 0; i < m_proxies.size(); ++i)
        if (m_aside[i])
            out.append(m_proxies[i]);
    return out;
}
