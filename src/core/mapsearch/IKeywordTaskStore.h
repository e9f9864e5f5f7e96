#pragma once

#include "model/KeywordTask.h"

#include <QString>

// The keyword-task storage the search driver needs; the lead database in the program, a fake in
// the driver's unit tests. Called from the driver's own thread.
class IKeywordTaskStore
{
public:
    virtual ~IKeywordTaskStore() = default;

    // Pending tasks, lowest id first.
    virtual KeywordTaskList GetPendingTasks() = 0;
    // Error count + 1; the store fails the task by itself at the third.
    virtual void CountKeywordTaskError(int id) = 0;
    virtual void SetKeywordTaskStatus(int id, TaskStatus status) = 0;
    virtual void FlushAndClose() = 0;
};
