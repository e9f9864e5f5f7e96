#pragma once

#include "ScriptResult.h"

#include <QString>
#include <stop_token>

// The map browser as the search driver sees it. Called from the driver's own thread; an
// implementation hands each call to the thread that owns the browser and waits for the answer.
class IMapPage
{
public:
    virtual ~IMapPage() = default;

    // Stops the current load, pauses 300 ms, then navigates (asynchronously).
    virtual void LoadUrl(const QString& url) = 0;
    // Shows an address in the navigation bar's address box.
    virtual void SetAddressText(const QString& url) = 0;
    // Evaluates an expression in the page's main world; waits at most timeoutMs (real time) or
    // until Stop.
    virtual ScriptResult Evaluate(const QString& script, int timeoutMs, const std::stop_token& stop) = 0;
};
