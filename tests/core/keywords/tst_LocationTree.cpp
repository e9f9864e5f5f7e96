/*
 * Tests a lazily filled, tickable tree of countries, states and cities, and the builder that turns
 * its ticked places and a list of keywords into tasks. The delivered catalogue is built and loaded
 * once for the run; the caches from that load are shared, while a fresh tree is made from them
 * before each test. Typical control flow is to find or search a node, fill its country, set check
 * states through setData, and then read the result back from Checked(), which also feeds
 * KeywordTaskBuilder::Build. Tests of sorting and of search paths use small hand-made caches,
 * where the expected order and ids can be read off the data.
 */
#include "config/DataPaths.h"
#include "keywords/KeywordTaskBuilder.h"
#include "keywords/LocationTreeModel.h"
#include "storage/CatalogueBuilder.h"
#include "storage/LocationCatalogue.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// The catalogue file is built and then loaded with this same key, so both calls in initTestCase
// must keep using one constant.
const QString kKey = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90");

// Reads the top level alone, with paths and real matches mixed; use matchedCountries where the
// difference matters.
QStringList countryNames(const LocationTreeModel& m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, 0).data().toString();
    return out;
}

// The countries a search matched by their own name or code, not those shown as paths to a match.
QStringList matchedCountries(const LocationTreeModel& m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        if (!m.isPath(m.index(r, 0)))
            out << m.index(r, 0).data().toString();
    return out;
}

// Returns the rows filled so far. A country that was not opened has a row count of 0 and gives an
// empty list, even if it has states.
QStringList childNames(const QAbstractItemModel& m, const QModelIndex& parent)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(parent); ++r)
        out << m.index(r, 0, parent).data().toString();
    return out;
}

// Gives the first row with exactly this text, or an invalid index if there is none. Qt reads an
// invalid parent as the root, so passing such a result on would list the countries instead of
// failing by itself.
QModelIndex childNamed(const QAbstractItemModel& m, const QModelIndex& parent, const QString& name)
{
    for (int r = 0; r < m.rowCount(parent); ++r)
        if (m.index(r, 0, parent).data().toString() == name)
            return m.index(r, 0, parent);
    return {};
}

// Two countries: Atlantis (states North and South, in that catalogue order reversed) and Borduria.
LocationCatalogue::CachesPtr smallCatalogue()
{
    auto c = std::make_shared<LocationCatalogue::Caches>();
    c->countriesCache = {{1, QStringLiteral("Atlantis"), {}, QStringLiteral("ATL")},
                         {2, QStringLiteral("Borduria"), {}, QStringLiteral("BOR")}};
    // States are listed against their alphabetical order, so a tree that merely kept the catalogue
    // order would give South before North and fail. The cities of Oakton's and Zeta's states serve
    // the same purpose: Zeta comes before Alpha here and after it in the tree.
    c->statesCache[1] = {{11, QStringLiteral("South")}, {12, QStringLiteral("North")}};
    c->statesCache[2] = {{21, QStringLiteral("Springland")}, {22, QStringLiteral("Coast")}};
    c->citiesCache[11] = {{111, QStringLiteral("Springfield Lake")}, {112, QStringLiteral("Dunmore")}};
    c->citiesCache[12] = {{121, QStringLiteral("Oakton")}, {122, QStringLiteral("Springfield")}};
    c->citiesCache[21] = {{211, QStringLiteral("Zeta")}, {212, QStringLiteral("Alpha")}};
    c->citiesCache[22] = {{221, QStringLiteral("Port")}};
    // Has to come last, once the lists are complete, since the indexes are built from what the
    // caches hold at this moment.
    LocationCatalogue::BuildIndexes(c.get());
    return c;
}

// Reduces places to kind and id, which QCOMPARE can compare as a plain list. The order is kept, so
// the comparisons also check the order in which Checked() walks the tree.
QList<std::pair<LocationTreeModel::Kind, int>> placesOf(const QList<LocationTreeModel::Place>& places)
{
    QList<std::pair<LocationTreeModel::Kind, int>> out;
    for (const auto& p : places)
        out.append({p.kind, p.id});
    return out;
}

// An index without a check state yields an empty QVariant, which toInt() turns into 0, the value
// of Qt::Unchecked. A comparison with Unchecked therefore can't tell an unticked node from one
// that has no data.
Qt::CheckState checkOf(const QModelIndex& i)
{
    return static_cast<Qt::CheckState>(i.data(Qt::CheckStateRole).toInt());
}

// Walks depth first through the filled nodes below parent and adds them to count; the parent
// itself is not counted. The caller must start count at 0, and it is a full total only when the
// result is true, because the walk stops at the first node with another state. Callers check the
// count too, as an unfilled parent has no rows and would pass trivially.
bool wholeSubtree(const QAbstractItemModel& m, const QModelIndex& parent, Qt::CheckState s, int* count)
{
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        ++*count;
        if (checkOf(i) != s || !wholeSubtree(m, i, s, count))
            return false;
    }
    return true;
}

} // namespace

class tst_LocationTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The returned folder object is kept in a member because a QTemporaryDir deletes its
        // folder when destroyed, and the catalogue is written below and loaded from there.
        m_dir = TestSupport::useTemporaryDataFolder();
        QString error;
        QVERIFY(CatalogueBuilder::EnsureCatalogue(CatalogueBuilder::Delivered(),
                                                  DataPaths::catalogueDatabase(), kKey,
                                                  &error) != CatalogueBuilder::Outcome::Failed);
        // An empty return value means the load succeeded. Only after that are the caches fetched
        // through Current().
        QVERIFY2(LocationCatalogue::LoadAllLocationData(DataPaths::catalogueDatabase(), kKey).isEmpty(),
                 "load");
        m_caches = LocationCatalogue::Current();
    }

    // Qt Test calls this before each test function and again before each data row, so ticks, fills
    // and searches do not leak from one test into the next. The caches are shared instead of
    // loaded again, which means tests must not alter them.
    void init()
    {
        m_model = std::make_unique<LocationTreeModel>();
        m_model->InitLocationTree(m_caches);
    }

    // Qt's own model checker over a few filled countries, while ticks change. (It fills every
    // node it walks, so it runs on a filtered tree.)
    void modelPassesQtChecks()
    {
        // States and cities named like the text show as paths.
        m_model->RefreshCountryTree(QStringLiteral("ger"));
        // Guards against a vacuous run: with an empty tree the checker below would have nothing to
        // walk.
        QVERIFY(m_model->rowCount() >= 2);
        QAbstractItemModelTester tester(m_model.get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex first = m_model->index(0, 0);
        // Ticking the whole country and then unticking its first child sends changes both down and
        // up the tree while the checker is listening to the model's signals.
        m_model->setData(first, Qt::Checked, Qt::CheckStateRole);
        m_model->setData(m_model->index(0, 0, first), Qt::Unchecked, Qt::CheckStateRole);
        QVERIFY(m_model->isLoaded(first));
    }

    void firstFillHoldsOneNodePerCountry()
    {
        // The top level is filled at once, whereas states wait. hasChildren() must already be true
        // for a country with states, or a view would offer no expander and never ask for them;
        // rowCount() stays 0 and canFetchMore() stays true until the fill.
        QCOMPARE(m_model->rowCount(), 250);
        const QModelIndex vat = m_model->findCountry(QStringLiteral("VAT"));
        QVERIFY(vat.isValid());
        QVERIFY(!m_model->hasChildren(vat)); // no states: no expander
        const QModelIndex deu = m_model->findCountry(QStringLiteral("DEU"));
        QCOMPARE(deu.data().toString(), QStringLiteral("Germany --DEU"));
        QVERIFY(m_model->hasChildren(deu));
        QCOMPARE(m_model->rowCount(deu), 0); // states only on opening
        QVERIFY(m_model->canFetchMore(deu));
    }

    void searchMatchesNameAndCodeCaseBlind_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mustShow");
        QTest::addColumn<int>("atMost");
        QTest::newRow("code lower") << "deu"
                                    << "Germany --DEU" << 1;
        QTest::newRow("code upper") << "DEU"
                                    << "Germany --DEU" << 1;
        QTest::newRow("code with blanks") << "  dEu "
                                          << "Germany --DEU" << 1;
        QTest::newRow("name part") << "GERM"
                                   << "Germany --DEU" << 1;
        // Two letters match many names and codes, so 250, the number of all countries, sets no
        // real limit here; the row just requires that the United States is among the matches.
        QTest::newRow("two letters") << "us"
                                     << "United States --USA" << 250;
        QTest::newRow("non-ASCII name") << QStringLiteral("curaç") << QStringLiteral("Curaçao --CUW") << 1;
        QTest::newRow("blank shows all") << "   "
                                         << "Germany --DEU" << 250;
    }

    void searchMatchesNameAndCodeCaseBlind()
    {
        QFETCH(QString, text);
        QFETCH(QString, mustShow);
        QFETCH(int, atMost);
        m_model->RefreshCountryTree(text);
        // Paths are left out of the count. Otherwise a state or city containing the text would
        // bring in its country as well and break the limit of 1.
        const QStringList shown = matchedCountries(*m_model);
        QVERIFY2(shown.contains(mustShow), qPrintable(shown.join(", ")));
        QVERIFY(shown.size() <= atMost);
        if (text.trimmed().isEmpty())
            QCOMPARE(shown.size(), 250);
        // Catalogue order is kept.
        QStringList sorted = shown;
        // Sorting a copy by catalogue position and comparing it with the list as shown proves the
        // order without naming the countries. A text that is not in the catalogue has position -1
        // and would move to the front.
        std::stable_sort(sorted.begin(), sorted.end(), [this](const QString& a, const QString& b) {
            return indexInCatalogue(a) < indexInCatalogue(b);
        });
        QCOMPARE(shown, sorted);
    }

    // States and cities come in the order of the user's language: a Chinese collation orders
    // Chinese names by their reading, an English one by code point; digits count as numbers.
    void statesAndCitiesSortInTheLanguagesCollation_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("cities");
        const QStringList latin = {QStringLiteral("Äland"), QStringLiteral("alpha"), QStringLiteral("Beta"),
                                   QStringLiteral("District 9"), QStringLiteral("District 10")};
        // The cities are the same in both rows, so accents, letter case and numbers must sort
        // alike under either locale; the states are what differs.
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates)
                                 << QStringList{"Central", "east", "Östra"} << latin;
        QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China)
                                 << QStringList{QStringLiteral("北京"), QStringLiteral("广东"),
                                                QStringLiteral("上海")}
                                 << latin;
    }

    void statesAndCitiesSortInTheLanguagesCollation()
    {
        QFETCH(QLocale, locale);
        QFETCH(QStringList, states);
        QFETCH(QStringList, cities);
        // Ids follow the expected order while the lists are filled backwards. In the English row
        // Östra (12) is appended first, then east (11), then Central (10). The cities hang on id
        // 10, so they are found under the first state row only if the states were sorted
        // correctly.
        auto c = std::make_shared<LocationCatalogue::Caches>();
        c->countriesCache = {{1, QStringLiteral("Atlantis"), {}, QStringLiteral("ATL")}};
        // Catalogue order is the reverse of the expected order.
        for (qsizetype i = states.size() - 1; i >= 0; --i)
            c->statesCache[1].append({static_cast<int>(10 + i), states.at(i)});
        for (qsizetype i = cities.size() - 1; i >= 0; --i)
            c->citiesCache[10].append({static_cast<int>(100 + i), cities.at(i)});
        LocationCatalogue::BuildIndexes(c.get());

        LocationTreeModel model;
        // The locale is set before the tree is filled, so the nodes are sorted by it from the
        // start.
        model.setSortLocale(locale);
        model.InitLocationTree(c);
        const QModelIndex atlantis = model.index(0, 0);
        model.fetchMore(atlantis);
        QCOMPARE(childNames(model, atlantis), states);
        QCOMPARE(childNames(model, model.index(0, 0, atlantis)), cities);
        // The same through a search, which builds the nodes its own way.
        model.RefreshCountryTree(QStringLiteral("District"));
        // The text matches the two District cities and neither the states nor the country, so the
        // first row at both upper levels is a path. Compared as plain text, 10 would come before
        // 9, because 1 sorts before 9.
        QCOMPARE(childNames(model, model.index(0, 0, model.index(0, 0))),
                 QStringList({QStringLiteral("District 9"), QStringLiteral("District 10")}));
    }

    // The search box finds states and cities as well as countries, under paths to them. A path
    // stands only for what it shows: ticking it never ticks the whole country or state.
    void searchFindsStatesAndCitiesUnderPaths()
    {
        LocationTreeModel model;
        model.InitLocationTree(smallCatalogue());
        using Kind = LocationTreeModel::Kind;

        // Blanks around the text and its case are ignored. It matches the cities Springfield and
        // Springfield Lake and the state Springland; Coast, Oakton and Dunmore stay hidden.
        model.RefreshCountryTree(QStringLiteral("  SPRING "));
        QCOMPARE(countryNames(model), QStringList({"Atlantis --ATL", "Borduria --BOR"}));
        const QModelIndex atlantis = model.index(0, 0);
        const QModelIndex borduria = model.index(1, 0);
        QVERIFY(model.isPath(atlantis) && model.isPath(borduria));
        QCOMPARE(childNames(model, atlantis), QStringList({"North", "South"}));
        const QModelIndex north = childNamed(model, atlantis, "North");
        QVERIFY(model.isPath(north));
        QCOMPARE(childNames(model, north), QStringList({"Springfield"}));
        QCOMPARE(childNames(model, childNamed(model, atlantis, "South")), QStringList({"Springfield Lake"}));
        // A state found by its own name shows whole, with all its cities.
        const QModelIndex springland = childNamed(model, borduria, "Springland");
        QCOMPARE(childNames(model, borduria), QStringList({"Springland"}));
        QVERIFY(!model.isPath(springland));
        QCOMPARE(childNames(model, springland), QStringList({"Alpha", "Zeta"}));

        // The found city alone; its state and country are only partly ticked.
        model.setData(model.index(0, 0, north), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(placesOf(model.Checked()), (QList<std::pair<Kind, int>>{{Kind::City, 122}}));
        QCOMPARE(checkOf(north), Qt::PartiallyChecked);
        QCOMPARE(checkOf(atlantis), Qt::PartiallyChecked);
        // Ticking the path country ticks the found cities, not the country.
        model.setData(atlantis, Qt::Checked, Qt::CheckStateRole);
        // The places follow the sorted tree, not the ids: North with city 122 comes before South
        // with city 111.
        QCOMPARE(placesOf(model.Checked()),
                 (QList<std::pair<Kind, int>>{{Kind::City, 122}, {Kind::City, 111}}));
        QCOMPARE(checkOf(atlantis), Qt::PartiallyChecked);
        model.setData(atlantis, Qt::Unchecked, Qt::CheckStateRole);
        QVERIFY(model.Checked().isEmpty());
        // A whole state under a path country: the state and its cities, never the country.
        model.setData(springland, Qt::Checked, Qt::CheckStateRole);
        // A ticked state is listed ahead of its cities, which follow in sorted order: Alpha (212),
        // then Zeta (211).
        QCOMPARE(placesOf(model.Checked()),
                 (QList<std::pair<Kind, int>>{{Kind::State, 21}, {Kind::City, 212}, {Kind::City, 211}}));
        QCOMPARE(checkOf(borduria), Qt::PartiallyChecked);
        // The country itself is not among the places, so the builder has to find Borduria from the
        // state and city ids through the caches.
        const auto built = KeywordTaskBuilder::Build({QStringLiteral("cafe")}, model.Checked(),
                                                     *model.caches(), {}, QStringLiteral("t"));
        for (const auto& t : built.tasks)
            QCOMPARE(t->Country(), QStringLiteral("Borduria"));

        // A country found by its name is whole and filled on opening; one letter finds countries only.
        model.RefreshCountryTree(QStringLiteral("bord"));
        QCOMPARE(countryNames(model), QStringList({"Borduria --BOR"}));
        QVERIFY(!model.isPath(model.index(0, 0)));
        QVERIFY(model.canFetchMore(model.index(0, 0)));
        // Springland contains this letter too, so if states were searched for a single letter,
        // Borduria would show up as a path to it.
        model.RefreshCountryTree(QStringLiteral("n"));
        QCOMPARE(countryNames(model), QStringList({"Atlantis --ATL"}));
        model.RefreshCountryTree(QStringLiteral("nowhere"));
        QCOMPARE(model.rowCount(), 0);
    }

    void searchForNothingShowsNothing()
    {
        m_model->RefreshCountryTree(QStringLiteral("zzzz"));
        QCOMPARE(m_model->rowCount(), 0);
        QVERIFY(m_model->Checked().isEmpty());
    }

    void tickedCountryPassesItsTickOnOpening()
    {
        // The tick is set while the country has no child rows. Filling must then hand it down, or
        // a country would change from ticked to partly ticked merely by being expanded.
        const QModelIndex deu = m_model->findCountry(QStringLiteral("DEU"));
        QVERIFY(m_model->setData(deu, Qt::Checked, Qt::CheckStateRole));
        m_model->fetchMore(deu); // what the view does on expanding
        QCOMPARE(m_model->rowCount(deu), 16);
        int nodes = 0;
        QVERIFY(wholeSubtree(*m_model, deu, Qt::Checked, &nodes));
        // 16 states and 7104 cities make 7120 nodes. CheckedCount() also includes the country,
        // which gives 7121.
        QCOMPARE(nodes, 16 + 7104);
        QCOMPARE(m_model->CheckedCount(), 1 + 16 + 7104);

        // Opening again adds nothing.
        QVERIFY(!m_model->EnsureCountryLoaded(deu));
        m_model->fetchMore(deu);
        QCOMPARE(m_model->rowCount(deu), 16);
        QCOMPARE(m_model->CheckedCount(), 1 + 16 + 7104);
    }

    void untickedCountryOpensUnticked()
    {
        const QModelIndex aut = m_model->findCountry(QStringLiteral("AUT"));
        QVERIFY(m_model->EnsureCountryLoaded(aut));
        int nodes = 0;
        QVERIFY(wholeSubtree(*m_model, aut, Qt::Unchecked, &nodes));
        // More than 9 nodes shows that the cities were filled as well as the states, so the check
        // above covered both levels.
        QVERIFY(nodes > 9);
        QVERIFY(m_model->Checked().isEmpty());
    }

    // Ticking a country and unticking one state keeps the other states and their cities, drops that
    // state with its cities and the country-wide place.
    void untickingOneStateOfATickedCountry()
    {
        const QModelIndex deu = m_model->findCountry(QStringLiteral("DEU"));
        m_model->setData(deu, Qt::Checked, Qt::CheckStateRole);
        m_model->EnsureCountryLoaded(deu);
        const QModelIndex state = m_model->index(0, 0, deu);
        // The number of cities is known right after the country was filled, since one fill brings
        // in both states and cities; the states need no fetch of their own.
        const int citiesOfState = m_model->rowCount(state);
        QVERIFY(citiesOfState > 0);
        // Created after the country was ticked and filled, so that it counts just the signals
        // caused by unticking the state.
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        m_model->setData(state, Qt::Unchecked, Qt::CheckStateRole);
        QVERIFY(changed.count() >= 2); // the state's cities and the country at least
        QCOMPARE(checkOf(deu), Qt::PartiallyChecked);
        int nodes = 0;
        QVERIFY(wholeSubtree(*m_model, state, Qt::Unchecked, &nodes));
        const auto checked = m_model->Checked();
        // 15 states remain, along with all 7104 cities except those of the unticked state. The
        // country drops out because a partly ticked node is not a place.
        QCOMPARE(checked.size(), 15 + 7104 - citiesOfState);
        for (const auto& p : checked) {
            QVERIFY(p.kind != LocationTreeModel::Kind::Country);
            QVERIFY(!(p.kind == LocationTreeModel::Kind::State && p.id == m_model->idOf(state)));
        }

        // Ticking that state again makes the country whole again.
        m_model->setData(state, Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(checkOf(deu), Qt::Checked);
        // Unticking one city leaves its state and country partly ticked.
        const QModelIndex city = m_model->index(0, 0, state);
        m_model->setData(city, Qt::Unchecked, Qt::CheckStateRole);
        QCOMPARE(checkOf(state), Qt::PartiallyChecked);
        QCOMPARE(checkOf(deu), Qt::PartiallyChecked);
        // One city is missing from the 7104, and both its state and its country are now partly
        // ticked, which leaves 15 states and no country in the count.
        QCOMPARE(m_model->CheckedCount(), 15 + 7104 - 1);
        // Clicking a partly ticked node ticks it whole.
        m_model->setData(deu, Qt::PartiallyChecked, Qt::CheckStateRole);
        QCOMPARE(m_model->CheckedCount(), 1 + 16 + 7104);
    }

    void tickingEveryChildTicksTheParent()
    {
        const QModelIndex lie = m_model->findCountry(QStringLiteral("LIE"));
        m_model->EnsureCountryLoaded(lie);
        // With a single state, the country would be ticked as soon as that state was, and the
        // partly ticked stage could not be seen.
        QVERIFY(m_model->rowCount(lie) > 1);
        for (int s = 0; s < m_model->rowCount(lie); ++s) {
            const QModelIndex state = m_model->index(s, 0, lie);
            // A state without cities is a leaf and has to be ticked directly; no child could do it
            // for the state.
            if (m_model->rowCount(state) == 0) {
                m_model->setData(state, Qt::Checked, Qt::CheckStateRole);
                continue;
            }
            for (int r = 0; r < m_model->rowCount(state); ++r) {
                m_model->setData(m_model->index(r, 0, state), Qt::Checked, Qt::CheckStateRole);
                const bool last = r == m_model->rowCount(state) - 1;
                // The parent turns from partly ticked to ticked exactly at the last child. Nothing
                // here ticks a state with cities or the country directly, so their states come
                // from their children alone.
                QCOMPARE(checkOf(state), last ? Qt::Checked : Qt::PartiallyChecked);
            }
            const bool lastState = s == m_model->rowCount(lie) - 1;
            QCOMPARE(checkOf(lie), lastState ? Qt::Checked : Qt::PartiallyChecked);
        }
        // A parent is listed ahead of its children, so the country, now ticked through them, comes
        // first.
        QCOMPARE(m_model->Checked().first().kind, LocationTreeModel::Kind::Country);
    }

    void tickedCountryNeverOpenedIsFilledBeforeUse()
    {
        const QModelIndex lie = m_model->findCountry(QStringLiteral("LIE"));
        m_model->setData(lie, Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(m_model->Checked().size(), 1); // only the country until it is filled
        // Checked() reports existing nodes, so before this call a ticked but unopened country
        // yields one place. Code that wants the states and cities too must call this first.
        m_model->EnsureCheckedCountriesLoaded();
        QVERIFY(m_model->isLoaded(lie));
        const int states = m_model->rowCount(lie);
        int cities = 0;
        for (int r = 0; r < states; ++r)
            cities += m_model->rowCount(m_model->index(r, 0, lie));
        QCOMPARE(m_model->Checked().size(), 1 + states + cities);
        QCOMPARE(m_model->Checked().first().kind, LocationTreeModel::Kind::Country);
    }

    // A state ticked without its country being expanded still yields the country's name.
    void tickedStateYieldsItsCountry()
    {
        const QModelIndex deu = m_model->findCountry(QStringLiteral("DEU"));
        m_model->EnsureCountryLoaded(deu);
        QModelIndex bavaria;
        for (int r = 0; r < m_model->rowCount(deu); ++r)
            if (m_model->index(r, 0, deu).data().toString() == QStringLiteral("Bavaria"))
                bavaria = m_model->index(r, 0, deu);
        QVERIFY(bavaria.isValid());
        const QModelIndex city = m_model->index(0, 0, bavaria);
        // Ticks and unticks the state and one of its cities in turn, so that any tick left behind
        // would show up as an extra place below.
        m_model->setData(bavaria, Qt::Checked, Qt::CheckStateRole);
        m_model->setData(city, Qt::Unchecked, Qt::CheckStateRole);
        m_model->setData(city, Qt::Checked, Qt::CheckStateRole);
        m_model->setData(bavaria, Qt::Unchecked, Qt::CheckStateRole);
        m_model->setData(bavaria, Qt::Checked, Qt::CheckStateRole);
        // The state was ticked whole and must lose its tick through its cities alone, the reverse
        // of ticking every child.
        for (int r = 0; r < m_model->rowCount(bavaria); ++r)
            m_model->setData(m_model->index(r, 0, bavaria), Qt::Unchecked, Qt::CheckStateRole);
        QCOMPARE(checkOf(bavaria), Qt::Unchecked);
        m_model->setData(city, Qt::Checked, Qt::CheckStateRole);

        const auto places = m_model->Checked();
        // Only the city is a place. The state has further cities that are unticked, so it is
        // partly ticked and is not listed.
        QCOMPARE(places.size(), 1);
        const auto r = KeywordTaskBuilder::Build({"bakery"}, places, *m_caches, {},
                                                 QStringLiteral("2026-01-02 03:04:05"));
        QCOMPARE(r.tasks.size(), 1);
        const auto& t = r.tasks.first();
        QCOMPARE(t->Country(), QStringLiteral("Germany"));
        QCOMPARE(t->State(), QStringLiteral("Bavaria"));
        QCOMPARE(t->City(), city.data().toString());
        // The unique id is the keyword, city, state and country joined in this order without
        // separators.
        QCOMPARE(t->Uniqueid(),
                 QStringLiteral("bakery") + city.data().toString() + QStringLiteral("BavariaGermany"));

        // A state place straight from the caches, without any tree.
        const int bavariaId = m_model->idOf(bavaria);
        // The builder needs no tree: from the state's id it gets the country through the caches.
        // The city must be null, not merely empty, for a place that covers a whole state.
        const auto s = KeywordTaskBuilder::Build(
            {"bakery"}, {{LocationTreeModel::Kind::State, bavariaId, {}}}, *m_caches, {}, {});
        QCOMPARE(s.tasks.size(), 1);
        QCOMPARE(s.tasks.first()->Country(), QStringLiteral("Germany"));
        QVERIFY(s.tasks.first()->City().isNull());
    }

    void keywordsOnePerLineTrimmed()
    {
        // Splitting at the line breaks gives six lines, three of them blank after trimming. These
        // are dropped, the carriage return after plumber is trimmed off, and the order is kept.
        QCOMPARE(KeywordTaskBuilder::SplitKeywords(QStringLiteral("  dentist \n\n\t\nplumber\r\n  \nbakery")),
                 QStringList({"dentist", "plumber", "bakery"}));
        QVERIFY(KeywordTaskBuilder::SplitKeywords(QStringLiteral(" \n \n")).isEmpty());
    }

    void sameKeywordTwiceInOneAdditionGivesOneTask()
    {
        const QModelIndex vat = m_model->findCountry(QStringLiteral("VAT"));
        m_model->setData(vat, Qt::Checked, Qt::CheckStateRole);
        m_model->EnsureCheckedCountriesLoaded();
        // Splitting keeps repeated keywords, so this gives pizza twice. Build() then finds that
        // both would have the same unique id, makes one task and counts one skipped duplicate.
        const auto keywords = KeywordTaskBuilder::SplitKeywords(QStringLiteral("pizza\n   pizza  \n"));
        const auto r =
            KeywordTaskBuilder::Build(keywords, m_model->Checked(), *m_caches, {}, QStringLiteral("t"));
        QCOMPARE(r.outcome, KeywordTaskBuilder::Outcome::Ok);
        QCOMPARE(r.tasks.size(), 1);
        QCOMPARE(r.skippedDuplicates, 1);
        const auto& t = r.tasks.first();
        QCOMPARE(t->Keyword(), QStringLiteral("pizza"));
        // The row equals the position in the catalogue only because no search has filtered the
        // tree. The task holds the plain name, without the code that the tree shows after it.
        QCOMPARE(t->Country(), m_caches->countriesCache.at(vat.row()).Name);
        QVERIFY(t->City().isNull());
        QVERIFY(t->State().isNull());
        QCOMPARE(t->Uniqueid(), QStringLiteral("pizza") + t->Country());
        QCOMPARE(t->status(), TaskStatus::Pending);
        QCOMPARE(t->Createdon(), QStringLiteral("t"));
        QCOMPARE(t->Errcount(), 0);

        // Against the pending keys: the same task again gives nothing.
        const auto again =
            KeywordTaskBuilder::Build(keywords, m_model->Checked(), *m_caches, {t->Uniqueid()}, {});
        // The fourth argument holds the ids already pending; both keywords lead to an id in it, so
        // no task is left.
        QVERIFY(again.tasks.isEmpty());
    }

    void placeLimit_data()
    {
        QTest::addColumn<int>("places");
        QTest::addColumn<bool>("accepted");
        // The limit applies to places, not tasks: 2000 places with two keywords make 4000 tasks
        // and are accepted, while one more place is refused.
        QTest::newRow("2000") << 2000 << true;
        QTest::newRow("2001") << 2001 << false;
        QTest::newRow("1") << 1 << true;
    }

    void placeLimit()
    {
        QFETCH(int, places);
        QFETCH(bool, accepted);
        // Tick single cities of the United States, one by one.
        const QModelIndex usa = m_model->findCountry(QStringLiteral("USA"));
        m_model->EnsureCountryLoaded(usa);
        int ticked = 0;
        for (int s = 0; s < m_model->rowCount(usa) && ticked < places; ++s) {
            const QModelIndex state = m_model->index(s, 0, usa);
            // Leave one city of each state unticked so no state becomes a place of its own.
            for (int c = 1; c < m_model->rowCount(state) && ticked < places; ++c, ++ticked)
                m_model->setData(m_model->index(c, 0, state), Qt::Checked, Qt::CheckStateRole);
        }
        // Confirms the setup: had a state become ticked through its cities, it would count as
        // another place and shift the limit by one.
        QCOMPARE(m_model->CheckedCount(), places);
        const auto r = KeywordTaskBuilder::Build({"a", "b"}, m_model->Checked(), *m_caches, {}, {});
        QCOMPARE(r.outcome,
                 accepted ? KeywordTaskBuilder::Outcome::Ok : KeywordTaskBuilder::Outcome::TooManyPlaces);
        // A refusal is complete: no tasks are returned, not even for the first 2000 places.
        QCOMPARE(r.tasks.size(), accepted ? 2 * places : 0);
    }

    void nothingToBuild()
    {
        // Each of the two calls leaves one input empty and fills the other, so the outcome names
        // the missing one without ambiguity.
        QCOMPARE(KeywordTaskBuilder::Build({"a"}, {}, *m_caches, {}, {}).outcome,
                 KeywordTaskBuilder::Outcome::NoPlaces);
        QCOMPARE(KeywordTaskBuilder::Build({}, {{LocationTreeModel::Kind::Country, 1, {}}}, *m_caches, {}, {})
                     .outcome,
                 KeywordTaskBuilder::Outcome::NoKeywords);
    }

private:
    // Compares the display text, name and code together, because that is what the tree shows.
    // Returns -1 for a text that no country has.
    int indexInCatalogue(const QString& text) const
    {
        for (int i = 0; i < m_caches->countriesCache.size(); ++i)
            if (m_caches->countriesCache.at(i).DisplayText() == text)
                return i;
        return -1;
    }

    // Owns the temporary data folder for the whole run; it is removed together with the test
    // object.
    std::unique_ptr<QTemporaryDir> m_dir;
    LocationCatalogue::CachesPtr m_caches;
    std::unique_ptr<LocationTreeModel> m_model;
};

// Runs with a QCoreApplication, as item models need no GUI. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_LocationTree)
#include "tst_LocationTree.moc"
