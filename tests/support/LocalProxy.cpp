/*
 * Runs a tinyproxy process for tests. start() picks a port, writes a configuration into a
 * temporary folder, launches the program and polls until the port accepts a connection; the log in
 * the same folder is later read back to count requests. The destructor ends the process before the
 * folder is removed.
 */
#include "LocalProxy.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// The probe stops listening on return, so the port is free but not reserved. 0 means none could be
// had.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

LocalProxy::LocalProxy(const QString& user, const QString& password) : m_user(user), m_password(password)
{
}

// Asks politely first and kills only after 3 seconds without an exit.
LocalProxy::~LocalProxy()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
}

quint16 LocalProxy::deadPort()
{
    return freePort();
}

bool LocalProxy::start(quint16 upstreamPort)
{
    const QString program =
        QStandardPaths::findExecutable(QStringLiteral("tinyproxy"), {"/usr/bin", "/usr/sbin"});
    if (program.isEmpty()) {
        m_why = QStringLiteral("tinyproxy is not installed (scripts/install-deps.sh)");
        return false;
    }
    // Another process can take the port before tinyproxy binds it, so each attempt picks a new
    // one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        QFile conf(m_dir.filePath(QStringLiteral("tinyproxy.conf")));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_why = QStringLiteral("cannot write the configuration");
            return false;
        }
        conf.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nLogFile \"%2\"\nLogLevel Connect\n"
                                  "MaxClients 20\nAllow 127.0.0.1\nBasicAuth %3 %4\n")
                       .arg(m_port)
                       .arg(m_dir.filePath(QStringLiteral("tinyproxy.log")), m_user, m_password)
                       .toUtf8());
        if (upstreamPort)
            conf.write(QStringLiteral("Upstream http 127.0.0.1:%1\n").arg(upstreamPort).toUtf8());
        // Closing flushes the text to disk before tinyproxy reads it.
        conf.close();
        m_process.setProgram(program);
        // With -d tinyproxy stays in the foreground, so m_process follows the proxy itself.
        m_process.setArguments({QStringLiteral("-d"), QStringLiteral("-c"), conf.fileName()});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            m_why = m_process.errorString();
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && m_process.state() == QProcess::Running) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(200))
                return true;
            m_process.waitForFinished(50); // also notices an early exit
        }
        // Error output is merged in, so this holds the reason for the latest failed attempt.
        m_why = QString::fromLocal8Bit(m_process.readAll());
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    return false;
}

QByteArray LocalProxy::log() const
{
    QFile f(m_dir.filePath(QStringLiteral("tinyproxy.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Matches by substring, so "a.test" also counts requests for "aa.test". An unreadable log counts
// as 0.
int LocalProxy::requestsFor(const QByteArray& urlPart) const
{
    int n = 0;
    for (const QByteArray& line : log().split('\n'))
        if (line.contains("Request (") && line.contains(urlPart))
            ++n;
    return n;
}
