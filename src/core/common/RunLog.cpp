/*
 * Keeps the user log's texts in arrival order, AddLog filling the back and TryTake emptying the
 * front, with one mutex around each access.
 */
#include "RunLog.h"

std::mutex RunLog::s_mutex;
std::deque<QString> RunLog::s_queue;

void RunLog::AddLog(const QString& msg)
{
    std::lock_guard lock(s_mutex);
    s_queue.push_back(msg);
}

std::optional<QString> RunLog::TryTake()
{
    std::lock_guard lock(s_mutex);
    if (s_queue.empty())
        return std::nullopt;
    QString msg = std::move(s_queue.front());
    s_queue.pop_front();
    return msg;
}

// The number may be out of date once the lock is released, so rely on TryTake's empty result
// instead.
qsizetype RunLog::Count()
{
    std::lock_guard lock(s_mutex);
    return static_cast<qsizetype>(s_queue.size());
}

void RunLog::Clear()
{
    std::lock_guard lock(s_mutex);
    s_queue.clear();
}
