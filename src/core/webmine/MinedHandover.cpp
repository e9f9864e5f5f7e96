/*
 * Collects values from worker threads under one mutex and hands them over as a batch in the
 * owner's thread, through a timer, a queued call or directly.
 */
#include "MinedHandover.h"

#include <QThread>
#include <QTimer>

MinedHandover::MinedHandover(QObject* parent) : QObject(parent)
{
}

void MinedHandover::Add(const MinedContacts& value)
{
    bool schedule = false, full = false;
    {
        std::lock_guard lock(m_mutex);
        m_pending.append(value);
        // Equality makes a batch that keeps growing while its delivery is queued post once, at the
        // 200th value.
        full = m_pending.size() == MaxBatch;
        schedule = !m_scheduled;
        m_scheduled = true;
    }
    if (full) {
        post();
    } else if (schedule) {
        // The timer must start in the owner's thread, as a worker may run no event loop.
        QMetaObject::invokeMethod(
            this, [this] { QTimer::singleShot(IntervalMs, this, [this] { deliver(); }); },
            Qt::QueuedConnection);
    }
}

void MinedHandover::FlushNow()
{
    if (QThread::currentThread() == thread())
        deliver();
    else
        post();
}

void MinedHandover::post()
{
    // Dropped by Qt when this object is gone by then.
    QMetaObject::invokeMethod(
        this, [this] { deliver(); }, Qt::QueuedConnection);
}

void MinedHandover::deliver()
{
    MinedBatch batch;
    {
        // The lock ends before the signal, so a slot may call Add without deadlock.
        std::lock_guard lock(m_mutex);
        batch.swap(m_pending);
        m_scheduled = false;
    }
    if (!batch.isEmpty())
        emit batchReady(batch);
}
