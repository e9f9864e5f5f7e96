#pragma once

#include "ScriptResult.h"

#include <QString>
#include <stop_token>

// How the latest page load went, as the browser engine reported it.
struct PageLoad
{
    enum class Status
    {
        Unknown, // no load requested, or the engine has not answered yet
        Succeeded,
        Failed // the engine showed its error page instead of the site
    };
    enum class Cause
    {
        None,
        NameNotFound,
        NoConnection,
        ConnectionRefused,
        ConnectionFailed,
        ConnectionLost,
        TimedOut,
        Certificate,
        HttpStatus, // code holds the status
        Other       // code holds the engine's error number
    };
    Status status = Status::Unknown;
    Cause cause = Cause::None;
    int code = 0;

    bool failed() const { return status == Status::Failed; }
    // A failure of the network or the site as a whole, not of one search address.
    bool networkFailure() const { return failed() && cause != Cause::HttpStatus && cause != Cause::Other; }
    // What failed, in the chosen language ("name not found", "HTTP 503").
    QString causeText() const;
    // The engine's error code and domain in the words above; codes are the engine's network error
    // numbers (negative), or an HTTP status when httpStatus is set.
    static PageLoad FromEngineError(int errorCode, bool httpStatus, bool certificate);
};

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
    // The outcome of the latest LoadUrl; Unknown while it is under way.
    virtual PageLoad LastLoad() = 0;
};
