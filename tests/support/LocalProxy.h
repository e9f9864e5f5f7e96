#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's tinyproxy on 127.0.0.1 and a free port, with basic authentication, from a configuration
// written here. Its log lists every request that went through it.
class LocalProxy
{
public:
    LocalProxy(const QString& user, const QString& password);
    ~LocalProxy();
    LocalProxy(const LocalProxy&) = delete;
    LocalProxy& operator=(const LocalProxy&) = delete;

    // Starts it and waits until it accepts connections; false (with why()) when it cannot. With an
    // upstream port, plain http requests go on to that proxy (the fixture farm answers names there),
    // so no name needs to resolve.
    bool start(quint16 upstreamPort = 0);
    quint16 port() const { return m_port; }
    QString why() const { return m_why; }
    QByteArray log() const;
    // The request lines ("GET http://..." or "CONNECT host:port") it has logged.
    int requestsFor(const QByteArray& urlPart) const;

    // A port on 127.0.0.1 that nothing listens on, for a proxy that never answers.
    static quint16 deadPort();

private:
    QString m_user;
    QString m_password;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_why;
};
