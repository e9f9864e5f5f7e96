#pragma once

#include "webmine/FetchFailure.h"

#include <future>
#include <QString>
#include <stop_token>

// What a page load in an embedded browser ends with.
struct PageLoadResult
{
    enum class Status
    {
        Completed, // html holds the page, or is empty when nothing usable came back
        Cancelled, // the run's signal was set before the load started
        Failed     // the page could not be loaded, or the loader broke; error says how
    };
    Status status = Status::Completed;
    QString html;
    QString error;
    // Why a failed load failed; None reads as a page that did not load.
    FetchFailure failure = FetchFailure::None;
};

// Loads pages as a browser shows them once their scripts have run. The browser pass uses it
// from a thread of its own; the browser layer provides the real one.
class IPageLoader
{
public:
    virtual ~IPageLoader() = default;
    virtual std::future<PageLoadResult> Enqueue(const QString& url, int timeoutMs, std::stop_token stop) = 0;
};
