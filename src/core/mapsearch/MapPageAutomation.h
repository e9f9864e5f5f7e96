#pragma once

#include "IMapPage.h"
#include "MapClock.h"

#include <QRandomGenerator>
#include <QString>
#include <stop_token>

// The three page operations of the map search: wait for the search button, click it, and scroll
// the result feed to its end the way a person turns pages with a wheel. All work is done by small
// scripts in the page; the results themselves are captured from the page's background requests.
class MapPageAutomation
{
public:
    static const QString FeedSelector;
    static const QString FeedFallbackSelector;
    static const QString SearchButtonFallbackSelector;

    // Scripts, exposed for the page-level tests.
    static QString SearchButtonProbeScript();
    static QString ClickSearchButtonScript();
    static QString ScrollFeedScript(int distance);

    MapPageAutomation(IMapPage& page, const MapClock& clock);

    // The time limit of each script evaluation (real time, not scaled).
    void setScriptTimeoutMs(int ms) { m_scriptTimeoutMs = ms; }
    // Fixes the random draws of the scrolling (tests).
    void setSeed(quint32 seed) { m_random.seed(seed); }

    // True once the search button exists; false after timeoutMs of probing (scaled by the clock
    // unless scaleTimeout is false), or as soon as the page's load has failed.
    bool WaitForSearchButton(int timeoutMs, int intervalMs, const std::stop_token& stop,
                             bool scaleTimeout = true);
    // True when a click was dispatched; false after maxRetries attempts, each failure followed by
    // one wait of delayMs.
    bool ClickSearchButton(int maxRetries, int delayMs, const std::stop_token& stop);
    // Scrolls until the feed's position stays put for 8 wheel steps or maxAttempts pages are done.
    // Always true; Stop throws SearchCanceled.
    bool ScrollFeedToBottom(int maxAttempts, const std::stop_token& stop);

    // Wheel steps taken by the last scrolling (tests and figures).
    int lastScrollSteps() const { return m_lastSteps; }

private:
    int uniform(int lo, int hi); // both bounds included

    IMapPage& m_page;
    const MapClock& m_clock;
    int m_scriptTimeoutMs = 2000;
    QRandomGenerator m_random;
    int m_lastSteps = 0;
};
