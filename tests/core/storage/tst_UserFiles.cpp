// A data folder made by version 5.0.1 (tests/fixtures/userfiles-5.0.1) opens and works unchanged:
// the key file, both databases and settings.ini are read back exactly as they were made, writes
// to them persist, and the catalogue is opened as it is, not rebuilt.
#include "config/AppInfo.h"
#include "config/ConfigManager.h"
#include "config/DataPaths.h"
#include "config/MapSite.h"
#include "config/Settings.h"
#include "config/SettingsLoader.h"
#include "DiagCapture.h"
#include "storage/CatalogueBuilder.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"
#include "storage/LocationCatalogue.h"
#include "storage/SqlCipherConnection.h"
#include "storage/StatusCodes.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// Ends in a slash because file names are appended straight to it, as in kFixture + "db.key".
const QString kFixture = QStringLiteral("userfiles-5.0.1/");
// init() copies these four into the data folder. The catalogue-source files are left out on
// purpose: the catalogue test reads them straight from the fixture, so they do not appear beside
// the user's files.
const QStringList kFiles = {"db.key", "DEvaVere.db", "Country.db", "settings.ini"};

// One row of shangjiainfo as the fixture holds it.
struct StoredLead
{
    // storedLeads() fills this struct by position. The neighbouring fields are nearly all QString,
    // so swapping two of them, such as longitude and latitude, still compiles and only shows up as
    // a failed comparison.
    int id;
    // The status code as the text kept in the database. The badge beside it is a separate
    // expectation, so the code and what is shown for it are both pinned.
    const char* status;
    BadgeState badge;
    QString company, website, phone, address, categories, longitude, latitude, mapsUrl, uniqueId;
    QString createdon, updatedon;
    QString email, phone2, whatsapp, facebook, linkedin, twitter, instagram, tiktok;
};

// Builds the link from the same id that a row gives as its uniqueId, so the two agree for leads 1
// to 6. Lead 7 has "-" in place of a link.
QString placeUrl(const char* id)
{
    return QStringLiteral("https://www.google.com/maps/place/?q=place_id:") + QLatin1String(id);
}

// The expected leads in ascending id order. Tests pair them with the rows read by index, so lead n
// must stay at index n - 1.
const QList<StoredLead>& storedLeads()
{
    // Between them the rows cover the four status codes "0" to "3", double quotes, accented and
    // Chinese text, an empty updatedon, "-" as a stored value, and lead 7, whose key begins with
    // "import:" where the others have a place id. An edit here has to match the fixture database,
    // and the ids and counts written out in the tests.
    static const QList<StoredLead> rows = {
        {1,
         "0",
         BadgeState::Processing,
         "Harbour Bakery",
         "https://harbour-bakery.example",
         "+44 23 9200 0001",
         "1 Quay St, Portsmouth PO1 2AB",
         "Bakery",
         "-1.0912",
         "50.7989",
         placeUrl("ChIJfixture0001"),
         "ChIJfixture0001",
         "2026-03-02 09:15:00",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         ""},
        {2,
         "1",
         BadgeState::Success,
         "Nordby Marine Supplies",
         "https://nordby-marine.example/",
         "+358 18 12345",
         "Hamngatan 4, Nordby",
         "Boat supply store; Marine supply",
         "-1.0912",
         "50.7989",
         placeUrl("ChIJfixture0002"),
         "ChIJfixture0002",
         "2026-03-02 09:15:07",
         "2026-03-02 10:01:02",
         "info@nordby-marine.example;sales@nordby-marine.example",
         "+358 40 765 4321",
         "https://wa.me/358407654321",
         "https://www.facebook.com/nordbymarine",
         "https://www.linkedin.com/company/nordby-marine",
         "https://twitter.com/nordbymarine",
         "https://www.instagram.com/nordbymarine",
         "https://www.tiktok.com/@nordbymarine"},
        {3,
         "2",
         BadgeState::Default,
         QStringLiteral("Zürich Café & Co."),
         "http://cafe-zuerich.example",
         "+41 44 000 00 00",
         "Bahnhofstrasse 1",
         QStringLiteral("Café"),
         "-1.0912",
         "50.7989",
         placeUrl("ChIJfixture0003"),
         "ChIJfixture0003",
         "2026-03-02 09:16:30",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         ""},
        {4,
         "3",
         BadgeState::Error,
         "Kralendijk Dive \"Reef\" Shop",
         "https://reef-shop.example",
         "+599 717 0000",
         "Kaya Grandi 5",
         "Dive shop",
         "-1.0912",
         "50.7989",
         placeUrl("ChIJfixture0004"),
         "ChIJfixture0004",
         "2026-03-03 14:00:00",
         "2026-03-03 14:05:00",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         ""},
        {5,
         "1",
         BadgeState::Success,
         QStringLiteral("上海茶馆"),
         "https://teahouse.example.cn",
         "+86 21 0000 0000",
         QStringLiteral("南京东路 100 号"),
         QStringLiteral("茶馆"),
         "-1.0912",
         "50.7989",
         placeUrl("ChIJfixture0005"),
         "ChIJfixture0005",
         "2026-03-03 14:00:05",
         "2026-03-03 15:00:00",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         ""},
        {6,
         "0",
         BadgeState::Processing,
         "No Website Plumbing",
         "-",
         "-",
         "12 High Rd",
         "Plumber",
         "-1.0912",
         "50.7989",
         placeUrl("ChIJfixture0006"),
         "ChIJfixture0006",
         "2026-03-04 08:00:00",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         ""},
        {7,
         "0",
         BadgeState::Processing,
         "",
         "acme-tools.example",
         "-",
         "-",
         "-",
         "-",
         "-",
         "-",
         "import:|acme-tools.example",
         "2026-03-05 10:30:00",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         "",
         ""},
    };
    return rows;
}

// One row of keywordlist. The tasks were added in one batch; the store stamped them with its clock.
struct StoredTask
{
    // There is no createdon field, since one value, kTaskCreated, holds for the whole batch.
    int id;
    const char* status;
    BadgeState badge;
    QString keyword, city, state, country, uniqueid, updatedon;
};

// Also the updatedon of tasks 1, 2 and 4, whose status is no longer "0". The pending tasks 3 and 5
// have an empty updatedon.
const QString kTaskCreated = QStringLiteral("2026-12-20 12:50:52");

// The uniqueid is keyword, city, state and country joined with no separator: "bakery", "Nordby",
// "North" and "Aland" give "bakeryNordbyNorthAland". An empty part adds nothing, so task 4, with
// neither city nor state, has "plumberAland".
const QList<StoredTask>& storedTasks()
{
    static const QList<StoredTask> rows = {
        {1, "1", BadgeState::Success, "bakery", "Nordby", "North", "Aland", "bakeryNordbyNorthAland",
         kTaskCreated},
        {2, "2", BadgeState::Error, "dive shop", "", "The \"Isle\"", "Bonaire, Sint Eustatius",
         "dive shopThe \"Isle\"Bonaire, Sint Eustatius", kTaskCreated},
        {3, "0", BadgeState::Processing, QStringLiteral("咖啡"), QStringLiteral("Zürich"), "North", "Aland",
         QStringLiteral("咖啡ZürichNorthAland"), ""},
        {4, "2", BadgeState::Error, "plumber", "", "", "Aland", "plumberAland", kTaskCreated},
        {5, "0", BadgeState::Processing, "marine supply", "Nordby", "North", "Aland",
         "marine supplyNordbyNorthAland", ""},
    };
    return rows;
}

// A failing QCOMPARE returns from this helper, not from the test that called it. A caller that
// wants to stop at the first differing lead has to ask QTest::currentTestFailed() afterwards.
void compareLead(const Lead& got, const StoredLead& want)
{
    QCOMPARE(got.Id(), want.id);
    // Turns the parsed status back into its stored code, so a code that was read as some other
    // status fails here even if both share a badge.
    QCOMPARE(StatusCodes::Code(got.status()), QString::fromLatin1(want.status));
    QCOMPARE(BadgeOf(got.status()).state, want.badge);
    QCOMPARE(got.Company(), want.company);
    QCOMPARE(got.Website(), want.website);
    QCOMPARE(got.Phone(), want.phone);
    QCOMPARE(got.Address(), want.address);
    QCOMPARE(got.Categories(), want.categories);
    QCOMPARE(got.Longitude(), want.longitude);
    QCOMPARE(got.Latitude(), want.latitude);
    QCOMPARE(got.GoogleMapsUrl(), want.mapsUrl);
    QCOMPARE(got.UniqueId(), want.uniqueId);
    QCOMPARE(got.Createdon(), want.createdon);
    QCOMPARE(got.Updatedon(), want.updatedon);
    QCOMPARE(got.Email(), want.email);
    QCOMPARE(got.Phone2(), want.phone2);
    QCOMPARE(got.Whatsapp(), want.whatsapp);
    QCOMPARE(got.Facebook(), want.facebook);
    QCOMPARE(got.Linkedin(), want.linkedin);
    QCOMPARE(got.Twitter(), want.twitter);
    QCOMPARE(got.Instagram(), want.instagram);
    QCOMPARE(got.Tiktok(), want.tiktok);
}

// Worked out from the settings path on each call, so it follows the folder that
// useTemporaryDataFolder() has set. init() must therefore create that folder before the first
// call.
QString dataFolder()
{
    // absolutePath() drops the file name and leaves no slash at the end, which is why init() puts
    // one in before each name.
    return QFileInfo(DataPaths::settingsFile()).absolutePath();
}

// Takes lead rows and task rows alike, as both are lists of pointers to objects with Id(). The
// order of the rows is kept, so comparing the result checks the sort order along with the
// selection.
QList<int> ids(const auto& rows)
{
    QList<int> out;
    for (const auto& r : rows)
        out << r->Id();
    return out;
}

} // namespace

// Qt Test runs initTestCase() once, then init(), one test and cleanup() in turn, and cleanup()
// follows a failed test as well. Each test works on its own copy of the fixture, so the rows that
// one deletes or the settings that it rewrites do not reach the next. What the copy cannot isolate
// is the static state of Settings, MapSite, AppInfo and LocationCatalogue, which is why these are
// put back by hand.
class tst_UserFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // The settings this process started with, put back after each test.
    struct Saved
    {
        // initTestCase() fills the struct by position, so the fields must keep the order of the
        // getters called there. Two int fields exchanged would compile and restore the wrong
        // values.
        int gmaptimeout, delayMin, delayMax, linkCount, httptimeout, workers, smart, delcache;
        QString lang, forbidden, columns, mapBase, siteBase;
    } m_saved{};

private slots:
    // Runs before the first init(), so the values saved are those from before any test has loaded
    // the fixture's settings.ini.
    void initTestCase()
    {
        m_saved = {Settings::mapTimeoutSeconds(),
                   Settings::searchDelayMinSeconds(),
                   Settings::searchDelayMaxSeconds(),
                   Settings::secondLevelLinkCount(),
                   Settings::httpTimeoutSeconds(),
                   Settings::workerCount(),
                   Settings::smartMode(),
                   Settings::clearCacheOnStart(),
                   Settings::language(),
                   Settings::excludedEmailKeys(),
                   Settings::visibleColumns(),
                   MapSite::base(),
                   AppInfo::siteRoot()};
    }

    // The fixture's files, copied into a fresh data folder as a user's would be found at start.
    void init()
    {
        // Comes first because dataFolder() depends on it. The pointer keeps the temporary folder
        // in being until cleanup() resets it.
        m_dir = TestSupport::useTemporaryDataFolder();
        // QFile::copy() does not overwrite and returns false when the source is missing or the
        // target exists. The name of the file is then the failure message, and the test itself is
        // not run.
        for (const QString& name : kFiles)
            QVERIFY2(
                QFile::copy(TestSupport::fixture(kFixture + name), dataFolder() + QLatin1Char('/') + name),
                qPrintable(name));
        // QFile::copy() carries the permissions of the source over to the copy. Fixtures from a
        // read-only source tree would give read-only databases, and the tests that write would
        // fail.
        for (const QString& name : kFiles)
            QFile(dataFolder() + QLatin1Char('/') + name)
                .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Has to follow the copying, so that the key is loaded with the fixture's db.key in place.
        // Tests later pass DatabaseKey::hex() on to open the databases.
        QVERIFY(DatabaseKey::EnsureLoaded());
        // The catalogue is reached through static functions and so outlives the data folder. It is
        // reset before and after a test, so that Current() answers from what the running test
        // loaded.
        LocationCatalogue::ResetForTests();
    }

    // Undoes what SettingsLoader::Load() may have changed for the whole process. Covering one more
    // setting takes three matching edits: a field in Saved, a getter in initTestCase() and a
    // setter here.
    void cleanup()
    {
        Settings::setMapTimeoutSeconds(m_saved.gmaptimeout);
        Settings::setSearchDelayMinSeconds(m_saved.delayMin);
        Settings::setSearchDelayMaxSeconds(m_saved.delayMax);
        Settings::setSecondLevelLinkCount(m_saved.linkCount);
        Settings::setHttpTimeoutSeconds(m_saved.httptimeout);
        Settings::setWorkerCount(m_saved.workers);
        Settings::setSmartMode(m_saved.smart);
        Settings::setClearCacheOnStart(m_saved.delcache);
        Settings::setLanguage(m_saved.lang);
        Settings::setExcludedEmailKeys(m_saved.forbidden);
        Settings::setVisibleColumns(m_saved.columns);
        MapSite::SetBase(m_saved.mapBase);
        AppInfo::setSiteRoot(m_saved.siteBase);
        LocationCatalogue::ResetForTests();
        // Destroying a QTemporaryDir removes the folder with its contents by default, so this
        // comes after the steps that reset the state in memory.
        m_dir.reset();
    }

    void keyFileIsTakenAsItIs()
    {
        const QByteArray stored = TestSupport::readFixture(kFixture + "db.key");
        // Whitespace around the key, such as a final line break, is not part of it, hence
        // trimmed().
        QCOMPARE(DatabaseKey::hex().toLatin1(), stored.trimmed());
        QCOMPARE(DatabaseKey::LastProblem().kind, DatabaseKey::Problem::Kind::None);
        // Compares the bytes untrimmed, so even a rewrite that only dropped a final line break
        // would count as a change to the user's file.
        QCOMPARE(TestSupport::readFile(DatabaseKey::KeyFilePath()), stored);
    }

    void leadsReadBackAsMade()
    {
        // What the program does at start; the existing tables must stay as they are.
        DiagCapture diag;
        QVERIFY(LeadStore::InitializeDatabase());
        // Opening a database of the earlier version must also be silent: a single diagnostic line
        // captured during the start fails the test.
        QCOMPARE(diag.lines(), QStringList());

        // Without arguments no filter applies, so the seven rows are expected, in id order.
        const auto read = LeadStore::SearchLeads();
        QVERIFY2(read.ok(), qPrintable(read.error()));
        QCOMPARE(read.rows.size(), storedLeads().size());
        for (qsizetype i = 0; i < read.rows.size(); ++i) {
            compareLead(*read.rows[i], storedLeads()[i]);
            // Stops at the first lead that differs and names it by its fixture id, which is one
            // more than the index i.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("lead %1 differs").arg(storedLeads()[i].id)));
        }

        // The stored status codes still select the same rows.
        QCOMPARE(ids(LeadStore::SearchLeadRows({}, {}, {}, {}, {}, {}, {}, StatusCodes::LeadStatusOf("0"))),
                 QList<int>({1, 6, 7}));
        // The status is the eighth argument, and the seven empty ones before it leave their
        // filters unset. Code "1" is held by leads 2 and 5.
        QCOMPARE(ids(LeadStore::SearchLeadRows({}, {}, {}, {}, {}, {}, {}, StatusCodes::LeadStatusOf("1"))),
                 QList<int>({2, 5}));
        QCOMPARE(ids(LeadStore::SearchLeadRows({}, {}, {}, {}, {}, {}, {}, StatusCodes::LeadStatusOf("2"))),
                 QList<int>({3}));
        QCOMPARE(ids(LeadStore::SearchLeadRows({}, {}, {}, {}, {}, {}, {}, StatusCodes::LeadStatusOf("3"))),
                 QList<int>({4}));
        // A text filter matches part of a value: the character occurs inside both the company and
        // the category of lead 5, and in no other row.
        QCOMPARE(ids(LeadStore::SearchLeadRows({}, {}, QStringLiteral("茶"))), QList<int>({5}));
    }

    // The stored database is brought to the current schema at start: it gains the place columns,
    // keeps every row, and its earlier records have the new fields empty.
    void databaseGainsThePlaceColumns()
    {
        // Reads one value through a connection of its own, apart from LeadStore, so the schema is
        // seen as it stands in the file. A failure returns a marker such as "<open>" that equals
        // none of the expected values, and QCOMPARE then prints which step went wrong.
        const auto scalar = [](const QString& sql) {
            SqlCipherConnection db;
            if (!db.open(DataPaths::leadDatabase(), DatabaseKey::hex()))
                return QStringLiteral("<open>");
            // Declared after the connection and so destroyed before it: a statement has to be
            // finalized before its database is closed.
            SqlCipherStatement st = db.prepare(sql);
            if (!st.isValid() || st.step() != SqlCipherStatement::StepResult::Row)
                return QStringLiteral("<no row>");
            return st.columnText(0);
        };
        // sqlite_master holds the text of each table's CREATE statement, and SQLite updates that
        // text when a column is added. count(*) yields a row even when nothing matches, so a
        // missing column reads as "0" and not as "<no row>".
        const QString hasRating =
            "SELECT count(*) FROM sqlite_master WHERE name='shangjiainfo' AND sql LIKE '%rating REAL%'";
        // SQLite reports 0 for a database whose user_version was not set. These two checks prove
        // that the fixture really starts without the new columns; otherwise the rest would pass
        // without testing the upgrade.
        QCOMPARE(scalar("PRAGMA user_version;"), QString("0"));
        QCOMPARE(scalar(hasRating), QString("0"));

        // The first pass upgrades the file and the second starts on a file already upgraded. Both
        // must end with the same version, the same columns and the same rows.
        for (int start = 0; start < 2; ++start) {
            QVERIFY(LeadStore::InitializeDatabase());
            QCOMPARE(scalar("PRAGMA user_version;"), QString::number(LeadStore::SchemaVersion()));
            QCOMPARE(scalar(hasRating), QString("1"));
            const auto read = LeadStore::SearchLeads();
            QVERIFY2(read.ok(), qPrintable(read.error()));
            QCOMPARE(read.rows.size(), storedLeads().size());
            for (qsizetype i = 0; i < read.rows.size(); ++i) {
                const Lead& r = *read.rows[i];
                compareLead(r, storedLeads()[i]);
                // Asks for null and not merely for empty: a field that was not recorded must stay
                // distinct from one stored as an empty text.
                QVERIFY(r.Rating().isNull() && r.ReviewCount().isNull() && r.PlaceId().isNull());
                QVERIFY(r.SourceKeyword().isNull() && r.SourceCity().isNull());
                QVERIFY(!r.isClosed() && !r.unclaimed());
            }
        }

        // Filters on the new fields treat the earlier rows as unknown, not as failures.
        LeadStore::LeadQuery q;
        // The earlier rows do not say whether a place is closed. They count as not closed, so the
        // seven stay in the result.
        q.hideClosed = true;
        QCOMPARE(LeadStore::SearchLeads(q).rows.size(), storedLeads().size());
        // Adds to hideClosed, which is still set. A row without a rating cannot reach the minimum
        // of 1, so nothing is left; ok() is checked as well because a failed query could also come
        // back with no rows.
        q.minRating = 1;
        const auto rated = LeadStore::SearchLeads(q);
        QVERIFY(rated.ok());
        QCOMPARE(rated.rows.size(), 0);

        // A map record seen again under its stored key gets its rating.
        auto again = std::make_shared<Lead>();
        // The key of lead 1 is what ties this record to the stored row. The company is left unset,
        // which the last check relies on.
        again->setUniqueId(storedLeads()[0].uniqueId);
        again->setCreatedon("2026-12-20 10:00:00");
        again->setRating("4.5");
        again->setReviewCount("12");
        // The result lists the records that were new. This key is already stored, so the list is
        // empty although the row has been updated.
        QVERIFY(LeadStore::InsertNewLeads({again}).isEmpty());
        const LeadList rows = LeadStore::SearchLeadRows();
        QCOMPARE(rows[0]->Rating(), QString("4.5"));
        // The record that came in had no company, and the missing value must not wipe the stored
        // "Harbour Bakery".
        QCOMPARE(rows[0]->Company(), storedLeads()[0].company);
    }

    // Reads the tasks without calling InitializeDatabase() first, unlike the tests that read
    // leads.
    void keywordTasksReadBackAsMade()
    {
        const auto read = LeadStore::SearchKeywordTasks();
        QVERIFY2(read.ok(), qPrintable(read.error()));
        QCOMPARE(read.rows.size(), storedTasks().size());
        for (qsizetype i = 0; i < read.rows.size(); ++i) {
            const KeywordTask& got = *read.rows[i];
            const StoredTask& want = storedTasks()[i];
            QCOMPARE(got.Id(), want.id);
            QCOMPARE(StatusCodes::Code(got.status()), QString::fromLatin1(want.status));
            QCOMPARE(BadgeOf(got.status()).state, want.badge);
            QCOMPARE(got.Keyword(), want.keyword);
            QCOMPARE(got.City(), want.city);
            QCOMPARE(got.State(), want.state);
            QCOMPARE(got.Country(), want.country);
            QCOMPARE(got.Uniqueid(), want.uniqueid);
            // The stored key was checked above; this checks that MakeUniqueid() still builds the
            // same one. With another way of joining the parts, a task added again would no longer
            // match its stored row.
            QCOMPARE(got.Uniqueid(),
                     KeywordTask::MakeUniqueid(want.keyword, want.city, want.state, want.country));
            QCOMPARE(got.Createdon(), kTaskCreated);
            QCOMPARE(got.Updatedon(), want.updatedon);
        }
        // The map search's own read: the pending tasks only.
        QCOMPARE(ids(LeadStore::SearchKeywordTaskRows({}, {}, {}, {}, StatusCodes::TaskStatusOf("0"))),
                 QList<int>({3, 5}));
    }

    void writesToTheStoredDatabasePersist()
    {
        QVERIFY(LeadStore::InitializeDatabase());
        // Changes the status alone. The check after reopening expects updatedon of lead 1 to be
        // still empty.
        QVERIFY(LeadStore::SetLeadsStatus({1}, StatusCodes::LeadStatusOf("2")));
        MinedContacts mined;
        mined.id = 6;
        mined.fieldsMined = true;
        mined.email = "office@plumbing.example";
        mined.status = StatusCodes::LeadStatusOf("1");
        // The time is given by the caller and not taken from the clock, so it can be compared
        // exactly after reopening.
        mined.updatedOn = "2026-04-01 12:00:00";
        QVERIFY(LeadStore::UpdateMined(mined));
        // Lead 7 is deleted because it has the highest id. A plain SQLite rowid would be the
        // highest one left plus one, 6 + 1 = 7, so the insert below shows whether the id is given
        // out again.
        QVERIFY(LeadStore::DeleteLeads({7}));
        auto fresh = std::make_shared<Lead>();
        fresh->setCompany("New Shop");
        fresh->setWebsite("https://new-shop.example");
        fresh->setUniqueId("ChIJfixture0008");
        fresh->setCreatedon("2026-04-02 08:00:00");
        // Carries the key of lead 1 and must be passed over: of the two records handed to
        // InsertLeads(), one is reported as inserted.
        auto known = std::make_shared<Lead>();
        known->setCompany("Harbour Bakery again");
        known->setUniqueId("ChIJfixture0001");
        known->setCreatedon("2026-04-02 08:00:01");
        const auto inserted = LeadStore::InsertLeads({fresh, known});
        QVERIFY(inserted.ok());
        QCOMPARE(inserted.rows.size(), 1);

        // Task 5 has one failed attempt stored; two more make three and fail it.
        QVERIFY(LeadStore::CountKeywordTaskError(5));
        // Index 4 is task 5. With two failed attempts counted it is still pending, so the limit is
        // met at three and not before.
        QCOMPARE(StatusCodes::Code(LeadStore::SearchKeywordTaskRows().at(4)->status()), QString("0"));
        QVERIFY(LeadStore::CountKeywordTaskError(5));
        QVERIFY(LeadStore::SetKeywordTaskStatus(3, StatusCodes::TaskStatusOf("1")));
        // Must come before the reads below. With the store closed they have to get the changes
        // from the file, not from a connection still open.
        QVERIFY(LeadStore::FlushAndClose());

        // Read back through new connections, as the next start of the program does.
        const LeadList leads = LeadStore::SearchLeadRows();
        // Seven stored, less the deleted lead 7, plus the new one.
        QCOMPARE(ids(leads).size(), 7);
        // The seventh id is left out of this list and checked by itself below.
        QCOMPARE(ids(leads).first(6), QList<int>({1, 2, 3, 4, 5, 6}));
        QCOMPARE(StatusCodes::Code(leads[0]->status()), QString("2"));
        QCOMPARE(leads[0]->Updatedon(), QString(""));
        QCOMPARE(StatusCodes::Code(leads[5]->status()), QString("1"));
        QCOMPARE(leads[5]->Email(), QString("office@plumbing.example"));
        QCOMPARE(leads[5]->Updatedon(), QString("2026-04-01 12:00:00"));
        // The counter goes on from the stored rows: the deleted id is not given out again.
        QCOMPARE(leads[6]->Id(), 8);
        QCOMPARE(leads[6]->Company(), QString("New Shop"));
        // The new lead was given no status, and is stored as pending.
        QCOMPARE(StatusCodes::Code(leads[6]->status()), QString("0"));
        // Indexes 1 to 4 are leads 2 to 5, the ones that no write touched. Leads 1 and 6 were
        // changed, and index 6 is the new row.
        for (int i = 1; i < 5; ++i) {
            compareLead(*leads[i], storedLeads()[i]);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("lead %1 differs").arg(storedLeads()[i].id)));
        }

        const KeywordTaskList tasks = LeadStore::SearchKeywordTaskRows();
        QCOMPARE(tasks.size(), 5);
        QCOMPARE(StatusCodes::Code(tasks[2]->status()), QString("1"));
        QCOMPARE(StatusCodes::Code(tasks[4]->status()), QString("2"));
        // The store sets this time from its own clock, so the test can ask only that there is one.
        // Task 1 on the next line shows that the other tasks keep theirs.
        QVERIFY(!tasks[4]->Updatedon().isEmpty());
        QCOMPARE(tasks[0]->Updatedon(), kTaskCreated);
    }

    void settingsReadBackAsMade()
    {
        // Load() copies the file into the static settings, which the checks below then read.
        // cleanup() puts the former values back.
        SettingsLoader::Load(DataPaths::settingsFile());
        QCOMPARE(Settings::mapTimeoutSeconds(), 17);
        QCOMPARE(Settings::searchDelayMinSeconds(), 4);
        QCOMPARE(Settings::searchDelayMaxSeconds(), 9);
        QCOMPARE(Settings::smartMode(), false);
        QCOMPARE(Settings::workerCount(), 3);
        QCOMPARE(Settings::secondLevelLinkCount(), 25);
        QCOMPARE(Settings::httpTimeoutSeconds(), 21);
        QCOMPARE(Settings::excludedEmailKeys(), QString("noreply@;example.org;wix.com"));
        QCOMPARE(Settings::visibleColumns(), QString("Company;Website;Email;Phone2;Status"));
        QCOMPARE(Settings::language(), QString("zh-CN"));
        // This flag is read from the file by a function of its own, not through Settings.
        QCOMPARE(SettingsLoader::ReadClearCacheOnStart(DataPaths::settingsFile()), 1);
        // The start page and the search prefix both come from the one base address in the file;
        // the prefix is that address with "/search/" added.
        QCOMPARE(MapSite::home(), QString("http://127.0.0.1:8123/maps"));
        QCOMPARE(MapSite::searchPrefix(), QString("http://127.0.0.1:8123/maps/search/"));
        QCOMPARE(SettingsLoader::siteBaseOverride, QString("http://127.0.0.1:8124"));
    }

    void settingsWritesKeepTheOtherEntries()
    {
        // As the settings window saves one change, and the engine start clears the cache flag.
        QVERIFY(ConfigManager::WriteConfigs(SettingsLoader::Section_FormSetting, {{"httptimeout", "30"}},
                                            DataPaths::settingsFile()));
        // A second write to the same file, by another route than the one above. The first must
        // survive it.
        SettingsLoader::WriteClearCacheOnStart(0, DataPaths::settingsFile());

        // Both writes went to the file, so it is loaded again before the values are checked.
        SettingsLoader::Load(DataPaths::settingsFile());
        QCOMPARE(Settings::httpTimeoutSeconds(), 30);
        QCOMPARE(Settings::mapTimeoutSeconds(), 17);
        QCOMPARE(Settings::visibleColumns(), QString("Company;Website;Email;Phone2;Status"));
        QCOMPARE(Settings::language(), QString("zh-CN"));
        QCOMPARE(SettingsLoader::ReadClearCacheOnStart(DataPaths::settingsFile()), 0);
        QCOMPARE(SettingsLoader::siteBaseOverride, QString("http://127.0.0.1:8124"));

        // Only the two values changed; every line keeps its place and spelling.
        QByteArray expected = TestSupport::readFixture(kFixture + "settings.ini");
        // The expected file is the fixture with two replacements, 21 to 30 and 1 to 0. Comparing
        // whole files also catches reordered keys, lost comments and changed line ends, which
        // reading the values back would miss.
        expected.replace("httptimeout=21", "httptimeout=30").replace("delcache=1", "delcache=0");
        QCOMPARE(TestSupport::readFile(DataPaths::settingsFile()), expected);
    }

    void catalogueIsOpenedNotRebuilt()
    {
        // The stamp is computed from these three compressed files, so they must be the very ones
        // that the fixture's catalogue was built from. Any other content gives another stamp.
        CatalogueBuilder::Source source;
        source.countriesGz = TestSupport::readFixture(kFixture + "catalogue-source/countries.csv.gz");
        source.statesGz = TestSupport::readFixture(kFixture + "catalogue-source/states.csv.gz");
        source.citiesGz = TestSupport::readFixture(kFixture + "catalogue-source/cities.csv.gz");
        // Taken before the database is first opened, so a change made by merely opening it would
        // show as well.
        const QByteArray before = TestSupport::readFile(DataPaths::catalogueDatabase());

        QCOMPARE(CatalogueBuilder::StoredStamp(DataPaths::catalogueDatabase(), DatabaseKey::hex()),
                 source.Stamp());
        QString error;
        // UpToDate is the answer for matching stamps, and the comparison of bytes that follows
        // confirms it. SQLCipher encrypts with random salts and vectors, so a rebuilt file would
        // differ even if it held the same rows.
        QCOMPARE(CatalogueBuilder::EnsureCatalogue(source, DataPaths::catalogueDatabase(), DatabaseKey::hex(),
                                                   &error),
                 CatalogueBuilder::Outcome::UpToDate);
        QCOMPARE(TestSupport::readFile(DataPaths::catalogueDatabase()), before);

        // The result is an error text, and an empty one means that the load succeeded.
        QCOMPARE(LocationCatalogue::LoadAllLocationData(), QString());
        const auto caches = LocationCatalogue::Current();
        QVERIFY(caches);
        QStringList countries;
        // Country 3 has no short name, so its entry ends in a space. It has no states either and
        // is absent from the next list.
        for (const CountryItem& c : caches->countriesCache)
            countries << QStringLiteral("%1 %2 %3").arg(c.CountryID).arg(c.Name, c.Short3Name);
        QCOMPARE(countries, QStringList({"1 Aland ALA", "2 Bonaire, Sint Eustatius BES", "3 Empty "}));
        QStringList states;
        // statesCache is keyed by country id, so "2>20" reads as state 20 of country 2.
        for (auto it = caches->statesCache.cbegin(); it != caches->statesCache.cend(); ++it)
            for (const StateItem& s : it.value())
                states << QStringLiteral("%1>%2 %3").arg(it.key()).arg(s.StateID).arg(s.Name);
        QCOMPARE(states, QStringList({"1>10 North", "1>11 South", "2>20 The \"Isle\""}));
        QString city, state, country;
        // Starts from a city id alone and finds the names upwards: city 101 gives Zürich, then its
        // state North, then Aland.
        QVERIFY(LocationCatalogue::CityStateAndCountry(*caches, 101, &city, &state, &country));
        QCOMPARE(QStringList({city, state, country}),
                 QStringList({QStringLiteral("Zürich"), "North", "Aland"}));
        QVERIFY(LocationCatalogue::CityStateAndCountry(*caches, 110, &city, &state, &country));
        QCOMPARE(QStringList({city, state, country}),
                 QStringList({QStringLiteral("Söderby"), "South", "Aland"}));
        QVERIFY(LocationCatalogue::CityStateAndCountry(*caches, 102, &city, &state, &country));
        QCOMPARE(city, QString("Kralendijk"));
        // citiesCache is keyed by state id, and 10 is North. value() gives an empty list for an
        // unknown key, so a missing state fails here as a size of 0.
        QCOMPARE(caches->citiesCache.value(10).size(), 2);
    }
};

// Runs the tests under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_UserFiles)
#include "tst_UserFiles.moc"
