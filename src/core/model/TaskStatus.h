#pragma once

#include "model/StatusBadge.h"

// Where a keyword task stands in the map search.
enum class TaskStatus
{
    Pending,
    Done,
    Failed, // given up after repeated errors
    // The store holds a code this version does not know; shown as unknown.
    Unknown,
};

// The status cell of the keyword table and the export's status text, in the user's language.
StatusBadge BadgeOf(TaskStatus status);
