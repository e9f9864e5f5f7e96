#pragma once

#include "model/KeywordTask.h"

#include <QString>
#include <set>

// The keyword-task storage the search driver needs; the lead database in the program, a fake in
// the driver's unit tests. Called from the driver's own thread.
class IKeywordTaskStore
{
public:
    // What one of several browsers of this machine may search.
    struct Offer
    {
        // Every pending task, those the browser may take first.
        KeywordTaskList pending;
        // How many of the first the browser may take; -1: any of them.
        qsizetype open = -1;
    };

    virtual ~IKeywordTaskStore() = default;

    // Pending tasks, lowest id first.
    virtual KeywordTaskList GetPendingTasks() = 0;
    // Work for one browser of several; `busy` are the tasks its other browsers work on. A store
    // that several machines share offers only tasks it holds for this machine, none of `busy`.
    virtual Offer OfferTasks(const std::set<int>& busy)
    {
        (void)busy;
        return {GetPendingTasks(), -1};
    }
    // A browser left the task unfinished: a shared store lets the other machines have it.
    virtual void ReleaseTask(int id) { (void)id; }
    // Error count + 1; the store fails the task by itself at the third.
    virtual void CountKeywordTaskError(int id) = 0;
    virtual void SetKeywordTaskStatus(int id, TaskStatus status) = 0;
    virtual void FlushAndClose() = 0;
};
