#pragma once

#include "mapsearch/AreaCells.h"
#include "model/TaskStatus.h"
#include "storage/StoreResult.h"

#include <QList>

// The map cells of keyword tasks whose search was split, kept with the tasks in the lead database
// (table keywordcells), so a stopped or killed run continues at the next cell.
namespace KeywordCellStore {

struct StoredCell
{
    int id = 0;
    int taskId = 0;
    AreaCells::Cell cell;
    TaskStatus status = TaskStatus::Pending;
    int found = 0;    // places the cell's list held
    int newCount = 0; // of those, places not stored before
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
// The cells of a task in the order they were added.
StoreRead<QList<StoredCell>> CellsOf(int taskId);
// Adds pending cells to a task, all or none.
StoreResult AddCells(int taskId, const QList<AreaCells::Cell>& cells);
// Settles a cell with what its search found.
StoreResult SetCellResult(int cellId, TaskStatus status, int found, int newCount);
// Cells settled and all cells, of the tasks given (all tasks when empty).
StoreRead<Counts> CountCells(const QList<int>& taskIds = {});
// Forgets the cells of tasks that are reset or deleted.
StoreResult DeleteCellsOf(const QList<int>& taskIds);

} // namespace KeywordCellStore
