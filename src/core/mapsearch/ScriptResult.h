#pragma once

#include <QString>
#include <QVariant>

// Outcome of one script evaluated in the map page.
struct ScriptResult
{
    enum Status
    {
        Ok,       // the script ran; value holds what it returned (invalid when it threw)
        TimedOut, // no answer within the time limit; the evaluation is abandoned, not cancelled
        Failed,   // the page could not run it (no page, engine error)
        Canceled  // Stop arrived while waiting
    };
    Status status = Failed;
    QVariant value;
    QString error;

    bool ok() const { return status == Ok && value.isValid(); }
};
