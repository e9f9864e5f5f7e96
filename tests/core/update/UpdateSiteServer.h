/*
 * Plays the update site for the tests over real HTTP on the loopback interface. A test sets an
 * answer for a path, lets the checker run against url() or base(), and then reads hits() to learn
 * what was requested. Answers and counters live in two tables keyed by path, which the route
 * handlers use while the event loop runs.
 */
#pragma once

#include <memory>
#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>

// The maker's site on 127.0.0.1: the update manifest and an installer, answers set per test.
class UpdateSiteServer
{
public:
    struct Answer
    {
        QByteArray body;
        QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok;
        QByteArray location;
    };

    static inline const QByteArray ManifestPath = "/updater/trevasko/update.xml";
    static inline const QByteArray InstallerPath = "/files/setup.sh";
    static inline const QByteArray RedirectPath = "/files/moved";

    UpdateSiteServer()
    {
        // The handler copies path, because the loop variable is gone by the time a request
        // arrives.
        for (const QByteArray& path : {ManifestPath, InstallerPath, RedirectPath})
            m_server.route(QString::fromLatin1(path), [this, path](const QHttpServerRequest&) {
                // Counted before the answer is looked up, so a request that ends in 404 is a hit
                // too.
                ++m_hits[path];
                // Looked up on each request, so set() may change an answer between two checks. A
                // path without one gives 404.
                const Answer a = m_answers.value(
                    path, Answer{QByteArray(), QHttpServerResponse::StatusCode::NotFound, QByteArray()});
                QHttpServerResponse r("application/octet-stream", a.body, a.status);
                if (!a.location.isEmpty())
                    r.addHeader("Location", a.location);
                return r;
            });
        // Port 0 lets the system pick a free port, so parallel runs do not collide. A failed
        // listen leaves 0, which the tests check for.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return m_port; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString url(const QByteArray& path) const { return base() + QString::fromLatin1(path); }
    void set(const QByteArray& path, const QByteArray& body,
             QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok,
             const QByteArray& location = {})
    {
        m_answers[path] = Answer{body, status, location};
    }
    int hits(const QByteArray& path) const { return m_hits.value(path); }

    static QByteArray sha256(const QByteArray& data)
    {
        return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    }

    // A manifest naming the installer of this server.
    QByteArray manifest(const QString& version, const QByteArray& sha, bool mandatory = false,
                        const QString& installerUrl = {}) const
    {
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<update>\n  <version>%1</version>\n"
                   "  <url>%2</url>\n  <sha256>%3</sha256>\n  <changelog>Faster exports.</changelog>\n"
                   "  <mandatory>%4</mandatory>\n</update>\n")
            .arg(version, installerUrl.isEmpty() ? url(InstallerPath) : installerUrl,
                 QString::fromLatin1(sha), mandatory ? QStringLiteral("true") : QStringLiteral("false"))
            .toUtf8();
    }

    // A loopback port on which nothing listens.
    static quint16 closedPort()
    {
        // Binds a free port to learn its number, then releases it, so a connection made soon
        // afterwards is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 p = probe.serverPort();
        probe.close();
        return p;
    }

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    QHash<QByteArray, Answer> m_answers;
    QHash<QByteArray, int> m_hits;
};
