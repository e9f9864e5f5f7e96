#pragma once

#include "model/MinedContacts.h"

#include <mutex>
#include <QObject>

// Carries mined values from the workers to the thread that owns this object (the UI thread) in
// batches: the first value of a batch schedules one delivery IntervalMs later, and a full batch
// goes at once, so a busy run costs the UI one application per interval, not one per record.
class MinedHandover : public QObject
{
    Q_OBJECT
public:
    static constexpr int IntervalMs = 150;
    static constexpr int MaxBatch = 200;

    explicit MinedHandover(QObject* parent = nullptr);

    // Any thread.
    void Add(const MinedContacts& value);
    // Any thread: delivers what is waiting as soon as possible; on the owner's thread before this
    // returns. Values handed over before this call are delivered before anything queued after it.
    void FlushNow();

signals:
    // On the owner's thread.
    void batchReady(const MinedBatch& batch);

private:
    void deliver();
    void post();

    std::mutex m_mutex;
    MinedBatch m_pending;
    bool m_scheduled = false;
};
