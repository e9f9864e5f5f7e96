/*
 * Tests how a place is cut into square map cells and how those cells are searched and stored.
 * PlaceCentres reads the centre points of a place from the catalogue, FirstCells lays four cells
 * around a centre, and Split quarters a cell until a side or depth limit is reached. ZoomFor and
 * SearchAddress turn a cell into a map address, and IsFull decides whether a result list is long
 * enough to call for a split. KeywordCellStore keeps the cells and their results under a task id,
 * so the last test needs the key and the database set up first.
 */
#include "config/DataPaths.h"
#include "mapsearch/AreaCells.h"
#include "storage/CatalogueBuilder.h"
#include "storage/DatabaseKey.h"
#include "storage/KeywordCellStore.h"
#include "storage/LeadStore.h"
#include "storage/PlaceCentres.h"
#include "TestSupport.h"

#include <cmath>
#include <QTemporaryDir>
#include <QTest>

using namespace AreaCells;

namespace {

// Catalogues are built and read back with this one key; the two must agree.
const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// Two countries: one with states and cities that have centres, one whose only centre is its own.
CatalogueBuilder::Source placesSource()
{
    // The gaps in the data are deliberate. City 103 and state 20 have empty coordinates, meaning
    // no centre, so Bare has to fall back on its own centre and Islet on the country's.
    CatalogueBuilder::Source s;
    s.countriesGz = TestSupport::gzip("countryID,name,Short3Name\n1,Aland,ALA\n2,Islet,ISL\n");
    s.statesGz = TestSupport::gzip("stateID,countryID,name\n10,1,North\n11,1,South\n12,1,Bare\n20,2,Rock\n");
    s.citiesGz = TestSupport::gzip(
        "cityID,stateID,name\n100,10,Nordby\n101,10,Sundby\n102,11,Kralby\n103,12,Nowhere\n");
    s.countryPlacesGz =
        TestSupport::gzip("countryID,iso2,phonecode,latitude,longitude\n1,ax,358,60.1,19.9\n2,IS,1,10,20\n");
    s.statePlacesGz =
        TestSupport::gzip("stateID,latitude,longitude\n10,60.3,20.1\n11,59.9,19.8\n12,60.0,19.0\n20,,\n");
    s.cityPlacesGz = TestSupport::gzip(
        "cityID,latitude,longitude\n100,60.31,20.11\n101,60.32,20.12\n102,59.91,19.81\n103,,\n");
    return s;
}

// The tolerance is absolute and inclusive, in the unit of the values compared, so the default
// suits both degrees and kilometres here.
bool near(double a, double b, double tolerance = 1e-6)
{
    return std::abs(a - b) <= tolerance;
}

} // namespace

class tst_AreaCells : public QObject
{
    Q_OBJECT

private slots:
    void firstCellsAndSplitsTileTheSquare()
    {
        Options o;
        o.citySideKm = 10;
        o.minSideKm = 0.5;
        o.maxDepth = 6;
        const GeoPoint centre{48.85, 2.35};
        const QList<Cell> first = FirstCells(PlaceKind::City, {centre}, o);
        QCOMPARE(first.size(), 4);
        for (const Cell& c : first) {
            QCOMPARE(c.depth, 0);
            // A square of 10 km is cut into four of 5 km. Their centres lie 2.5 km off in each
            // direction, about 3.54 km along the diagonal; the 0.05 km allowed below covers the
            // conversion to and from degrees.
            QVERIFY(near(c.sideKm, 5));
            // Each quarter's centre is a quarter of the side away in both directions.
            QVERIFY(std::abs(DistanceKm(c.centre, centre) - std::sqrt(2.0) * 2.5) < 0.05);
        }
        // The quarters' centres are symmetric about the city's.
        double lat = 0, lng = 0;
        for (const Cell& c : first) {
            lat += c.centre.latitude / 4;
            lng += c.centre.longitude / 4;
        }
        // The average of the four centres must fall back on the city's, which would fail if a
        // quarter were shifted or laid twice.
        QVERIFY(near(lat, centre.latitude) && near(lng, centre.longitude));

        // Halving the side from 5 to 2.5 km halves the width that must be visible, and since one
        // zoom step halves the visible width, the zoom rises by exactly one.
        const QList<Cell> second = Split(first.first(), o);
        QCOMPARE(second.size(), 4);
        QCOMPARE(second.first().depth, 1);
        QVERIFY(near(second.first().sideKm, 2.5));
        // A quarter of the cell is one zoom step closer.
        QCOMPARE(ZoomFor(second.first(), 800), ZoomFor(first.first(), 800) + 1);
    }

    void splittingStopsAtTheMinimumSideAndTheDepthLimit()
    {
        Options o;
        o.minSideKm = 0.5;
        o.maxDepth = 3;
        // The minimum is inclusive and applies to the side of the new cells, not of the cell being
        // split.
        QCOMPARE(Split(Cell{{0, 0}, 1.0, 0}, o).size(), 4); // quarters of 0.5 km are allowed
        QCOMPARE(Split(Cell{{0, 0}, 0.9, 0}, o).size(), 0); // 0.45 km would be below the minimum
        QCOMPARE(Split(Cell{{0, 0}, 100, 2}, o).size(), 4); // depth 3 is the last
        QCOMPARE(Split(Cell{{0, 0}, 100, 3}, o).size(), 0);
        // Recursion from a 10 km city ends: count every cell a city of permanently full lists makes.
        Options deep;
        deep.citySideKm = 10;
        deep.minSideKm = 0.5;
        deep.maxDepth = 10;
        // The open list works as a stack: the last cell is taken, counted and replaced by its
        // quarters. The loop ends because Split() returns nothing at the limit. The total is 340
        // cells, and the deepest have depth 3, so here the minimum side stops the splitting, not
        // the depth limit of 10.
        QList<Cell> open = FirstCells(PlaceKind::City, {{10, 10}}, deep);
        int searched = 0;
        while (!open.isEmpty()) {
            const Cell c = open.takeLast();
            ++searched;
            open += Split(c, deep);
        }
        // 5 km -> 2.5 -> 1.25 -> 0.625, then 0.3125 is too small: 4 + 16 + 64 + 256 cells.
        QCOMPARE(searched, 4 + 16 + 64 + 256);
    }

    void zoomShowsTheWholeCell_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("sideKm");
        QTest::addColumn<int>("pixels");
        QTest::newRow("equator 5 km") << 0.0 << 5.0 << 800;
        QTest::newRow("north 5 km") << 60.0 << 5.0 << 800;
        QTest::newRow("tiny cell") << 40.0 << 0.05 << 800;
        QTest::newRow("state-size cell") << 30.0 << 40.0 << 600;
        // Forces the lower bound: even at zoom 3 the view spans about 15,654 km, less than the
        // 40,000 km asked for.
        QTest::newRow("whole world") << 0.0 << 40000.0 << 800;
    }

    void zoomShowsTheWholeCell()
    {
        QFETCH(double, latitude);
        QFETCH(double, sideKm);
        QFETCH(int, pixels);
        const int zoom = ZoomFor(Cell{{latitude, 0}, sideKm, 0}, pixels);
        QVERIFY(zoom >= 3 && zoom <= 21);
        // Visible width in km: it halves with each zoom step and shrinks with the cosine of the
        // latitude. For 5 km at the equator and 800 pixels, zoom 14 shows about 7.64 km and zoom
        // 15 about 3.82 km, so 14 is right. At 60 degrees north the widths are half as large,
        // which makes it 13.
        const auto seenKm = [&](int z) {
            return 156543.03392 * std::cos(latitude * M_PI / 180) / std::pow(2.0, z) * pixels / 1000;
        };
        // Together the two checks ask for the closest zoom that still shows the cell. Each is
        // skipped at the bound where the zoom is clamped, because there it need not hold.
        if (zoom > 3)
            QVERIFY2(seenKm(zoom) >= sideKm, "the cell does not fit the view");
        if (zoom < 21)
            QVERIFY2(seenKm(zoom + 1) < sideKm, "a closer zoom would still show the whole cell");
    }

    void searchAddressHasTheViewportForm()
    {
        const Cell c{{30.2672, -97.7431}, 5, 0};
        // The query goes in already encoded, with plus signs for blanks. The coordinates are
        // written with seven decimals, latitude first, followed by the zoom from ZoomFor().
        const QString a = SearchAddress(QStringLiteral("http://127.0.0.1:1/maps/search/"),
                                        QStringLiteral("cafe+in+Austin"), c, 800);
        QCOMPARE(a,
                 QStringLiteral("http://127.0.0.1:1/maps/search/cafe+in+Austin/@30.2672000,-97.7431000,%1z")
                     .arg(ZoomFor(c, 800)));
    }

    void fullnessFollowsTheThreshold()
    {
        Options o;
        o.fullThreshold = 100;
        // The threshold itself counts as full: 99 is not, 100 is.
        QVERIFY(!IsFull(99, o));
        QVERIFY(IsFull(100, o));
        QVERIFY(IsFull(120, o));
        o.fullThreshold = 0; // no threshold: never split
        QVERIFY(!IsFull(500, o));
    }

    void centresComeFromTheCatalogue()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Country.db"));
        QString error;
        QVERIFY2(CatalogueBuilder::Build(placesSource(), path, kKey, &error), qPrintable(error));

        // The most specific name given decides the kind: a city name makes it a city, else a state
        // name a state, else a country.
        auto city = PlaceCentres::ForPlace(path, kKey, "Aland", "North", "Sundby", &error);
        QCOMPARE(city.kind, PlaceKind::City);
        QCOMPARE(city.points.size(), 1);
        QVERIFY(near(city.points[0].latitude, 60.32) && near(city.points[0].longitude, 20.12));
        // A city named without its state is still found in its country.
        QCOMPARE(PlaceCentres::ForPlace(path, kKey, "Aland", "", "Kralby").points.size(), 1);

        // A larger place is covered by the centres of the places one level down, and its own
        // centre is used only when none of those has one.
        auto state = PlaceCentres::ForPlace(path, kKey, "Aland", "North", "", &error);
        QCOMPARE(state.kind, PlaceKind::State);
        QCOMPARE(state.points.size(), 2); // its two cities
        auto bare = PlaceCentres::ForPlace(path, kKey, "Aland", "Bare", "");
        QCOMPARE(bare.points.size(), 1); // no city has a centre: the state's own
        QVERIFY(near(bare.points[0].longitude, 19.0));

        auto country = PlaceCentres::ForPlace(path, kKey, "Aland", "", "");
        QCOMPARE(country.kind, PlaceKind::Country);
        // Bare counts here although its city has no centre, since for a country the states' own
        // centres are taken.
        QCOMPARE(country.points.size(), 3); // its states
        auto islet = PlaceCentres::ForPlace(path, kKey, "Islet", "", "");
        QCOMPARE(islet.points.size(), 1); // its one state has no centre: the country's own
        QVERIFY(near(islet.points[0].latitude, 10));

        // An unknown name gives no points; it does not fall back on the state or country around
        // it.
        QVERIFY(PlaceCentres::ForPlace(path, kKey, "Aland", "North", "Atlantis").points.isEmpty());
        QVERIFY(PlaceCentres::ForPlace(path, kKey, "Nowhere", "", "").points.isEmpty());
        // A name is a bound value, never SQL.
        QVERIFY(PlaceCentres::ForPlace(path, kKey, "Aland' OR '1'='1", "", "").points.isEmpty());
        // A path without a catalogue also gives no points, but fills in the error, which lets a
        // caller tell it from an unknown name.
        QVERIFY(PlaceCentres::ForPlace(path + "x", kKey, "Aland", "", "", &error).points.isEmpty());
        QVERIFY(!error.isEmpty());
    }

    void catalogueRefusesBadCentresAndKeepsOldStamps()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Country.db"));
        CatalogueBuilder::Source bad = placesSource();
        // A latitude of 91.5 lies beyond the pole. One such row must fail the whole build, and the
        // error has to name the list it came from.
        bad.cityPlacesGz = TestSupport::gzip("cityID,latitude,longitude\n100,91.5,20\n");
        QString error;
        QVERIFY(!CatalogueBuilder::Build(bad, path, kKey, &error));
        QVERIFY2(error.contains(QStringLiteral("city places")), qPrintable(error));

        // Without centres the stamp is that of the names alone, as older versions wrote it, and a
        // catalogue with centres has another stamp, so an old file is rebuilt once.
        CatalogueBuilder::Source names = placesSource();
        names.countryPlacesGz.clear();
        names.statePlacesGz.clear();
        names.cityPlacesGz.clear();
        QVERIFY(names.Stamp() != placesSource().Stamp());
        QVERIFY(CatalogueBuilder::Build(names, path, kKey, &error));
        QVERIFY(PlaceCentres::ForPlace(path, kKey, "Aland", "North", "Nordby").points.isEmpty());
        // The file exists and is readable, but its stamp differs from that of the source, so it
        // must be built again. Nordby had no centre before this call and has one after it.
        QCOMPARE(CatalogueBuilder::EnsureCatalogue(placesSource(), path, kKey, &error),
                 CatalogueBuilder::Outcome::Built);
        QCOMPARE(PlaceCentres::ForPlace(path, kKey, "Aland", "North", "Nordby").points.size(), 1);
    }

    void deliveredCatalogueHasCentresForItsPlaces()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Country.db"));
        QString error;
        QVERIFY2(CatalogueBuilder::Build(CatalogueBuilder::Delivered(), path, kKey, &error),
                 qPrintable(error));
        const auto city =
            PlaceCentres::ForPlace(path, kKey, "Andorra", "Andorra la Vella", "Andorra la Vella");
        QCOMPARE(city.points.size(), 1);
        QVERIFY(std::abs(city.points[0].latitude - 42.5) < 0.1);
        // More than 10 points can't come from the fallback on the country's own centre, so France
        // must have states with centres.
        QVERIFY(PlaceCentres::ForPlace(path, kKey, "France", "", "").points.size() > 10);
    }

    void cellsAreKeptWithTheirTask()
    {
        // The folder object must live until the end of the test, as the database lies in that
        // folder. The key is loaded before the database is opened.
        auto dir = TestSupport::useTemporaryDataFolder();
        QVERIFY(DatabaseKey::EnsureLoaded());
        QVERIFY(LeadStore::InitializeDatabase().ok);
        Options o;
        const QList<Cell> first = FirstCells(PlaceKind::City, {{1, 2}}, o);
        QVERIFY(KeywordCellStore::AddCells(7, first).ok);
        // Task 8 gets the quarters of a cell of task 7, so that both have four cells and a mix-up
        // between tasks would show in the counts.
        QVERIFY(KeywordCellStore::AddCells(8, Split(first[0], o)).ok);
        auto cells = KeywordCellStore::CellsOf(7);
        QVERIFY(cells.ok());
        QCOMPARE(cells.rows.size(), 4);
        // Cells come back in the order they were added, which is why the third row can be compared
        // with the third cell.
        QVERIFY(near(cells.rows[2].cell.centre.latitude, first[2].centre.latitude));
        QVERIFY(near(cells.rows[2].cell.sideKm, first[2].sideKm));
        QCOMPARE(cells.rows[2].status, TaskStatus::Pending);

        QVERIFY(KeywordCellStore::SetCellResult(cells.rows[0].id, TaskStatus::Done, 120, 37).ok);
        QVERIFY(KeywordCellStore::SetCellResult(cells.rows[1].id, TaskStatus::Failed, 0, 0).ok);
        cells = KeywordCellStore::CellsOf(7);
        QCOMPARE(cells.rows[0].status, TaskStatus::Done);
        QCOMPARE(cells.rows[0].found, 120);
        QCOMPARE(cells.rows[0].newCount, 37);
        QCOMPARE(cells.rows[1].status, TaskStatus::Failed);
        // A failed cell counts as done as well, since its search is over: one Done and one Failed
        // make 2 of 4. Without ids the count covers all tasks, 4 + 4 = 8.
        QCOMPARE(KeywordCellStore::CountCells({7}).rows.done, 2);
        QCOMPARE(KeywordCellStore::CountCells({7}).rows.total, 4);
        QCOMPARE(KeywordCellStore::CountCells().rows.total, 8);

        QVERIFY(KeywordCellStore::DeleteCellsOf({7}).ok);
        QVERIFY(KeywordCellStore::CellsOf(7).rows.isEmpty());
        // Deleting the cells of one task must leave those of another alone.
        QCOMPARE(KeywordCellStore::CellsOf(8).rows.size(), 4);
        // Resetting or deleting a task forgets its cells, so a new search starts over.
        QVERIFY(KeywordCellStore::AddCells(9, first).ok);
        QVERIFY(LeadStore::ResetKeywordTasks({8}).ok);
        QVERIFY(KeywordCellStore::CellsOf(8).rows.isEmpty());
        QVERIFY(LeadStore::DeleteKeywordTasks({9}).ok);
        QVERIFY(KeywordCellStore::CellsOf(9).rows.isEmpty());
        QVERIFY(!KeywordCellStore::SetCellResult(1, TaskStatus::Unknown, 0, 0).ok);

        // A task read back carries its cells' counts, for the keyword window.
        QVERIFY(LeadStore::AddKeywordTasks({TestSupport::pendingTask("cafe", "Austin")}).ok);
        // The store assigns the task's id, so it is read back before cells can be added under it.
        const int taskId = LeadStore::SearchKeywordTaskRows().constFirst()->Id();
        QVERIFY(KeywordCellStore::AddCells(taskId, first).ok);
        QVERIFY(KeywordCellStore::SetCellResult(KeywordCellStore::CellsOf(taskId).rows[0].id,
                                                TaskStatus::Done, 5, 5)
                    .ok);
        // The task is read again because the counts are taken from its cells at reading time: one
        // of four has a result by now.
        const KeywordTaskPtr task = LeadStore::SearchKeywordTaskRows().constFirst();
        QCOMPARE(task->CellsDone(), 1);
        QCOMPARE(task->CellsTotal(), 4);
    }
};

// No GUI is needed, so a QCoreApplication is enough; the moc include must follow because the test
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_AreaCells)
#include "tst_AreaCells.moc"
