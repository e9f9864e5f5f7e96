#pragma once

#include "AreaCells.h"
#include "model/KeywordTask.h"
#include "ResponseQueue.h"
#include "storage/KeywordCellStore.h"
#include "storage/PlaceCentres.h"

#include <functional>
#include <memory>
#include <stop_token>

// The cells of split searches as the search driver keeps them; the lead database (or the shared
// store's server) in the program, a fake in the driver's tests. Called from the driver's own thread.
class IAreaCellStore
{
public:
    virtual ~IAreaCellStore() = default;
    virtual QList<KeywordCellStore::StoredCell> CellsOf(int taskId) = 0;
    virtual bool AddCells(int taskId, const QList<AreaCells::Cell>& cells) = 0;
    virtual void SetCellResult(int cellId, TaskStatus status, int found, int newCount) = 0;
    // The cell is still being searched: a shared store extends its claim.
    virtual void KeepCell(int cellId) { (void)cellId; }
};

// What the search driver needs to split a full search into map cells.
struct AreaSplitSetup
{
    AreaCells::Options options;
    // The catalogue points a task's first cells start from.
    std::function<PlaceCentres::StartPoints(const KeywordTask& task)> startPoints;
    std::shared_ptr<IAreaCellStore> cells;
    // Places through the capture chain so far, and a wait until it has caught up with the page.
    std::function<ResponseQueue::Tally()> tally;
    std::function<bool(int timeoutMs, const std::stop_token& stop)> waitIdle;

    // The program's setup from the settings, the catalogue, the lead database and the response
    // queue; null when area split is off.
    static std::shared_ptr<const AreaSplitSetup> FromSettings();
};
