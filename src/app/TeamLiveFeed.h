#pragma once

#include "model/Lead.h"
#include "storage/pg/PgConnection.h"
#include "storage/StoreResult.h"

#include <functional>
#include <memory>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

class PgListener;

// The window's ear on a shared store: the records other machines add or change arrive as ids
// (PgListener, on the UI thread), are read off the UI thread, and then, on the UI thread, update
// the rows the table shows in place or are appended as a running search appends its finds. A
// broken connection is said in the status line and tried again after a delay.
class TeamLiveFeed : public QObject
{
    Q_OBJECT
public:
    // Any thread: the stored records of some ids.
    using ReadFn = std::function<StoreRead<LeadList>(const QList<int>&)>;

    static constexpr int RetryDelayMs = 5000;
    // A list that replaces the shown one (a reload, a filter) may have been read before the last
    // records arrived: the ids heard this long before it are read again and applied to it.
    static constexpr int RecentMs = 60000;
    static constexpr int ListWatchMs = 500;

    TeamLiveFeed(PgTarget target, ReadFn read, QObject* parent = nullptr);
    ~TeamLiveFeed() override;

    void setRetryDelayMs(int ms) { m_retryDelayMs = ms; }
    // Runs right before records are applied: the window takes what its own search queued first,
    // so that a record it found itself and hears back is not shown twice.
    void setBeforeApply(std::function<void()> hook) { m_beforeApply = std::move(hook); }
    // Whether new records join the table: not while a filter narrows it.
    void setAppendAllowed(std::function<bool()> allowed) { m_appendAllowed = std::move(allowed); }

    // Connects off the UI thread and listens from then on.
    void start();
    bool isListening() const { return m_listening; }
    // Empty while listening; otherwise what the status line says about it.
    const QString& statusText() const { return m_status; }

signals:
    // After records were applied: the counts of the shown list, as the table reports them.
    void applied(int updated, int appended, int total, int done);
    // The status line's word on the feed; empty once it listens again.
    void statusChanged(const QString& text);
    // Listening again after a break: what changed meanwhile was not heard.
    void resumed();

private:
    void connectListener();
    void heard(const QList<int>& ids);
    void readWaiting();
    void lost(const QString& why);
    void watchList();
    void forgetOld();

    PgTarget m_target;
    ReadFn m_read;
    std::shared_ptr<PgListener> m_listener;
    std::function<void()> m_beforeApply;
    std::function<bool()> m_appendAllowed;
    QTimer m_retry;
    int m_retryDelayMs = RetryDelayMs;
    bool m_connecting = false;
    bool m_listening = false;
    bool m_reading = false;
    QList<int> m_waiting;
    QTimer m_listWatch;
    const void* m_shownList = nullptr; // identity only, never followed
    QElapsedTimer m_clock;
    QHash<int, qint64> m_recent; // id -> when it was last heard
    qint64 m_lastForget = 0;
    QString m_status;
};
