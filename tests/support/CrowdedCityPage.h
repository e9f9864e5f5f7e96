#pragma once

#include "mapsearch/AreaCells.h"
#include "mapsearch/AreaSplitSetup.h"
#include "mapsearch/IKeywordTaskStore.h"
#include "mapsearch/IMapPage.h"
#include "mapsearch/ResponseQueue.h"

#include <mutex>
#include <QList>
#include <QSet>
#include <QStringList>

// A crowded city of synthetic places behind a fake map page: a search at a viewport
// (".../@LAT,LNG,ZOOMz") lists only the places inside the view, nearest to its centre first, at
// most ListCap; a search without one shows the city at DefaultZoom. The listed places count as
// captured when the search button is clicked, the way the page's first result request would.
class CrowdedCityPage : public IMapPage
{
public:
    static constexpr int ListCap = 120;
    static constexpr int DefaultZoom = 12;

    // `places` spread around `centre` with a normal spread of sigmaKm, none beyond maxKm.
    CrowdedCityPage(const AreaCells::GeoPoint& centre, int places, double sigmaKm, double maxKm,
                    quint32 seed = 7, int viewportPixels = 800);

    void LoadUrl(const QString& url) override;
    void SetAddressText(const QString& url) override;
    ScriptResult Evaluate(const QString& script, int timeoutMs, const std::stop_token& stop) override;
    PageLoad LastLoad() override { return {PageLoad::Status::Succeeded, PageLoad::Cause::None, 0}; }

    ResponseQueue::Tally tally() const;
    int placeCount() const { return static_cast<int>(m_places.size()); }
    const QList<AreaCells::GeoPoint>& places() const { return m_places; }
    int searches() const;      // clicks that listed places
    int distinctFound() const; // places listed by any search so far
    QStringList loads() const; // every address loaded, about:blank left out

private:
    QList<int> listed(const QString& url) const;

    QList<AreaCells::GeoPoint> m_places;
    AreaCells::GeoPoint m_centre;
    int m_viewportPixels;
    mutable std::mutex m_mutex;
    QString m_current;
    QList<int> m_currentList;
    QSet<int> m_seen;
    QStringList m_loads;
    ResponseQueue::Tally m_tally;
    int m_searches = 0;
    int m_position = 0;
};

// One keyword task ("cafe" in Austin, Texas, United States), kept in memory.
class OneTaskStore : public IKeywordTaskStore
{
public:
    KeywordTaskList GetPendingTasks() override;
    void CountKeywordTaskError(int) override {}
    void SetKeywordTaskStatus(int, TaskStatus s) override;
    void FlushAndClose() override {}
    TaskStatus status() const;

private:
    mutable std::mutex m_mutex;
    TaskStatus m_status = TaskStatus::Pending;
};

// The cells of split searches, kept in memory; ids are positions + 1.
class MemoryCells : public IAreaCellStore
{
public:
    QList<KeywordCellStore::StoredCell> CellsOf(int taskId) override;
    bool AddCells(int taskId, const QList<AreaCells::Cell>& cells) override;
    void SetCellResult(int cellId, TaskStatus status, int found, int newCount) override;
    QList<KeywordCellStore::StoredCell> all() const;
    int maxDepth() const;
    double minSide() const;
    int settledTwice() const; // results given to a cell that was already settled

private:
    mutable std::mutex m_mutex;
    QList<KeywordCellStore::StoredCell> m_all;
    int m_settledTwice = 0;
};
