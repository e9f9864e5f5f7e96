#pragma once

#include <QString>

// A table-cell badge: a state that picks the colour, and a text.
enum class BadgeState
{
    Success,
    Processing,
    Default,
    Error,
    Neutral, // an unknown keyword-task code
};

struct StatusBadge
{
    BadgeState state = BadgeState::Neutral;
    QString text;
    // The text of a status this version does not know.
    static QString UnknownText() { return QStringLiteral("Unknown"); }
    bool operator==(const StatusBadge&) const = default;
};
