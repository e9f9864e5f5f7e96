/*
 * Keeps the shown list in step with a shared store. A listener is opened on the pool and then
 * reports changed ids to heard, which queues them; readWaiting reads one batch at a time on the
 * pool and applies the result back in this object's thread. One retry timer serves both broken
 * connections and failed reads. A second timer notices when the shown list was replaced and queues
 * the recently heard ids again.
 */
#include "TeamLiveFeed.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "common/RunLog.h"
#include "model/ShownLeads.h"
#include "OnFinished.h"
#include "storage/pg/PgListener.h"

#include <algorithm>

TeamLiveFeed::TeamLiveFeed(PgTarget target, ReadFn read, QObject* parent)
    : QObject(parent), m_target(std::move(target)), m_read(std::move(read))
{
    setObjectName(QStringLiteral("teamLiveFeed"));
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        // The timer does not record why it was started, so both jobs are checked: a reconnect if
        // there is no listener, and another read if ids are left over.
        if (!m_listening && !m_connecting)
            connectListener();
        if (!m_waiting.isEmpty())
            readWaiting();
    });
}

TeamLiveFeed::~TeamLiveFeed() = default;

void TeamLiveFeed::start()
{
    // The clock doubles as the mark that the setup was done, so a repeated start neither connects
    // watchList twice nor resets the times in m_recent.
    if (!m_clock.isValid()) {
        m_clock.start();
        m_shownList = ShownLeads::Current().get();
        m_listWatch.setInterval(ListWatchMs);
        connect(&m_listWatch, &QTimer::timeout, this, &TeamLiveFeed::watchList);
        m_listWatch.start();
    }
    if (!m_listening && !m_connecting)
        connectListener();
}

void TeamLiveFeed::watchList()
{
    const void* current = ShownLeads::Current().get();
    if (current == m_shownList)
        return;
    m_shownList = current;
    forgetOld();
    const QList<int> again = m_recent.keys();
    if (!again.isEmpty())
        heard(again);
}

void TeamLiveFeed::forgetOld()
{
    // With the clock at 90000 ms the limit is 30000: an id heard at 29999 is dropped, one heard at
    // 30000 stays.
    const qint64 since = m_clock.elapsed() - RecentMs;
    m_recent.removeIf([since](const auto& it) { return it.value() < since; });
}

void TeamLiveFeed::connectListener()
{
    m_connecting = true;
    // A new listener each time: a connection still opening on the pool never meets a newer one.
    auto listener =
        std::shared_ptr<PgListener>(new PgListener(m_target), [](PgListener* l) { l->deleteLater(); });
    runOnPool(
        this, [listener] { return listener->openConnection(); },
        [this, listener](const QFuture<bool>& f) {
            m_connecting = false;
            if (!f.result()) {
                lost(listener->lastError());
                return;
            }
            m_listener = listener;
            connect(listener.get(), &PgListener::leadsChanged, this, &TeamLiveFeed::heard);
            connect(listener.get(), &PgListener::disconnected, this, &TeamLiveFeed::lost);
            listener->watch();
            m_listening = true;
            // After a break (also a first connection that failed): what was stored meanwhile
            // has not been heard.
            const bool again = !m_status.isEmpty();
            // A non-empty status is the only record of an earlier break, so it is tested before it
            // is cleared. A first connection that succeeds at once emits neither signal.
            if (again) {
                m_status.clear();
                RunLog::AddLog(Lang::T(QStringLiteral("Team_live_back"),
                                       QStringLiteral("Live updates from the shared store are back")));
                emit statusChanged(m_status);
            }
            if (again)
                emit resumed();
        });
}

void TeamLiveFeed::lost(const QString& why)
{
    m_listening = false;
    if (m_listener) {
        // Cuts the old listener off first, so that nothing it still emits can reach heard or lost
        // after it was given up.
        disconnect(m_listener.get(), nullptr, this, nullptr);
        m_listener.reset();
    }
    Diag::Line(QStringLiteral("Shared store listener: ") + why);
    m_status =
        Lang::T(QStringLiteral("Team_live_lost"),
                QStringLiteral("Live updates from the shared store stopped (%1); trying again in %2 s"))
            .arg(why.left(200))
            .arg(std::max(1, (m_retryDelayMs + 999) / 1000));
    RunLog::AddLog(m_status);
    emit statusChanged(m_status);
    m_retry.start(m_retryDelayMs);
}

void TeamLiveFeed::heard(const QList<int>& ids)
{
    const qint64 now = m_clock.elapsed();
    // A long stream of records (a copy into the store) is remembered for RecentMs only.
    if (m_recent.size() > 4096 && now - m_lastForget > 1000) {
        forgetOld();
        m_lastForget = now;
    }
    for (int id : ids)
        m_recent.insert(id, now);
    m_waiting.append(ids);
    // During a read the ids just pile up; the running read's completion calls readWaiting and
    // takes them as one batch.
    if (!m_reading)
        readWaiting();
}

void TeamLiveFeed::readWaiting()
{
    if (m_waiting.isEmpty() || m_reading)
        return;
    QList<int> ids;
    ids.swap(m_waiting);
    // std::unique removes only neighbours, hence the sort: 7, 3, 3 becomes 3, 7.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    m_reading = true;
    // The pool work gets its own copies of the read function and the ids, so it does not touch
    // members that the other thread may change.
    runOnPool(
        this, [read = m_read, ids] { return read(ids); },
        [this, ids](const QFuture<StoreRead<LeadList>>& f) {
            m_reading = false;
            const StoreRead<LeadList> read = f.result();
            if (!read.ok()) {
                // Heard, not yet shown: read again with the next try.
                Diag::Line(QStringLiteral("Reading the records other machines stored failed: ") +
                           read.error());
                m_waiting = ids + m_waiting;
                // An active timer is left alone, since starting it again would push back a
                // reconnect that is already due.
                if (!m_retry.isActive())
                    m_retry.start(m_retryDelayMs);
                return;
            }
            if (m_beforeApply)
                m_beforeApply();
            const bool append = !m_appendAllowed || m_appendAllowed();
            const ShownLeads::StoredApplied done = ShownLeads::ApplyStored(read.rows, append);
            const auto list = ShownLeads::Current();
            const int total = list->Count();
            const int settled = list->CountStatus(LeadStatus::Done);
            emit applied(done.updated, done.appended, total, settled);
            // Takes what was heard during this read; the chain ends when the queue is empty.
            readWaiting();
        });
}
