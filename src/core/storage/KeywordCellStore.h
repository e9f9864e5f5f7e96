#pragma once

#include "mapsearch/AreaCells.h"
#include "model/TaskStatus.h"
#include "storage/StoreResult.h"

#include <QList>

// The map cells of keyword tasks whose search was split, kept with the tasks in the lead database
// (table keywordcells), so a stopped or killed run continues at the next cell. With a shared
// store chosen (LeadStore::UseBackend), the cells live on its server and are claimed by one
// machine at a time (PgCellStore); the local file's cells are left alone.
namespace KeywordCellStore {

struct StoredCell
{
    int id = 0;
    int taskId = 0;
    AreaCells::Cell cell;
    TaskStatus status = TaskStatus::Pending;
    int found = 0;    // places the cell's list held
    int newCount = 0; // of those, places not stored before
    // Not this searcher's to search or to call finished: another machine or browser holds it (a
    // pending cell, or a settled one whose quarters may follow), or on a shared store it waits
    // for a claim. Never set by the local file alone.
    bool heldElsewhere = false;
};

struct Counts
{
    int done = 0; // done or failed
    int total = 0;
};

// Creates the table when it is missing.
StoreResult Initialize();
// The statements that create the table and its index when missing.
QString CreateTableSql();
// The cells of a task in the order they were added. On a shared store this machine's claim in
// the task is renewed, or its next free cell claimed, first.
StoreRead<QList<StoredCell>> CellsOf(int taskId);
// Adds pending cells to a task, all or none. On a shared store a cell the task already has is
// not added again.
StoreResult AddCells(int taskId, const QList<AreaCells::Cell>& cells);
// Settles a cell with what its search found.
StoreResult SetCellResult(int cellId, TaskStatus status, int found, int newCount);
// Extends this machine's claim on a cell while it is searched; nothing to do in the local file.
StoreResult KeepCell(int cellId);
// Gives back every cell this machine holds on a shared store (a run that stops).
StoreResult ReleaseClaims();
// Cells settled and all cells, of the tasks given (all tasks when empty).
StoreRead<Counts> CountCells(const QList<int>& taskIds = {});
// Forgets the cells of tasks that are reset or deleted.
StoreResult DeleteCellsOf(const QList<int>& taskIds);

} // namespace KeywordCellStore
