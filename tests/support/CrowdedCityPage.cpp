/*
 * Simulates a map search over a made-up crowded city, with in-memory stores for one task and its
 * cells. Places are scattered once from a seed. Loading a URL then picks those inside its
 * viewport, and later scripts act on that list: a search script adds it to the tally, and a scroll
 * script moves through a feed sized from it. A load must therefore come before a search for
 * anything to be counted. Page and stores each guard their changing state with a mutex, so calls
 * may come from several threads.
 */
#include "CrowdedCityPage.h"

#include <algorithm>
#include <cmath>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

constexpr double KmPerDegree = 111.32;

double radians(double degrees)
{
    return degrees * M_PI / 180.0;
}

} // namespace

CrowdedCityPage::CrowdedCityPage(const AreaCells::GeoPoint& centre, int places, double sigmaKm, double maxKm,
                                 quint32 seed, int viewportPixels)
    : m_centre(centre), m_viewportPixels(viewportPixels)
{
    // The same seed and arguments give the same places, so a run can be repeated.
    QRandomGenerator random(seed);
    const double cosLat = std::cos(radians(centre.latitude));
    // Draws beyond maxKm are thrown away and redrawn, so the count is still reached and no places
    // pile up at the edge. A maxKm tiny next to sigmaKm makes this loop long.
    while (m_places.size() < places) {
        // Box-Muller: two normal draws from two uniform ones.
        const double u1 = std::max(random.generateDouble(), 1e-12);
        const double u2 = random.generateDouble();
        const double r = sigmaKm * std::sqrt(-2 * std::log(u1));
        if (r > maxKm)
            continue;
        const double north = r * std::cos(2 * M_PI * u2);
        const double east = r * std::sin(2 * M_PI * u2);
        // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is about
        // 55.7 km, so the same eastward distance needs twice the degrees.
        m_places.append(
            {centre.latitude + north / KmPerDegree, centre.longitude + east / (KmPerDegree * cosLat)});
    }
}

// Takes no lock itself: LoadUrl calls it with the mutex already held, and locking again would
// deadlock.
QList<int> CrowdedCityPage::listed(const QString& url) const
{
    // Only a whole-number zoom matches; any other URL falls back to the city centre and
    // DefaultZoom.
    static const QRegularExpression viewport(QStringLiteral("/@(-?[0-9.]+),(-?[0-9.]+),([0-9]+)z"));
    AreaCells::GeoPoint at = m_centre;
    int zoom = DefaultZoom;
    const auto m = viewport.match(url);
    if (m.hasMatch()) {
        at = {m.captured(1).toDouble(), m.captured(2).toDouble()};
        zoom = m.captured(3).toInt();
    }
    const double cosLat = std::cos(radians(at.latitude));
    // Each zoom level halves the side: at the equator, 1000 pixels at zoom 10 cover about 152.9
    // km, at zoom 11 about 76.4 km.
    const double sideKm = 156543.03392 * cosLat / std::pow(2.0, zoom) * m_viewportPixels / 1000.0;
    QList<std::pair<double, int>> inside;
    for (int i = 0; i < m_places.size(); ++i) {
        const double north = (m_places[i].latitude - at.latitude) * KmPerDegree;
        const double east = (m_places[i].longitude - at.longitude) * KmPerDegree * cosLat;
        if (std::abs(north) <= sideKm / 2 && std::abs(east) <= sideKm / 2)
            inside.append({north * north + east * east, i});
    }
    // Nearest first, with equal distances ordered by index, so the cut at ListCap is repeatable.
    std::sort(inside.begin(), inside.end());
    QList<int> out;
    for (qsizetype i = 0; i < inside.size() && i < ListCap; ++i)
        out.append(inside[i].second);
    return out;
}

void CrowdedCityPage::LoadUrl(const QString& url)
{
    std::lock_guard lock(m_mutex);
    m_current = url;
    m_position = 0;
    // A blank page resets the scroll position but is not recorded as a load and keeps the previous
    // list.
    if (url != QLatin1String("about:blank")) {
        m_loads << url;
        m_currentList = listed(url);
    }
}

void CrowdedCityPage::SetAddressText(const QString&)
{
}

ScriptResult CrowdedCityPage::Evaluate(const QString& script, int, const std::stop_token& stop)
{
    std::lock_guard lock(m_mutex);
    if (stop.stop_requested())
        return {ScriptResult::Canceled, {}, {}};
    if (script.contains(QLatin1String("dispatchEvent"))) {
        ++m_searches;
        // Parsed counts repeats, stored only first sightings: searching the same 30 places twice
        // gives 60 parsed and 30 stored.
        m_tally.parsed += m_currentList.size();
        for (const int id : m_currentList)
            if (!m_seen.contains(id)) {
                m_seen.insert(id);
                ++m_tally.stored;
            }
        return {ScriptResult::Ok, QStringLiteral("clicked"), {}};
    }
    if (script.contains(QLatin1String("scrollBy"))) {
        // Twenty places a page: the feed grows until the list is exhausted.
        const int feed = 300 * static_cast<int>((m_currentList.size() + 19) / 20);
        // The position stops at the feed's end: 45 places make 3 pages, so scrolls reach 300, 600,
        // 900 and then stay at 900.
        m_position = std::min(m_position + 300, feed);
        return {ScriptResult::Ok, static_cast<double>(m_position) + 0.5, {}};
    }
    return {ScriptResult::Ok, true, {}};
}

ResponseQueue::Tally CrowdedCityPage::tally() const
{
    std::lock_guard lock(m_mutex);
    return m_tally;
}

int CrowdedCityPage::searches() const
{
    std::lock_guard lock(m_mutex);
    return m_searches;
}

int CrowdedCityPage::distinctFound() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_seen.size());
}

QStringList CrowdedCityPage::loads() const
{
    std::lock_guard lock(m_mutex);
    return m_loads;
}

// Offers the task only while it is pending, as a fresh object each time, so changes to a returned
// task don't reach the store.
KeywordTaskList OneTaskStore::GetPendingTasks()
{
    std::lock_guard lock(m_mutex);
    if (m_status != TaskStatus::Pending)
        return {};
    auto t = std::make_shared<KeywordTask>();
    t->setId(1);
    t->setKeyword(QStringLiteral("cafe"));
    t->setCity(QStringLiteral("Austin"));
    t->setState(QStringLiteral("Texas"));
    t->setCountry(QStringLiteral("United States"));
    return {t};
}

void OneTaskStore::SetKeywordTaskStatus(int, TaskStatus s)
{
    std::lock_guard lock(m_mutex);
    m_status = s;
}

TaskStatus OneTaskStore::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

QList<KeywordCellStore::StoredCell> MemoryCells::CellsOf(int taskId)
{
    std::lock_guard lock(m_mutex);
    QList<KeywordCellStore::StoredCell> out;
    for (const auto& c : m_all)
        if (c.taskId == taskId)
            out << c;
    return out;
}

bool MemoryCells::AddCells(int taskId, const QList<AreaCells::Cell>& cells)
{
    std::lock_guard lock(m_mutex);
    // Ids run from 1 in order of insertion across all tasks, which lets SetCellResult find a cell
    // at index id - 1; removing or reordering cells would break that.
    for (const auto& c : cells)
        m_all << KeywordCellStore::StoredCell{static_cast<int>(m_all.size()) + 1, taskId, c};
    return true;
}

void MemoryCells::SetCellResult(int cellId, TaskStatus status, int found, int newCount)
{
    std::lock_guard lock(m_mutex);
    auto& c = m_all[cellId - 1];
    // Counts results given to a cell that had already left Pending; the newer result still
    // replaces the old one.
    if (c.status != TaskStatus::Pending)
        ++m_settledTwice;
    c.status = status;
    c.found = found;
    c.newCount = newCount;
}

QList<KeywordCellStore::StoredCell> MemoryCells::all() const
{
    std::lock_guard lock(m_mutex);
    return m_all;
}

int MemoryCells::maxDepth() const
{
    std::lock_guard lock(m_mutex);
    int d = 0;
    for (const auto& c : m_all)
        d = std::max(d, c.cell.depth);
    return d;
}

double MemoryCells::minSide() const
{
    std::lock_guard lock(m_mutex);
    // Stays at 1e9 when there are no cells.
    double side = 1e9;
    for (const auto& c : m_all)
        side = std::min(side, c.cell.sideKm);
    return side;
}

int MemoryCells::settledTwice() const
{
    std::lock_guard lock(m_mutex);
    return m_settledTwice;
}
