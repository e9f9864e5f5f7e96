#pragma once

#include "model/Lead.h"
#include "model/MinedContacts.h"
#include "model/ObservableList.h"

#include <memory>

// The merchant records that the result table shows. The list and its records are changed and
// replaced on the UI thread only; mining works from a snapshot of values and hands its results
// back as values.
class ShownLeads
{
public:
    using List = ObservableList<Lead>;

    static std::shared_ptr<List> Current();
    // Replaces the list by a new one over the given records; binders must bind to the new list.
    static void Load(const LeadList& list);

    // UI thread: the records waiting for mining (pending or deep) in list order, and the counts.
    static MiningSnapshot TakeSnapshot();
    // UI thread: applies mined values to the records of the current list with those ids (others
    // are gone and skipped) and announces the changed rows once. Returns how many were applied.
    static int ApplyMined(const MinedBatch& batch);
    static void Apply(Lead& record, const MinedContacts& mined);

    // UI thread: records read back from the store. A record the list shows (by id) takes the
    // stored values in place, its check mark kept; the others are appended in one insertion
    // when appendNew (otherwise skipped). Each change is announced once.
    struct StoredApplied
    {
        int updated = 0;
        int appended = 0;
    };
    static StoredApplied ApplyStored(const LeadList& stored, bool appendNew = true);

private:
    static std::shared_ptr<List> s_list;
};
