/*
 * Turns nominal pauses into scaled waits that a stop request can cut short; the throwing wait is
 * built on the one that answers false.
 */
#include "MapClock.h"

#include "SearchCanceled.h"

#include <cmath>
#include <condition_variable>
#include <mutex>

int MapClock::Scaled(int ms) const
{
    if (ms <= 0)
        return 0;
    // Rounds to the nearest millisecond, so a small scale can drop a wait: 500 ms at 0.0005 gives
    // 0.25, hence 0.
    return static_cast<int>(std::lround(ms * m_scale));
}

bool MapClock::SleepUnlessStopped(int ms, const std::stop_token& stop) const
{
    if (stop.stop_requested())
        return false;
    const int scaled = Scaled(ms);
    if (scaled <= 0)
        return !stop.stop_requested();
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    const auto start = Now();
    // The predicate never turns true by itself: only the time or a stop ends the wait.
    cv.wait_for(lock, stop, std::chrono::milliseconds(scaled), [] { return false; });
    // Adds the time measured, not the time asked for, so an interrupted wait counts only what it
    // took.
    m_sleptMs += std::chrono::duration_cast<std::chrono::milliseconds>(Now() - start).count();
    return !stop.stop_requested();
}

void MapClock::Sleep(int ms, const std::stop_token& stop) const
{
    if (!SleepUnlessStopped(ms, stop))
        throw SearchCanceled();
}

void MapClock::ThrowIfStopped(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw SearchCanceled();
}
