#pragma once

#include <mutex>
#include <optional>
#include <QHash>
#include <QList>
#include <QString>

// One proxy: kind, host and port. The user name and password are the same for every proxy of the
// settings and travel beside it (ProxyConfig).
struct ProxyEndpoint
{
    enum class Kind
    {
        Http,
        Socks5
    };
    Kind kind = Kind::Http;
    QString host;
    int port = 0;

    // For libcurl: socks5h, so names resolve at the proxy and never on this machine.
    QString curlAddress() const;
    // "http 10.0.0.2:3128", as the status line shows it.
    QString shown() const;
    bool operator==(const ProxyEndpoint& o) const
    {
        return kind == o.kind && host == o.host && port == o.port;
    }

    // "[http://|socks5://|socks5h://]host:port" (IPv6 in brackets); a user name or password inside
    // the entry is refused so no password can reach settings.ini. error is worded for the user.
    static std::optional<ProxyEndpoint> Parse(const QString& text, Kind defaultKind, QString* error);
};

struct ProxyConfig
{
    QList<ProxyEndpoint> proxies; // empty: no proxy
    QString user;
    QString password;
    bool forMap = false;
    bool forMining = false;

    bool any() const { return !proxies.isEmpty(); }
    // The settings' proxy and list, with the password from SecretStore. On a bad entry or an
    // unreadable password, error says why and the config holds no proxy.
    static ProxyConfig FromSettings(QString* error);
    // The name under which SecretStore keeps the proxy password.
    static QString PasswordSecretName();
};

// The proxies of one run, used in turn. A proxy that fails three times in a row is set aside for the
// rest of the run. Any thread.
class ProxyRotation
{
public:
    static constexpr int FailuresToSetAside = 3;

    explicit ProxyRotation(QList<ProxyEndpoint> proxies);

    // The next proxy in turn that is not set aside; none when every one is.
    std::optional<ProxyEndpoint> next();
    // The proxy of one site (or task): the same one each time until it is set aside.
    std::optional<ProxyEndpoint> forKey(const QString& key);
    // One use of a proxy. Answers true when this failure set it aside.
    bool report(const ProxyEndpoint& proxy, bool worked);
    QList<ProxyEndpoint> setAside() const;
    int size() const { return static_cast<int>(m_proxies.size()); }

private:
    std::optional<ProxyEndpoint> nextLocked();

    mutable std::mutex m_mutex;
    QList<ProxyEndpoint> m_proxies;
    QList<int> m_failuresInRow;
    QList<bool> m_aside;
    QHash<QString, int> m_byKey;
    int m_cursor = 0;
};
