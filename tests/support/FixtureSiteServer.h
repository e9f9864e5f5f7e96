#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class QThread;
class FixtureSiteServerWorker;

// A farm of websites on one 127.0.0.1 port, told apart by the Host header. Sites come from a folder
// (tests/fixtures/sites/<host>/...) or from code; every response can be delayed. Runs on a thread of
// its own, so a test may block while fetching from it.
class FixtureSiteServer
{
public:
    // Ways a response can break the transfer, for soak runs against hostile sites.
    enum class Hostile
    {
        None,
        ResetMidBody, // announces the whole body, sends half, then resets the connection
        EndlessBody,  // chunked body that never ends: body sent again every 20 ms
        StreamBody    // Content-Length streamBytes, body repeated until that many bytes are out
    };

    struct Response
    {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        QByteArray contentEncoding;
        QByteArray location;
        QList<QByteArray> extraHeaders; // whole "Name: value" lines
        int delayMs = 0;
        Hostile hostile = Hostile::None;
        qint64 streamBytes = 0;
    };
    // Fallback for requests that no stored route answers.
    using Handler = std::function<std::optional<Response>(const QByteArray& host, const QByteArray& path)>;

    FixtureSiteServer();
    ~FixtureSiteServer();
    FixtureSiteServer(const FixtureSiteServer&) = delete;
    FixtureSiteServer& operator=(const FixtureSiteServer&) = delete;
    // Serving the sites under tests/fixtures/sites.
    static std::unique_ptr<FixtureSiteServer> withFixtureSites();

    quint16 port() const { return m_port; }

    // Every file under dir/<host>/ becomes a page: "index.html" answers "/", "a/b.html" answers
    // "/a/b.html" and "/a/b". A "_routes.json" in a site folder overrides routes:
    // {"/path": {"status": 404, "file": "x.html", "contentType": "...", "encoding": "gzip",
    //            "location": "/next", "delayMs": 3000}}
    void loadSites(const QString& dir);
    void setRoute(const QByteArray& host, const QByteArray& path, const Response& response);
    void setHandler(Handler handler);
    void setLatencyMs(int ms) { m_latencyMs = ms; }
    int latencyMs() const { return m_latencyMs; }
    int requestCount() const { return m_requests.load(); }
    QStringList requestLog() const;
    // Request heads (request line and headers) in arrival order.
    QList<QByteArray> requestHeads() const;
    void recordHead(const QByteArray& head);

    std::optional<Response> lookup(const QByteArray& host, const QByteArray& path);

    // A TLS client hello gets a line of garbage and a closed connection, so https to the farm fails
    // at once as a broken TLS server would; tlsGarbageCount() counts them.
    int tlsGarbageCount() const { return m_tlsGarbage.load(); }
    void countTlsGarbage() { ++m_tlsGarbage; }

    // Sends every host name, on any port, to this server, and lets sockets reach loopback only.
    void installAsCatchAll() const;
    static void uninstall();

private:
    QThread* m_thread = nullptr;
    FixtureSiteServerWorker* m_worker = nullptr;
    quint16 m_port = 0;
    std::atomic<int> m_latencyMs{0};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_tlsGarbage{0};
    mutable std::mutex m_mutex;
    QHash<QByteArray, Response> m_routes; // "host path"
    Handler m_handler;
    QStringList m_log;
    QList<QByteArray> m_heads;
};
