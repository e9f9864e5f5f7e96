#pragma once

#include <atomic>
#include <chrono>
#include <QtGlobal>
#include <stop_token>

// The waits of the map search. Every human-paced pause goes through here so a test can shrink
// them with a scale; real time is scale 1. A wait ends early when Stop is requested.
class MapClock
{
public:
    explicit MapClock(double scale = 1.0) : m_scale(scale) {}

    // Milliseconds of the scaled clock for a nominal duration.
    int Scaled(int ms) const;

    // Waits the scaled duration; throws SearchCanceled when Stop arrives first (or was already there).
    void Sleep(int ms, const std::stop_token& stop) const;
    // Waits the scaled duration; answers false instead of throwing when stopped.
    bool SleepUnlessStopped(int ms, const std::stop_token& stop) const;
    static void ThrowIfStopped(const std::stop_token& stop);

    // Real time since an arbitrary origin, for measuring a scaled time-out.
    static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }

    // Real milliseconds spent in the waits of this clock so far (figures).
    qint64 SleptMs() const { return m_sleptMs.load(); }

private:
    double m_scale;
    mutable std::atomic<qint64> m_sleptMs{0};
};
