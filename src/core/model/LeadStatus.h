#pragma once

#include "model/StatusBadge.h"

#include <QString>

// Where a lead stands in mining.
enum class LeadStatus
{
    Pending, // waiting for the HTTP pass
    Done,
    DeepAnalysis, // the HTTP pass found nothing; waiting for the browser pass
    Failed,
    // The store holds a code this version does not know: shown as unknown, and the store leaves
    // the code as it is when it writes the record back.
    Unknown,
};

// The status cell of the result table, in the user's language.
StatusBadge BadgeOf(LeadStatus status);
// The status column of the export; a status without a text of its own is written as failed.
QString ExportText(LeadStatus status);
