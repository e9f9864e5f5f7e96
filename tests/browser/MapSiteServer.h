#pragma once

#include "TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpSocket>
#include <QTest>

// The local map site (tests/fixtures/mapsite/mapsite.py) on 127.0.0.1 and a free port.
class MapSiteServer
{
public:
    ~MapSiteServer() { stop(); }

    bool start()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return false;
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(python, {TestSupport::fixture(QStringLiteral("mapsite/mapsite.py"))});
        if (!m_process.waitForStarted(5000))
            return false;
        QByteArray line;
        for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
            m_process.waitForReadyRead(100);
            line += m_process.readAllStandardOutput();
        }
        if (!line.startsWith("PORT "))
            return false;
        m_port = line.mid(5).trimmed().toInt();
        return m_port > 0;
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // Every request the site has answered, one path and query per line. Blocking, so it also
    // serves callers that run no event loop.
    QByteArray requestLog() const { return get("/_log"); }
    // The body of one plain request, e.g. "/_mode?consent=1" or "/sorry/solve".
    QByteArray get(const QByteArray& pathAndQuery) const
    {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        if (!s.waitForConnected(3000))
            return {};
        s.write("GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray reply;
        while (s.waitForReadyRead(3000))
            reply += s.readAll();
        const qsizetype body = reply.indexOf("\r\n\r\n");
        return body < 0 ? QByteArray() : reply.mid(body + 4);
    }

private:
    QProcess m_process;
    int m_port = 0;
};
