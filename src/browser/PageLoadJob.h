#pragma once

#include "webmine/IPageLoader.h"

#include <future>
#include <memory>
#include <QString>
#include <stop_token>

// One page load waiting in a worker's queue.
struct PageLoadJob
{
    QString Url;
    int TimeoutMs = 0;
    // Ends once: with the HTML (or nothing), as cancelled, or with an error.
    std::shared_ptr<std::promise<PageLoadResult>> Tcs;
    std::stop_token Token;
};
