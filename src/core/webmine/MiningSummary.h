#pragma once

#include "model/Lead.h"

#include <QString>

// The hit rates of the records a mining run went over, as the user reads them at its end.
struct MiningSummary
{
    int records = 0;    // records with a website
    int done = 0;       // mined to the end
    int failed = 0;     // the website address was refused
    int deepLeft = 0;   // still waiting for the browser pass
    int withEmail = 0;  // at least one e-mail
    int withPhone = 0;  // at least one phone found on the site
    int withSocial = 0; // at least one WhatsApp or social network link

    // Over the records as the list holds them; on the list's thread.
    static MiningSummary Of(const LeadList& list);
    // Counts one more record, for a list walked in batches.
    void Add(const Lead& r);
    // One line in the user's language.
    QString Text() const;
};
