/*
 * Answers HTTP/1.1 requests on a loopback port with canned pages. A worker object on a thread of
 * its own holds the listener and the sockets: it gathers bytes per socket, cuts out request heads,
 * asks the owner's lookup for a response and writes it back, at once or from a timer. Routes,
 * handler and logs are shared between that thread and the test's, so they are used under m_mutex,
 * while latency and counters are atomic. The constructor returns once the port is known, and the
 * destructor removes the worker before it stops the thread.
 */
#include "FixtureSiteServer.h"

#include "webmine/HttpClient.h"

#include <algorithm>
#include <memory>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <sys/socket.h>

// Built on the creating thread, then moved to the server thread, where its handlers run. m_buffers
// is used only there and so needs no lock.
class FixtureSiteServerWorker : public QObject
{
public:
    explicit FixtureSiteServerWorker(FixtureSiteServer* owner) : m_owner(owner) {}
    // Members such as m_buffers are destroyed before the QObject base deletes the child server, so
    // a socket reporting its disconnect at that point would reach into a dead hash.
    ~FixtureSiteServerWorker() override
    {
        // Sockets die with the server below; their handlers must not run into this half-gone object.
        if (m_server)
            for (QTcpSocket* s : m_server->findChildren<QTcpSocket*>())
                s->disconnect();
    }

    quint16 listen()
    {
        m_server = new QTcpServer(this);
        m_server->setMaxPendingConnections(1000);
        // A farm takes bursts of a hundred connections at once; with the default queue of 50 the
        // kernel drops the rest, and each dropped one costs its client a second before it retries.
        m_server->setListenBacklogSize(1024);
        // Port 0 lets the system pick a free port, which serverPort() then reports.
        m_server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
            // Several connections can be waiting by the time the signal is handled, so the queue
            // is drained.
            while (QTcpSocket* s = m_server->nextPendingConnection())
                serve(s);
        });
        return m_server->serverPort();
    }

private:
    void serve(QTcpSocket* socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            // The key is the socket's address, which a later socket may get again; a leftover
            // entry would put old bytes in front of its first request.
            m_buffers.remove(socket);
            // Deletion is deferred because the socket is still emitting the signal that led here.
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
    }

    // TCP may deliver a head in pieces or several heads at once, so bytes pile up in the buffer
    // until a blank line completes a head. Requests are taken to have no body: what follows the
    // blank line is read as the next head.
    void onData(QTcpSocket* socket)
    {
        QByteArray& buf = m_buffers[socket];
        buf += socket->readAll();
        // TLS handshake record (0x16, version 3.x) where a request line should be.
        if (buf.size() >= 2 && buf.at(0) == '\x16' && buf.at(1) == '\x03') {
            m_owner->countTlsGarbage();
            buf.clear();
            socket->write("\x15garbage, not TLS\r\n");
            socket->disconnectFromHost();
            return;
        }
        for (;;) {
            const qsizetype end = buf.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buf.left(end);
            // The 4 is the length of the blank-line mark; bytes after it stay for the next round.
            buf.remove(0, end + 4);
            m_owner->recordHead(head);
            const QList<QByteArray> lines = head.split('\n');
            // value() gives an empty array where an index is missing, so a malformed request line
            // yields an empty path instead of an out-of-range access. trimmed() drops the carriage
            // return that splitting at the newline leaves.
            const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
            QByteArray path = request.value(1);
            QByteArray host;
            bool close = false;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                // Only the first colon separates name and value, so "Host: a.test:8080" keeps its
                // port here.
                const qsizetype colon = line.indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "host")
                    host = value.toLower();
                else if (name == "connection" && value.toLower() == "close")
                    close = true;
            }
            // A browser sent here as its proxy asks in absolute form: "GET http://host/path".
            if (path.startsWith("http://")) {
                const qsizetype slash = path.indexOf('/', 7);
                host = (slash < 0 ? path.mid(7) : path.mid(7, slash - 7)).toLower();
                path = slash < 0 ? QByteArray("/") : path.mid(slash);
            }
            // Routes are keyed without a port: "a.test:8080" becomes "a.test" and "[::1]:80"
            // becomes "[::1]", while a bare "[::1]" is kept because its last colon belongs to the
            // address.
            const qsizetype colon = host.lastIndexOf(':');
            if (colon > 0 && !host.endsWith(']'))
                host.truncate(colon);
            // Routes and the handler see the path without its query: "/list?page=2" is looked up
            // as "/list". The full request line is still found in requestHeads().
            const qsizetype q = path.indexOf('?');
            if (q >= 0)
                path.truncate(q);
            respond(socket, host, path, close);
        }
    }

    void respond(QTcpSocket* socket, const QByteArray& host, const QByteArray& path, bool close)
    {
        FixtureSiteServer::Response r;
        if (auto found = m_owner->lookup(host, path)) {
            r = *found;
        } else {
            r.status = 404;
            r.body = "<html><body><h1>Not found</h1><p>missing@notfound.test</p></body></html>";
        }
        // From here only the content type, body, delays and streamBytes count; the stored status,
        // location, encoding and extra headers are not sent.
        if (r.hostile != FixtureSiteServer::Hostile::None) {
            respondHostile(socket, r);
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " " + reason(r.status) + "\r\n";
        out += "Content-Type: " + r.contentType + "\r\n";
        // The length is that of the stored bytes. Nothing is compressed here, so a route with a
        // contentEncoding must hold a body already encoded that way.
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        if (!r.contentEncoding.isEmpty())
            out += "Content-Encoding: " + r.contentEncoding + "\r\n";
        if (!r.location.isEmpty())
            out += "Location: " + r.location + "\r\n";
        for (const QByteArray& h : r.extraHeaders)
            out += h + "\r\n";
        if (close)
            out += "Connection: close\r\n";
        out += "\r\n";
        out += r.body;
        // The two delays add up: a route with 300 ms on a server with 200 ms latency answers after
        // 500 ms. A timer does the waiting, so other connections are served meanwhile.
        const int delay = r.delayMs + m_owner->latencyMs();
        QPointer<QTcpSocket> guard(socket);
        auto send = [guard, out, close] {
            // The client may have left during the delay; the socket can be closed and still await
            // its deletion.
            if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                return;
            guard->write(out);
            // disconnectFromHost() lets the queued bytes go out before it closes.
            if (close)
                guard->disconnectFromHost();
        };
        if (delay > 0)
            QTimer::singleShot(delay, Qt::PreciseTimer, socket, send);
        else
            send();
    }

    void respondHostile(QTcpSocket* socket, const FixtureSiteServer::Response& r)
    {
        using H = FixtureSiteServer::Hostile;
        // Further requests on this connection are not read: each of these ends it.
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + r.contentType + "\r\n";
        // The filler is needed for more than looks: a chunk of size zero would end the chunked
        // body, and the loop in StreamBody would never reduce what is left.
        const QByteArray chunk = r.body.isEmpty() ? QByteArray(4096, 'x') : r.body;
        QPointer<QTcpSocket> guard(socket);
        auto start = [guard, r, head, chunk] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                return;
            QTcpSocket* s = guard.data();
            switch (r.hostile) {
            case H::ResetMidBody: {
                s->write(head + "Content-Length: " + QByteArray::number(chunk.size()) + "\r\n\r\n");
                s->write(chunk.left(chunk.size() / 2));
                // Hands the half body to the kernel first, since abort() throws away whatever Qt
                // still has queued.
                s->flush();
                // Zero linger turns the close into a TCP reset.
                const linger l{1, 0};
                ::setsockopt(static_cast<int>(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
                s->abort();
                break;
            }
            case H::EndlessBody: {
                s->write(head + "Transfer-Encoding: chunked\r\n\r\n");
                // Chunk sizes are written in hexadecimal: a 4096-byte piece is announced as
                // "1000".
                const QByteArray piece = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
                // The socket owns the timer, so the endless body stops when the socket is deleted.
                auto* timer = new QTimer(s);
                QObject::connect(timer, &QTimer::timeout, s, [s, piece] {
                    // A client that reads slowly skips ticks instead of making the queue grow
                    // without bound.
                    if (s->bytesToWrite() < 1024 * 1024)
                        s->write(piece);
                });
                timer->start(20);
                break;
            }
            case H::StreamBody: {
                s->write(head + "Content-Length: " + QByteArray::number(r.streamBytes) + "\r\n\r\n");
                // Shared because connect() stores its own copy of pump; both copies must count
                // down the same number.
                auto left = std::make_shared<qint64>(r.streamBytes);
                // Keeps about 1 MB queued, so a 50 MB page never sits whole in memory.
                auto pump = [s, left, chunk] {
                    while (*left > 0 && s->bytesToWrite() < 1024 * 1024) {
                        // The last piece is cut to fit the announced length: 10000 bytes from a
                        // 4096-byte body go out as 4096, 4096 and 1808.
                        const qint64 n = std::min<qint64>(*left, chunk.size());
                        s->write(chunk.constData(), n);
                        *left -= n;
                    }
                };
                // Each time the socket has written something, the queue is topped up again.
                QObject::connect(s, &QTcpSocket::bytesWritten, s, pump);
                pump();
                break;
            }
            case H::None:
                break;
            }
        };
        const int delay = r.delayMs + m_owner->latencyMs();
        if (delay > 0)
            QTimer::singleShot(delay, Qt::PreciseTimer, socket, start);
        else
            start();
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
        }
    }

    FixtureSiteServer* m_owner;
    QTcpServer* m_server = nullptr;
    // Received bytes that do not yet make a complete head, per socket.
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// The worker gets no parent, because Qt refuses to move an object that has one to another thread.
// listen() is queued to the worker's thread, and the semaphore holds the constructor until m_port
// is set, so port() needs no lock afterwards.
FixtureSiteServer::FixtureSiteServer()
{
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("FixtureSiteServer"));
    m_thread->start();
    m_worker = new FixtureSiteServerWorker(this);
    m_worker->moveToThread(m_thread);
    QSemaphore ready;
    QMetaObject::invokeMethod(m_worker, [this, &ready] {
        m_port = m_worker->listen();
        ready.release();
    });
    ready.acquire();
}

// The worker is deleted on its own thread, where its sockets and timers live, and the blocking
// call means no handler can use this object afterwards. The thread's event loop must still run for
// that, so quit() comes second. Destroying the server from its own thread, as from a handler,
// would deadlock.
FixtureSiteServer::~FixtureSiteServer()
{
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { delete w; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

std::unique_ptr<FixtureSiteServer> FixtureSiteServer::withFixtureSites()
{
    auto server = std::make_unique<FixtureSiteServer>();
    server->loadSites(QStringLiteral(TREVASKO_FIXTURES "/sites"));
    return server;
}

// Files are stored first and _routes.json last, so its entries replace file routes with the same
// path.
void FixtureSiteServer::loadSites(const QString& dir)
{
    const QDir root(dir);
    for (const QString& site : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray host = site.toLower().toUtf8();
        const QString siteDir = root.filePath(site);
        QDirIterator it(siteDir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString rel = QDir(siteDir).relativeFilePath(file);
            if (rel == QLatin1String("_routes.json"))
                continue;
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            // Files keep the default HTML content type whatever their extension; another type
            // needs an entry in _routes.json.
            Response r;
            r.body = f.readAll();
            QByteArray path = "/" + rel.toUtf8();
            if (path.endsWith("index.html")) {
                // Cuts the 10 characters of "index.html": "/docs/index.html" also answers
                // "/docs/", but not "/docs".
                setRoute(host, path.left(path.size() - 10), r);
            } else if (path.endsWith(".html")) {
                setRoute(host, path.left(path.size() - 5), r);
            }
            setRoute(host, path, r);
        }
        QFile routes(QDir(siteDir).filePath(QStringLiteral("_routes.json")));
        if (routes.open(QIODevice::ReadOnly)) {
            // Text that is not a JSON object gives an empty object here, and so no extra routes.
            const QJsonObject obj = QJsonDocument::fromJson(routes.readAll()).object();
            for (auto i = obj.begin(); i != obj.end(); ++i) {
                const QJsonObject o = i.value().toObject();
                Response r;
                r.status = o.value(QLatin1String("status")).toInt(200);
                if (o.contains(QLatin1String("file"))) {
                    QFile body(QDir(siteDir).filePath(o.value(QLatin1String("file")).toString()));
                    if (body.open(QIODevice::ReadOnly))
                        r.body = body.readAll();
                }
                // Set only when given, so that the HTML default survives; encoding and location
                // are empty by default and need no such check.
                if (o.contains(QLatin1String("contentType")))
                    r.contentType = o.value(QLatin1String("contentType")).toString().toUtf8();
                r.contentEncoding = o.value(QLatin1String("encoding")).toString().toUtf8();
                r.location = o.value(QLatin1String("location")).toString().toUtf8();
                r.delayMs = o.value(QLatin1String("delayMs")).toInt(0);
                // The key is used as it stands, so it must begin with a slash and carry no query
                // to match a request.
                setRoute(host, i.key().toUtf8(), r);
            }
        }
    }
}

// The host must be lower case and without a port, the form in which requests are looked up. A
// second call for the same host and path replaces the first response.
void FixtureSiteServer::setRoute(const QByteArray& host, const QByteArray& path, const Response& response)
{
    std::lock_guard lock(m_mutex);
    m_routes.insert(host + ' ' + path, response);
}

void FixtureSiteServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

QStringList FixtureSiteServer::requestLog() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

QList<QByteArray> FixtureSiteServer::requestHeads() const
{
    std::lock_guard lock(m_mutex);
    return m_heads;
}

void FixtureSiteServer::recordHead(const QByteArray& head)
{
    std::lock_guard lock(m_mutex);
    // Once full, the list keeps the earliest heads and drops later ones.
    if (m_heads.size() < 10000)
        m_heads.append(head);
}

// Runs on the server thread for each parsed request. A stored route wins over the handler, and an
// empty result becomes the 404 page. The request counter goes on after the log has reached its
// limit.
std::optional<FixtureSiteServer::Response> FixtureSiteServer::lookup(const QByteArray& host,
                                                                     const QByteArray& path)
{
    ++m_requests;
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_log.size() < 100000)
            m_log.append(QString::fromUtf8(host + path));
        // An empty path finds the route for "/", though the log and the handler get it as it came.
        auto it = m_routes.constFind(host + ' ' + (path.isEmpty() ? QByteArray("/") : path));
        if (it != m_routes.constEnd())
            return *it;
        // The handler is copied under the lock and called after its release, so it may itself call
        // setRoute() or read the logs; the mutex is not recursive.
        handler = m_handler;
    }
    if (handler)
        return handler(host, path);
    return std::nullopt;
}

void FixtureSiteServer::installAsCatchAll() const
{
    HttpClient::SetConnectTo({QStringLiteral("::127.0.0.1:%1").arg(m_port)});
}

// The destructor does not do this, so a test that installed a server has to call it.
void FixtureSiteServer::uninstall()
{
    HttpClient::SetConnectTo({});
    HttpClient::SetResolveMap({});
}
