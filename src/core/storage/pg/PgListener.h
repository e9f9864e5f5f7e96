#pragma once

#include "PgConnection.h"

#include <memory>
#include <QList>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

// Hears the records other machines add or change on a shared server (LISTEN shangjiainfo) and
// hands their ids over in bursts. Lives on a thread with an event loop, the UI thread in the
// window: it only watches a socket, it never waits on it.
class PgListener : public QObject
{
    Q_OBJECT

public:
    explicit PgListener(PgTarget target, QObject* parent = nullptr);
    ~PgListener() override;

    // Connects and starts listening; false with lastError() when the server cannot be reached.
    bool start();
    // start() in two steps, so that the wait for the server is not the UI thread's: any thread,
    // while nothing watches (before watch(), or after disconnected), connects and sends LISTEN...
    bool openConnection();
    // ...then, on the owner's thread, watches the socket.
    void watch();
    const QString& lastError() const { return m_error; }

signals:
    // Ids of records stored since the last signal, each once, lowest first.
    void leadsChanged(const QList<int>& ids);
    // The connection broke; start() again to listen once more.
    void disconnected(const QString& why);

private:
    void readSocket();
    void flush();

    PgTarget m_target;
    PgConnection m_conn;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_burst;
    QList<int> m_pending;
    QString m_error;
};
