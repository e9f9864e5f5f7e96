/*
 * Wires area splitting to the program: FromSettings copies the limits from Settings and fills the
 * hooks with calls to the place catalogue, the cell store and the response queue. The adapter and
 * the hooks hold no data of their own.
 */
#include "AreaSplitSetup.h"

#include "config/Settings.h"

namespace {

class LeadDatabaseCells : public IAreaCellStore
{
public:
    QList<KeywordCellStore::StoredCell> CellsOf(int taskId) override
    {
        return KeywordCellStore::CellsOf(taskId).rows;
    }
    bool AddCells(int taskId, const QList<AreaCells::Cell>& cells) override
    {
        // The interface reports success only, so the rest of the store's answer is dropped here.
        return KeywordCellStore::AddCells(taskId, cells).ok;
    }
    void SetCellResult(int cellId, TaskStatus status, int found, int newCount) override
    {
        KeywordCellStore::SetCellResult(cellId, status, found, newCount);
    }
    void KeepCell(int cellId) override { KeywordCellStore::KeepCell(cellId); }
};

} // namespace

std::shared_ptr<const AreaSplitSetup> AreaSplitSetup::FromSettings()
{
    if (!Settings::areaSplit())
        return nullptr;
    // viewportPixels is not set below and keeps its default from Options.
    auto setup = std::make_shared<AreaSplitSetup>();
    setup->options.fullThreshold = Settings::areaSplitFullCount();
    setup->options.citySideKm = Settings::areaSplitCityKm();
    // The setting is in metres and the option in kilometres: 500 becomes 0.5.
    setup->options.minSideKm = Settings::areaSplitMinCellMetres() / 1000.0;
    setup->options.maxDepth = Settings::areaSplitMaxDepth();
    setup->startPoints = [](const KeywordTask& task) {
        return PlaceCentres::ForPlace(task.Country(), task.State(), task.City());
    };
    setup->cells = std::make_shared<LeadDatabaseCells>();
    setup->tally = [] { return ResponseQueue::Totals(); };
    setup->waitIdle = [](int timeoutMs, const std::stop_token& stop) {
        return ResponseQueue::WaitUntilIdle(timeoutMs, stop);
    };
    return setup;
}
