#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <QString>

// The user log: short progress texts that the main window shows one per tick.
class RunLog
{
public:
    static void AddLog(const QString& msg);
    // Takes the oldest message, if any; the main window's log timer is the only caller.
    static std::optional<QString> TryTake();
    static qsizetype Count();
    static void Clear();

private:
    static std::mutex s_mutex;
    static std::deque<QString> s_queue;
};
