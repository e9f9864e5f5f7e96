/*
 * Keeps texts in a first-in, first-out queue: AddLog appends at the back and TryTake removes from
 * the front. One mutex guards every access, so the methods may be called from different threads.
 */
#include "LogManager_Text.h"

std::mutex LogManager_Text::s_mutex;
std::deque<QString> LogManager_Text::s_queue;

void LogManager_Text::AddLog(const QString& msg)
{
    std::lock_guard lock(s_mutex);
    s_queue.push_back(msg);
}

std::optional<QString> LogManager_Text::TryTake()
{
    std::lock_guard lock(s_mutex);
    // Testing and removing under the same lock keeps two takers from getting the same message.
    if (s_queue.empty())
        return std::nullopt;
    QString msg = std::move(s_queue.front());
    s_queue.pop_front();
    return msg;
}

qsizetype LogManager_Text::Count()
{
    std::lock_guard lock(s_mutex);
    return static_cast<qsizetype>(s_queue.size());
}

void LogManager_Text::Clear()
{
    std::lock_guard lock(s_mutex);
    s_queue.clear();
}
