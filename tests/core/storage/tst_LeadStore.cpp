/*
 * Checks LeadStore against a real encrypted database that is made new for each test run. The tests
 * write through LeadStore and read the outcome back either through it or through scalar and
 * execRaw, which open connections of their own and so see what is really stored. DiagCapture
 * collects the diagnostic lines of the calls made after it is created, so an empty list stands for
 * a quiet run. The active key and the data folder are shared state: init has to set up both before
 * any test touches the store, and some tests change the key on purpose.
 */
#include "common/JobProgress.h"
#include "config/DataPaths.h"
#include "DiagCapture.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"
#include "storage/SqlCipherConnection.h"
#include "storage/StatusCodes.h"
#include "TestSupport.h"

#include <functional>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// Builds a lead with the least that an insert needs. A null createdon gets a fixed time, so date
// filters and comparisons do not depend on the clock.
LeadPtr merchant(const QString& company, const QString& website, const QString& createdon = {},
                 const QString& phone = {})
{
    auto m = std::make_shared<Lead>();
    m->setCompany(company);
    m->setWebsite(website);
    m->setPhone(phone);
    m->setUniqueId(company + QLatin1Char('-') + website);
    m->setStatus(LeadStatus::Pending);
    // The test is for null and not for empty, so a caller that passes an empty string gets an
    // empty creation time and not the fixed one.
    m->setCreatedon(createdon.isNull() ? QStringLiteral("2024-01-01 00:00:00") : createdon);
    return m;
}

// Builds a pending keyword task whose unique id is made from the same parts as its fields, with a
// null state.
KeywordTaskPtr task(const QString& keyword, const QString& city, const QString& country)
{
    auto t = std::make_shared<KeywordTask>();
    t->setKeyword(keyword);
    // A null city leaves the field untouched, so the store is given an absent value; an empty but
    // non-null city would be set as such.
    if (!city.isNull())
        t->setCity(city);
    t->setCountry(country);
    t->setUniqueid(KeywordTask::MakeUniqueid(keyword, city, {}, country));
    t->setStatus(TaskStatus::Pending);
    return t;
}

// Reduces a result to its company names in the order of the list, so one comparison checks both
// which rows came back and how they are sorted.
QStringList companies(const LeadList& list)
{
    QStringList out;
    for (const auto& m : list)
        out << m->Company();
    return out;
}

// One value of the lead database, read beside LeadStore.
QString scalar(const QString& sql)
{
    // A failure to open, prepare or find a row comes back as text in angle brackets, such as
    // "<open: ...>". The caller's QCOMPARE then fails and shows the reason without any error
    // handling in the test.
    SqlCipherConnection db;
    if (!db.open(DataPaths::leadDatabase(), DatabaseKey::hex()))
        return QStringLiteral("<open: %1>").arg(db.lastError());
    SqlCipherStatement st = db.prepare(sql);
    if (!st.isValid())
        return QStringLiteral("<prepare: %1>").arg(db.lastError());
    // Just the first column of the first row is read, so a query has to fold what it wants to
    // check into one value, for instance with count, group_concat or the || operator.
    if (st.step() != SqlCipherStatement::StepResult::Row)
        return QStringLiteral("<no row: %1>").arg(st.lastError());
    // SQL NULL becomes "<null>" because columnText alone would not let a test tell it from an
    // empty string, and several tests depend on that difference.
    return st.columnIsNull(0) ? QStringLiteral("<null>") : st.columnText(0);
}

// Changes the database without LeadStore, to make states the store does not write itself: old
// tables, strange codes, triggers, widely spaced ids. The text may hold several statements. The
// result is false when opening or any execution fails, which tests use to prove that a constraint
// refuses a row.
bool execRaw(const QString& sql)
{
    SqlCipherConnection db;
    return db.open(DataPaths::leadDatabase(), DatabaseKey::hex()) && db.exec(sql);
}

// Marks a data row that sets no status filter. It has to stay outside the numbers of LeadStatus,
// since statusArg checks for it before casting.
constexpr int AnyStatus = -1;

// Turns the int of a data row into the optional that the search takes. The data table stores plain
// ints so that "no status" fits in the same column as the real ones.
std::optional<LeadStatus> statusArg(int status)
{
    if (status == AnyStatus)
        return std::nullopt;
    return static_cast<LeadStatus>(status);
}

// A map record of a place with the given id and changing fields.
LeadPtr place(const QString& company, const QString& placeId, const QString& rating, const QString& reviews,
              const QString& statusLine = {}, PlaceClosure closure = PlaceClosure::Open)
{
    LeadPtr m = merchant(company, "http://" + company.toLower() + ".example");
    m->setPlaceId(placeId);
    m->setRating(rating);
    m->setReviewCount(reviews);
    m->setStatusLine(statusLine);
    m->setClosure(closure);
    return m;
}

// Empty text means no bound. Text in another format than the one given yields an invalid QDateTime
// and not an absent one, so data rows must write the full date and time.
std::optional<QDateTime> dateArg(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// Qt Test runs each private slot as a test, apart from init, cleanup and the _data slots. A slot
// with a _data partner runs once per row of that table, and init and cleanup surround each of
// these runs, so no row sees what another one stored.
class tst_LeadStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    // The order matters: the folder decides where the database lies, and the key must be loaded
    // before InitializeDatabase can open it. When a check here fails, Qt Test skips the test
    // itself. EnsureLoaded also has to bring back a key after a test that left it empty, as
    // emptyIdListsTouchNothing does.
    void init()
    {
        m_dir = TestSupport::useTemporaryDataFolder();
        QVERIFY(DatabaseKey::EnsureLoaded());
        DiagCapture diag;
        LeadStore::InitializeDatabase();
        QCOMPARE(diag.lines(), QStringList());
    }

    // Dropping the QTemporaryDir removes the folder and the database in it, as long as its
    // automatic removal is left on.
    void cleanup() { m_dir.reset(); }

    // A second initialization of a filled database must be harmless: the row stays and nothing is
    // reported.
    void initializeKeepsExistingData()
    {
        LeadStore::InsertNewLeads({merchant("A", "a")});
        DiagCapture diag;
        LeadStore::InitializeDatabase();
        QCOMPARE(diag.lines(), QStringList());
        QCOMPARE(LeadStore::SearchLeadRows().size(), 1);
        // The journal mode is kept in the database file itself, so a connection opened here, which
        // has not set it, still reads "wal".
        QCOMPARE(scalar("PRAGMA journal_mode;"), QString("wal"));
    }

    // A file of an earlier version gains the failure cause column and keeps its rows; the cause
    // is stored with a failed result and cleared by a status reset.
    void failCauseColumnAddedKeepingRows()
    {
        // The table as earlier versions made it.
        QVERIFY(execRaw(
            "DROP TABLE shangjiainfo; CREATE TABLE shangjiainfo (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "company TEXT DEFAULT '-', website TEXT DEFAULT '-', phone TEXT DEFAULT '-', address TEXT "
            "DEFAULT "
            "'-', categories TEXT DEFAULT '-', longitude TEXT DEFAULT '-', latitude TEXT DEFAULT '-', "
            "googlemapsurl TEXT DEFAULT '-', uniqueId TEXT NOT NULL UNIQUE, isdo TEXT NOT NULL DEFAULT 0, "
            "createdon TEXT NOT NULL, updatedon TEXT, email TEXT, phone2 TEXT, whatsapp TEXT, facebook TEXT, "
            "linkedin TEXT, twitter TEXT, tiktok TEXT, instagram TEXT, custom1 TEXT, custom2 TEXT, custom3 "
            "TEXT, custom4 TEXT, custom5 TEXT, UNIQUE (uniqueId)); PRAGMA user_version=0;"));
        // These rows stand for old data that the upgrade has to keep. The codes are stored as
        // text: '1' reads as Done and '3' as Failed. The first row has an e-mail and the second
        // has NULL there.
        QVERIFY(execRaw("INSERT INTO shangjiainfo (company, uniqueId, isdo, createdon, email) VALUES "
                        "('Old', 'old-1', '1', '2020-01-01 00:00:00', 'a@old.test'), "
                        "('Older', 'old-2', '3', '2020-01-02 00:00:00', NULL);"));
        QCOMPARE(LeadStore::SearchLeads().ok(), false); // the column is not there yet
        for (int i = 0; i < 2; ++i) {                   // a second start finds the column in place
            DiagCapture diag;
            QVERIFY(LeadStore::InitializeDatabase());
            QCOMPARE(diag.lines(), QStringList());
        }
        LeadList rows = LeadStore::SearchLeadRows();
        QCOMPARE(companies(rows), QStringList({"Old", "Older"}));
        QCOMPARE(rows[0]->Email(), QString("a@old.test"));
        // The old code '3' already meant failed, so the row loads as Failed although no cause was
        // ever stored; the added column leaves it empty.
        QCOMPARE(rows[1]->status(), LeadStatus::Failed);
        QVERIFY(rows[1]->FailCause().isEmpty());

        // Only id, status, cause and time are filled in, and the contact fields stay unset.
        // UpdateMined must then leave the stored contacts alone, whereas UpdateLead overwrites
        // them with empty text, as updateInfo shows.
        MinedContacts failed;
        failed.id = rows[0]->Id();
        failed.status = LeadStatus::Failed;
        failed.failCause = QStringLiteral("http 404");
        failed.updatedOn = QStringLiteral("2026-01-01 10:00:00");
        QVERIFY(LeadStore::UpdateMined(failed));
        // The seven empty arguments skip start, end, company, website, phone, phone2 and email, so
        // the status is the sole filter.
        rows = LeadStore::SearchLeadRows({}, {}, {}, {}, {}, {}, {}, LeadStatus::Failed);
        // "Older" was failed from the start, while "Old" has just changed from '1' to '3' through
        // UpdateMined, so both must turn up.
        QCOMPARE(companies(rows), QStringList({"Old", "Older"}));
        QCOMPARE(rows[0]->FailCause(), QString("http 404"));
        QCOMPARE(rows[0]->Email(), QString("a@old.test")); // nothing mined: the fields stay

        // Going back to Pending has to write two columns at once: the code becomes "0" and the
        // cause NULL. A cause left behind would describe a failure that the row no longer has.
        QVERIFY(LeadStore::SetLeadsStatus({rows[0]->Id()}, LeadStatus::Pending));
        QCOMPARE(scalar("SELECT failcause FROM shangjiainfo WHERE company='Old'"), QString("<null>"));
        QCOMPARE(scalar("SELECT isdo FROM shangjiainfo WHERE company='Old'"), QString("0"));
    }

    void schema_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("shangjiainfo")
            << "shangjiainfo"
            << QStringList{
                   "id INTEGER 0 - 1", "company TEXT 0 '-' 0", "website TEXT 0 '-' 0", "phone TEXT 0 '-' 0",
                   "address TEXT 0 '-' 0", "categories TEXT 0 '-' 0", "longitude TEXT 0 '-' 0",
                   "latitude TEXT 0 '-' 0", "googlemapsurl TEXT 0 '-' 0", "uniqueId TEXT 1 - 0",
                   "isdo TEXT 1 0 0", "createdon TEXT 1 - 0", "updatedon TEXT 0 - 0", "email TEXT 0 - 0",
                   "phone2 TEXT 0 - 0", "whatsapp TEXT 0 - 0", "facebook TEXT 0 - 0", "linkedin TEXT 0 - 0",
                   "twitter TEXT 0 - 0", "tiktok TEXT 0 - 0", "instagram TEXT 0 - 0", "custom1 TEXT 0 - 0",
                   "custom2 TEXT 0 - 0", "custom3 TEXT 0 - 0", "custom4 TEXT 0 - 0", "custom5 TEXT 0 - 0",
                   // Added by the first schema step.
                   "rating REAL 0 - 0", "reviewcount INTEGER 0 - 0", "pricelevel TEXT 0 - 0",
                   "reviewsurl TEXT 0 - 0", "openinghours TEXT 0 - 0", "statusline TEXT 0 - 0",
                   "closed INTEGER 0 - 0", "timezone TEXT 0 - 0", "placeid TEXT 0 - 0", "kgid TEXT 0 - 0",
                   "street TEXT 0 - 0", "city TEXT 0 - 0", "postalcode TEXT 0 - 0", "state TEXT 0 - 0",
                   "countrycode TEXT 0 - 0", "intlphone TEXT 0 - 0", "unclaimed INTEGER 0 - 0",
                   "maincategory TEXT 0 - 0", "task_keyword TEXT 0 - 0", "task_country TEXT 0 - 0",
                   "task_state TEXT 0 - 0", "task_city TEXT 0 - 0",
                   // The second.
                   "failcause TEXT 0 - 0"};
        // In "isdo TEXT 1 0 0" the 1 means NOT NULL, the next 0 is the default value and the last
        // 0 says it is no key column.
        QTest::newRow("keywordlist") << "keywordlist"
                                     << QStringList{"id INTEGER 0 - 1",       "keyword TEXT 1 - 0",
                                                    "city TEXT 0 - 0",        "state TEXT 0 - 0",
                                                    "country TEXT 0 - 0",     "uniqueid TEXT 0 - 0",
                                                    "isdo TEXT 1 0 0",        "remark TEXT 0 - 0",
                                                    "errcount INTEGER 0 - 0", "custom1 TEXT 0 - 0",
                                                    "custom2 TEXT 0 - 0",     "custom3 TEXT 0 - 0",
                                                    "custom4 TEXT 0 - 0",     "custom5 TEXT 0 - 0",
                                                    "createdon TEXT 1 - 0",   "updatedon TEXT 0 - 0"};
    }

    // Name, type, NOT NULL, default ("-" for none) and key flag of every column, in order.
    void schema()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        SqlCipherConnection db;
        QVERIFY(db.open(DataPaths::leadDatabase(), DatabaseKey::hex()));
        SqlCipherStatement st = db.prepare(QString("PRAGMA table_info(%1);").arg(table));
        QStringList actual;
        // The default comes back as it was written in the table definition, so a text default
        // keeps its quotes as '-' and cannot be confused with the bare dash that stands for no
        // default.
        while (st.step() == SqlCipherStatement::StepResult::Row)
            actual << QString("%1 %2 %3 %4 %5")
                          .arg(st.columnText(1), st.columnText(2), st.columnText(3),
                               st.columnIsNull(4) ? QString("-") : st.columnText(4), st.columnText(5));
        QCOMPARE(actual, columns);
        if (table == "shangjiainfo") {
            // Both rows have the key 'k', so the unique constraint refuses the statement. SQLite
            // undoes the whole statement, the first row included, which is why the next insert of
            // 'k' succeeds.
            QVERIFY(
                !execRaw("INSERT INTO shangjiainfo (uniqueId, createdon) VALUES ('k', '-'), ('k', '-');"));
            QVERIFY(execRaw("INSERT INTO shangjiainfo (uniqueId, createdon) VALUES ('k', '-');"));
            // The insert named neither column, so both defaults apply: '-' joined with 0 gives
            // "-0". The table holds this one row, so no WHERE is needed.
            QCOMPARE(scalar("SELECT company || isdo FROM shangjiainfo"), QString("-0"));
        }
    }

    // Covers duplicates inside one batch and against rows already stored, through both the direct
    // and the asynchronous insert.
    void insertSkipsDuplicates()
    {
        DiagCapture diag;
        const auto a = merchant("A", "http://a.example");
        const auto twin = merchant("A", "http://a.example");
        // The twin shares the unique key with the first record and differs in the phone alone, so
        // the stored phone later tells which of the two was kept.
        twin->setPhone("+30999");
        const auto c = merchant("C", "-");
        const LeadList batch{a, twin, c};

        const LeadList first = LeadStore::InsertNewLeads(batch);
        // The lists hold shared pointers, so this compares object identity: the insert must hand
        // back the very records that it was given and that were new, in batch order.
        QCOMPARE(first, LeadList({a, c}));
        // result() waits for the insert to finish. The whole batch is stored by now, so nothing
        // counts as new.
        const LeadList again = LeadStore::InsertLeadsAsync(batch).result();
        QVERIFY(again.isEmpty());

        const LeadList stored = LeadStore::SearchLeadRows();
        QCOMPARE(companies(stored), QStringList({"A", "C"}));
        QCOMPARE(stored[0]->Phone(), QString("-")); // the first of the twins was kept
        QVERIFY(stored[0]->Id() < stored[1]->Id());
        // New records carry their row ids at once; the skipped twin does not.
        QCOMPARE(a->Id(), stored[0]->Id());
        QCOMPARE(c->Id(), stored[1]->Id());
        // Id 0 marks a record without a row of its own. Later updates rely on it, since an update
        // with id 0 matches no row.
        QCOMPARE(twin->Id(), 0);
        QCOMPARE(diag.lines(), QStringList());
    }

    // Fills in each detail that a map record can carry, stores it beside a record without details,
    // and checks the values, their storage types and the absence of values.
    void placeDetailsReadBack()
    {
        // The texts hold characters outside ASCII, such as the dot operator, the euro sign and an
        // en dash, so the comparison also proves that the encoding survives the trip through the
        // database.
        const LeadPtr m = place("Cafe", "ChIJ1", "4.8", "396", "Open ⋅ Closes 8 PM");
        m->setPriceLevel("€€");
        m->setReviewsUrl("https://r.example/?placeid=ChIJ1");
        m->setOpeningHours("Monday: 7 AM–8 PM");
        m->setTimeZone("Europe/Athens");
        m->setKnowledgeGraphId("/g/11x");
        m->setStreet("Eakou 74");
        m->setCity("Ilion");
        m->setPostalCode("131 22");
        m->setState("Attica");
        m->setCountryCode("GR");
        m->setInternationalPhone("+30 21 0261 6578");
        m->setUnclaimed(true);
        m->setMainCategory("Coffee shop");
        m->setSource({"coffee", "Greece", "Attica", "Ilion"});
        const LeadPtr bare = merchant("Bare", "-"); // a record without details, as an import makes
        QCOMPARE(LeadStore::InsertNewLeads({m, bare}).size(), 2);

        const LeadList rows = LeadStore::SearchLeadRows();
        QCOMPARE(rows.size(), 2);
        const Lead& r = *rows[0];
        // Rating and review count are texts in a Lead but numbers in the table, so "4.8" and "396"
        // must come back from the conversion in the same spelling.
        QCOMPARE(QStringList({r.Rating(), r.ReviewCount(), r.PriceLevel(), r.ReviewsUrl(), r.OpeningHours(),
                              r.StatusLine(), r.TimeZone(), r.PlaceId(), r.KnowledgeGraphId()}),
                 QStringList({"4.8", "396", "€€", "https://r.example/?placeid=ChIJ1", "Monday: 7 AM–8 PM",
                              "Open ⋅ Closes 8 PM", "Europe/Athens", "ChIJ1", "/g/11x"}));
        QCOMPARE(
            QStringList({r.Street(), r.City(), r.PostalCode(), r.State(), r.CountryCode(),
                         r.InternationalPhone(), r.MainCategory()}),
            QStringList({"Eakou 74", "Ilion", "131 22", "Attica", "GR", "+30 21 0261 6578", "Coffee shop"}));
        QVERIFY(r.unclaimed());
        QCOMPARE(r.closure(), PlaceClosure::Open);
        QCOMPARE(QStringList({r.SourceKeyword(), r.SourceCountry(), r.SourceState(), r.SourceCity()}),
                 QStringList({"coffee", "Greece", "Attica", "Ilion"}));
        // Numbers are stored as numbers; absent fields as NULL, never as text.
        QCOMPARE(scalar("SELECT typeof(rating) || typeof(reviewcount) || typeof(closed) FROM shangjiainfo "
                        "WHERE placeid='ChIJ1'"),
                 QString("realintegerinteger"));
        // typeof gives the word 'null' for a NULL column, so three absent values join to
        // "nullnullnull". Joining the columns themselves would give NULL and say nothing about
        // each one.
        QCOMPARE(scalar("SELECT typeof(rating) || typeof(placeid) || typeof(task_keyword) FROM shangjiainfo "
                        "WHERE company='Bare'"),
                 QString("nullnullnull"));
        const Lead& b = *rows[1];
        // Absent details read back as null strings. The contact columns behave otherwise:
        // insertFillsDefaults expects those to be empty but not null.
        QVERIFY(b.Rating().isNull() && b.PlaceId().isNull() && b.SourceKeyword().isNull());
        QVERIFY(!b.unclaimed() && !b.isClosed());
        // The version number in the file must match the one the code knows, which is how a
        // finished upgrade is recognized in the file.
        QCOMPARE(scalar("PRAGMA user_version;"), QString::number(LeadStore::SchemaVersion()));
        // Exactly one index over the place id is expected. Indexes that SQLite makes itself for a
        // UNIQUE constraint have no SQL text, so the LIKE leaves them out of the count.
        QCOMPARE(scalar("SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='shangjiainfo' "
                        "AND sql LIKE '%(placeid)%'"),
                 QString("1"));
    }

    // A stored place id is the same place whatever its name or website; seeing it again refreshes
    // only the fields that change over time.
    void samePlaceIsStoredOnceAndRefreshed()
    {
        // The record to be kept. Its phone, price level and source are set so that the second
        // sighting can try to change them and fail.
        const LeadPtr first = place("Cafe", "ChIJ1", "4", "10", "Open ⋅ Closes 8 PM");
        first->setPhone("+301");
        first->setOpeningHours("Monday: 7 AM–8 PM");
        first->setPriceLevel("€");
        first->setSource({"coffee", "Greece", {}, {}});
        QCOMPARE(LeadStore::InsertNewLeads({first}).size(), 1);

        // The same place id with another name gives another website and another unique key, so the
        // match has to come from the place id. Each field set here differs from the stored one.
        const LeadPtr renamed =
            place("Cafe Renamed", "ChIJ1", "4.5", "12", "Permanently closed", PlaceClosure::Permanently);
        renamed->setPhone("+302");
        renamed->setOpeningHours("Tuesday: 9 AM–5 PM");
        renamed->setPriceLevel("€€€");
        renamed->setSource({"tea", "Cyprus", {}, {}});
        const LeadPtr other = place("Other", "ChIJ2", "3", "1");
        // The renamed place only refreshes a row and is not new, so it is missing from the result
        // although its data was used.
        QCOMPARE(LeadStore::InsertNewLeads({renamed, other}), LeadList({other}));

        LeadList rows = LeadStore::SearchLeadRows();
        QCOMPARE(companies(rows), QStringList({"Cafe", "Other"}));
        // Takes the rows by reference, so it looks at whatever was last read into them; read the
        // rows again before each call. A QCOMPARE that fails in here leaves just the lambda, which
        // is why the test asks currentTestFailed after the call.
        const auto check = [&rows](const char* rating, const char* reviews, const char* status,
                                   PlaceClosure closure, const char* hours) {
            const Lead& r = *rows[0];
            QCOMPARE(r.Rating(), QString(rating));
            QCOMPARE(r.ReviewCount(), QString(reviews));
            QCOMPARE(r.StatusLine(), QString(status));
            QCOMPARE(r.closure(), closure);
            QCOMPARE(r.OpeningHours(), QString(hours));
            // Everything else stays as first stored.
            QCOMPARE(r.Company(), QString("Cafe"));
            QCOMPARE(r.Website(), QString("http://cafe.example"));
            QCOMPARE(r.Phone(), QString("+301"));
            QCOMPARE(r.PriceLevel(), QString("€"));
            QCOMPARE(r.SourceKeyword(), QString("coffee"));
        };
        check("4.5", "12", "Permanently closed", PlaceClosure::Permanently, "Tuesday: 9 AM–5 PM");
        // Without this return the test would go on after a failed check and report follow-up
        // errors that hide the first one.
        if (QTest::currentTestFailed())
            return;

        // A first page without a review count, hours or status keeps what is stored.
        const LeadPtr sparse = place("Cafe", "ChIJ1", "4.6", {});
        // The sparse record has the closure Open, the default of place, but no status line. The
        // stored closure must stay Permanently, so an absent status line means that nothing is
        // known about the closure either.
        QVERIFY(LeadStore::InsertNewLeads({sparse}).isEmpty());
        rows = LeadStore::SearchLeadRows();
        check("4.6", "12", "Permanently closed", PlaceClosure::Permanently, "Tuesday: 9 AM–5 PM");
        if (QTest::currentTestFailed())
            return;
        // A place that opens again says so in its status line.
        QVERIFY(LeadStore::InsertNewLeads({place("X", "ChIJ1", {}, {}, "Open ⋅ Closes 9 PM")}).isEmpty());
        rows = LeadStore::SearchLeadRows();
        // The record sent had neither rating nor review count, so 4.6 and 12 stay, while the new
        // status line brings the closure back to Open.
        check("4.6", "12", "Open ⋅ Closes 9 PM", PlaceClosure::Open, "Tuesday: 9 AM–5 PM");
        if (QTest::currentTestFailed())
            return;

        // Without a place id the unique key finds the stored record, and it is refreshed as well.
        const LeadPtr noId = place("Cafe", {}, "3.9", "20");
        QVERIFY(LeadStore::InsertNewLeads({noId}).isEmpty());
        rows = LeadStore::SearchLeadRows();
        // The rating drops from 4.6 to 3.9: the latest value wins, not the highest. The record has
        // no status line or hours, so those two stay.
        check("3.9", "20", "Open ⋅ Closes 9 PM", PlaceClosure::Open, "Tuesday: 9 AM–5 PM");
        // Records without a place id are never taken for one another.
        QCOMPARE(LeadStore::InsertNewLeads({place("A", {}, "1", "1"), place("B", {}, "1", "1")}).size(), 2);
        // The four are Cafe, Other, A and B. An absent place id that was stored as a shared value
        // would have merged A and B.
        QCOMPARE(LeadStore::SearchLeadRows().size(), 4);
    }

    // Each row carries a function that sets fields on a fresh query, and the names expected in id
    // order. The records themselves are made in searchByDetails; a change to their ratings or
    // flags changes these lists.
    void searchByDetails_data()
    {
        QTest::addColumn<std::function<void(LeadStore::LeadQuery&)>>("set");
        QTest::addColumn<QStringList>("expected");
        using Q = LeadStore::LeadQuery;
        QTest::newRow("nothing set") << std::function<void(Q&)>([](Q&) {})
                                     << QStringList{"Top", "Mid", "Closed", "Paused", "Old", "Mined"};
        // 4.6 and 4.9 pass; 4.1 and 3 do not. Old and Mined have no rating, and a missing rating
        // never meets a minimum.
        QTest::newRow("minimum rating")
            << std::function<void(Q&)>([](Q& q) { q.minRating = 4.5; }) << QStringList{"Top", "Closed"};
        // With 4.65 the 4.6 of Top must fall out. A bound rounded to one decimal or cut to a whole
        // number would let it through.
        QTest::newRow("minimum rating, fraction kept")
            << std::function<void(Q&)>([](Q& q) { q.minRating = 4.65; }) << QStringList{"Closed"};
        QTest::newRow("minimum reviews")
            << std::function<void(Q&)>([](Q& q) { q.minReviewCount = 100; }) << QStringList{"Top", "Paused"};
        // Old has the website "-" and Mined an empty one. Both count as none, so the filter must
        // look at more than NULL.
        QTest::newRow("has website") << std::function<void(Q&)>([](Q& q) { q.hasWebsite = true; })
                                     << QStringList{"Top", "Mid", "Closed", "Paused"};
        QTest::newRow("has e-mail") << std::function<void(Q&)>([](Q& q) { q.hasEmail = true; })
                                    << QStringList{"Mined"};
        // Top has a first phone and Mined just a second one, so either column is enough. The "-"
        // of Old is a placeholder and does not count.
        QTest::newRow("has phone") << std::function<void(Q&)>([](Q& q) { q.hasPhone = true; })
                                   << QStringList{"Top", "Mined"};
        // Temporarily closed places are hidden as well as permanently closed ones. Old has NULL in
        // that column and stays, because an unknown state is not a closed one.
        QTest::newRow("hide closed") << std::function<void(Q&)>([](Q& q) { q.hideClosed = true; })
                                     << QStringList{"Top", "Mid", "Old", "Mined"};
        // Old has NULL here too and is left out: just a place known to be unclaimed counts.
        QTest::newRow("unclaimed only")
            << std::function<void(Q&)>([](Q& q) { q.unclaimedOnly = true; }) << QStringList{"Mid"};
        // The letter "o" finds Top, Closed and Old. The rating bound then drops Old, which has no
        // rating, and hiding closed places drops Closed, so the conditions must all hold together.
        QTest::newRow("rating and hide closed, with a text filter") << std::function<void(Q&)>([](Q& q) {
            q.minRating = 4;
            q.hideClosed = true;
            q.company = "o";
        }) << QStringList{"Top"};
    }
    // Runs one filter twice over the same six records, first as a single read and then in parts,
    // and expects the same names in the same order.
    void searchByDetails()
    {
        QFETCH(std::function<void(LeadStore::LeadQuery&)>, set);
        QFETCH(QStringList, expected);
        const LeadPtr top = place("Top", "P1", "4.6", "300");
        top->setPhone("+301");
        const LeadPtr mid = place("Mid", "P2", "4.1", "40");
        mid->setUnclaimed(true);
        const LeadPtr closed =
            place("Closed", "P3", "4.9", "5", "Permanently closed", PlaceClosure::Permanently);
        const LeadPtr paused =
            place("Paused", "P4", "3", "150", "Temporarily closed", PlaceClosure::Temporarily);
        const LeadPtr old = merchant("Old", "-"); // stored before the details existed: all NULL
        old->setPhone("-");
        // The empty website gives the key "Mined-" and serves the website filter as a second form
        // of "none" beside the dash.
        const LeadPtr mined = merchant("Mined", "");
        QCOMPARE(LeadStore::InsertNewLeads({top, mid, closed, paused, old, mined}).size(), 6);
        // E-mail and second phone are set by SQL because an insert does not write them.
        QVERIFY(execRaw("UPDATE shangjiainfo SET email='a@b.example', phone2='+3099' WHERE company='Mined'"));
        // Sets the columns to NULL explicitly, so the row looks like one from before the columns
        // were filled, whatever the insert wrote for unset flags.
        QVERIFY(execRaw("UPDATE shangjiainfo SET rating=NULL, reviewcount=NULL, closed=NULL, unclaimed=NULL "
                        "WHERE company='Old'"));
        LeadStore::LeadQuery q;
        set(q);
        const StoreRead<LeadList> read = LeadStore::SearchLeads(q);
        QVERIFY2(read.ok(), qPrintable(read.error()));
        QCOMPARE(companies(read.rows), expected);
        // Read in parts over ids far apart (each part a range of its own), the rows are the same.
        QVERIFY(execRaw("UPDATE shangjiainfo SET id = id * 70000"));
        // The ids now run from 70000 to 420000. The null pointer means that no progress object is
        // passed, and 4 is the number asked for to split the read. The parts must be joined in id
        // order, since the names are compared as a sequence.
        const StoreRead<LeadList> inParts = LeadStore::SearchLeadsInParts(q, nullptr, 4);
        QVERIFY2(inParts.ok(), qPrintable(inParts.error()));
        QCOMPARE(companies(inParts.rows), expected);
    }

    // Pages in id order: a bound on the rows, a range of ids, and the range read in parts.
    void readsInPages()
    {
        LeadList list;
        for (int i = 0; i < 8; ++i)
            list << merchant(QStringLiteral("m%1").arg(i), QStringLiteral("https://m%1.test/").arg(i));
        QCOMPARE(LeadStore::InsertNewLeads(list).size(), 8);
        // Record m0 now has id 30000, m1 has 60000 and so on up to m7 with 240000, so the record
        // with index i has the id (i + 1) * 30000. The numbers below are built on that.
        QVERIFY(execRaw("UPDATE shangjiainfo SET id = id * 30000"));
        // The read result carries the id in the field rows, here a single number and not a list.
        QCOMPARE(LeadStore::LastLeadId().rows, 8 * 30000);
        LeadStore::LeadQuery q;
        q.limit = 3;
        QCOMPARE(companies(LeadStore::SearchLeads(q).rows), (QStringList{"m0", "m1", "m2"}));
        // Zero means no bound on the rows: the same query object now returns four rows where the
        // limit of 3 stood before.
        q.limit = 0;
        // The lower bound is excluded and the upper one included: above 90000 and up to 210000 lie
        // 120000, 150000, 180000 and 210000, which are m3 to m6. Passing the last id of one page
        // as afterId therefore continues without a repeated row.
        q.afterId = 3 * 30000;
        q.throughId = 7 * 30000;
        const QStringList middle{"m3", "m4", "m5", "m6"};
        QCOMPARE(companies(LeadStore::SearchLeads(q).rows), middle);
        QCOMPARE(companies(LeadStore::SearchLeadsInParts(q, nullptr, 3).rows), middle);
        // The text filter applies within the range and in each part; m5 with id 180000 lies inside
        // it.
        q.company = "m5";
        QCOMPARE(companies(LeadStore::SearchLeadsInParts(q, nullptr, 3).rows), QStringList{"m5"});
        // A read cancelled before it starts reads nothing.
        JobProgress cancelled;
        cancelled.cancel();
        // Clearing the query first matters: with the range and filter gone all eight rows would
        // match, so an empty result can come just from the cancelled progress.
        q = {};
        QVERIFY(LeadStore::SearchLeadsInParts(q, &cancelled, 4).rows.isEmpty());

        // The table's reads: ids and statuses under the same filter, then records by id in the
        // order asked, leaving out ids not stored.
        QVERIFY(LeadStore::SetLeadsStatus({5 * 30000}, LeadStatus::Done));
        // The row with id 150000, which is m4 at index 4, was set to Done just before, so the loop
        // expects that status there and Pending elsewhere.
        const auto keys = LeadStore::SearchLeadKeysInParts(q, nullptr, 3);
        QVERIFY(keys.ok());
        QCOMPARE(keys.rows.size(), 8);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(keys.rows[i].id, (i + 1) * 30000);
            QCOMPARE(keys.rows[i].status, i == 4 ? LeadStatus::Done : LeadStatus::Pending);
        }
        // Record m5 is still Pending, so it is found with that status and lost with Done. The row
        // that is Done, m4, does not match the name, which shows that both conditions must hold.
        q.company = "m5";
        q.status = LeadStatus::Pending;
        QCOMPARE(LeadStore::SearchLeadKeys(q).rows.size(), 1);
        QCOMPARE(LeadStore::SearchLeadKeys(q).rows.first().id, 6 * 30000);
        q.status = LeadStatus::Done;
        QVERIFY(LeadStore::SearchLeadKeys(q).rows.isEmpty());
        // 210000 comes before 30000 in the request and so in the answer, although the table order
        // is the other way round. The id 12345 belongs to no row and leaves no gap.
        QCOMPARE(companies(LeadStore::ReadLeadsByIds({7 * 30000, 12345, 30000}).rows),
                 (QStringList{"m6", "m0"}));
        // Reads by id keep their connection open; a change made on another is seen all the same.
        QVERIFY(execRaw("UPDATE shangjiainfo SET company = 'renamed' WHERE id = 30000"));
        // A value cached with the open connection would still be "m0" here.
        QCOMPARE(companies(LeadStore::ReadLeadsByIds({30000}).rows), QStringList{"renamed"});
        // An empty request is a success with nothing in it, not an error.
        QVERIFY(LeadStore::ReadLeadsByIds({}).ok());
        // A mining run's websites, in the order asked; a long list is read in parts.
        const auto websitesOf = [](const StoreRead<QList<LeadStore::LeadSite>>& read) {
            StoreRead<QStringList> out{{}, read.result};
            for (const LeadStore::LeadSite& site : read.rows)
                out.rows << site.website;
            return out;
        };
        // Unlike ReadLeadsByIds, an id without a row keeps its place with an empty website, so
        // position n of the answer belongs to position n of the request.
        QCOMPARE(websitesOf(LeadStore::ReadLeadSites({2 * 30000, 12345, 30000})).rows,
                 (QStringList{"https://m1.test/", QString(), "https://m0.test/"}));
        // The list holds 1 to 120000 and then 240000, which makes 120001 ids. The last one stands
        // apart so that losing the final part of the request would show.
        QList<int> many;
        for (int id = 1; id <= 120000; ++id)
            many << id;
        many << 8 * 30000;
        const StoreRead<QStringList> websites = websitesOf(LeadStore::ReadLeadSites(many));
        QVERIFY(websites.ok());
        QCOMPARE(websites.rows.size(), many.size());
        // Among 1 to 120000 just 30000, 60000, 90000 and 120000 are stored, so 119996 entries stay
        // empty; the last entry of the list is filled.
        QCOMPARE(websites.rows.count(QString()), 120000 - 4);
        // The list starts at id 1, so an id sits at index id - 1: 30000 is found at 29999. A slip
        // of one at the seam between two parts would move the later websites away from their
        // places.
        QCOMPARE(websites.rows.at(30000 - 1), QString("https://m0.test/"));
        QCOMPARE(websites.rows.at(4 * 30000 - 1), QString("https://m3.test/"));
        QCOMPARE(websites.rows.last(), QString("https://m7.test/"));
        // With the two countries a phone region is read from.
        QVERIFY(
            execRaw("UPDATE shangjiainfo SET countrycode = 'de', task_country = 'Germany' WHERE id = 30000"));
        // The country code comes back as "de", in the case in which it was stored, so a reader
        // that needs upper case has to convert it.
        const QList<LeadStore::LeadSite> sites = LeadStore::ReadLeadSites({30000}).rows;
        QCOMPARE(sites.size(), 1);
        QCOMPARE(sites.first().countryCode, QString("de"));
        QCOMPARE(sites.first().sourceCountry, QString("Germany"));
        QVERIFY(execRaw("DELETE FROM shangjiainfo"));
        // An empty table gives 0. The value therefore follows the rows present and not SQLite's
        // counter for new ids, which keeps counting after a delete.
        QCOMPARE(LeadStore::LastLeadId().rows, 0);
    }

    // Stores a nearly empty record, one without a key and a complete one, and checks which gaps
    // the insert fills and which given values it keeps or ignores.
    void insertFillsDefaults()
    {
        // An empty key and a status other than Pending: the insert has to make up a key and must
        // not take over the status.
        auto bare = std::make_shared<Lead>();
        bare->setUniqueId("");
        bare->setStatus(LeadStatus::Done);
        auto noKey = std::make_shared<Lead>();
        noKey->setCompany("NoKey");
        auto full = merchant("Full", "http://full.example", "2024-05-05 05:05:05", "+301");
        full->setAddress("1 Main St");
        full->setCategories("Cafe , Bakery");
        full->setLongitude("23.7");
        full->setLatitude("37.9");
        full->setGoogleMapsUrl("https://maps.example/?cid=1");
        full->setEmail("ignored@x"); // mined fields are not written by the insert

        const LeadList batch{bare, noKey, full};
        // All three are new, so the result equals the batch, again compared by pointer.
        QCOMPARE(LeadStore::InsertNewLeads(batch), batch);
        // Records without a key are never taken for duplicates of each other.
        QCOMPARE(LeadStore::InsertNewLeads({bare, noKey}).size(), 2);

        // The rows are bare, noKey, full, then bare and noKey once more. The second insert of the
        // same objects worked, so the key made up for a row was not a reason to recognize the
        // object again.
        const LeadList rows = LeadStore::SearchLeadRows();
        QCOMPARE(rows.size(), 5);
        const auto& b = rows[0];
        for (const QString& v : {b->Company(), b->Website(), b->Phone(), b->Address(), b->Categories(),
                                 b->Longitude(), b->Latitude(), b->GoogleMapsUrl(), b->Createdon()})
            QCOMPARE(v, QString("-"));
        // The record was Done when inserted, so a new row starts as Pending whatever the object
        // says.
        QCOMPARE(b->status(), LeadStatus::Pending);
        // A made-up key is a UUID in lower case without braces, 36 characters long.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(b->UniqueId())
                    .hasMatch());
        // Index 1 is another record of the same batch and index 3 the same object inserted again;
        // both must get keys of their own, since the column is unique.
        QVERIFY(rows[1]->UniqueId() != b->UniqueId());
        QVERIFY(rows[3]->UniqueId() != b->UniqueId());
        // Columns never written read back as empty text, not as absent values.
        QVERIFY(!b->Email().isNull() && b->Email().isEmpty());
        QVERIFY(!b->Updatedon().isNull() && b->Tiktok().isEmpty());

        const auto& f = rows[2];
        QCOMPARE(f->Company(), QString("Full"));
        QCOMPARE(f->Website(), QString("http://full.example"));
        QCOMPARE(f->Phone(), QString("+301"));
        QCOMPARE(f->Address(), QString("1 Main St"));
        QCOMPARE(f->Categories(), QString("Cafe , Bakery"));
        QCOMPARE(f->Longitude(), QString("23.7"));
        QCOMPARE(f->Latitude(), QString("37.9"));
        QCOMPARE(f->GoogleMapsUrl(), QString("https://maps.example/?cid=1"));
        // A key that is given is stored as it is; one is made up just for an empty or missing key.
        QCOMPARE(f->UniqueId(), QString("Full-http://full.example"));
        QCOMPARE(f->Createdon(), QString("2024-05-05 05:05:05"));
        QCOMPARE(f->Email(), QString(""));
    }

    // A batch is one transaction: when one record is refused, the ones before it must vanish as
    // well, and the records in memory must not keep row ids that do not exist.
    void insertFailureStoresNothing()
    {
        // The trigger refuses one certain company, which makes an insert fail in the middle of a
        // batch at will. Its message is the text that later appears as the error.
        QVERIFY(execRaw("CREATE TRIGGER boom BEFORE INSERT ON shangjiainfo WHEN NEW.company = 'boom' "
                        "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END;"));
        DiagCapture diag;
        const auto ok1 = merchant("ok1", "a");
        // The refused record stands between two good ones, so both the undoing of an earlier row
        // and the stop before a later one are covered.
        const LeadList result = LeadStore::InsertNewLeads({ok1, merchant("boom", "b"), merchant("ok2", "c")});
        QVERIFY(result.isEmpty());
        QCOMPARE(ok1->Id(), 0); // its row was rolled back
        QCOMPARE(diag.lines(), QStringList({"[数据库写入失败] refused by trigger"}));
        QVERIFY(LeadStore::SearchLeadRows().isEmpty());

        // The result tells the failure apart from a batch of known records, which is none.
        const StoreRead<LeadList> refused = LeadStore::InsertLeads({merchant("boom", "b")});
        // InsertNewLeads returns an empty list both for a failure and for a batch of known
        // records. InsertLeads carries the result as well, so a caller that must tell the two
        // apart has to use it.
        QVERIFY(!refused.ok());
        QCOMPARE(refused.error(), QString("refused by trigger"));
        QVERIFY(LeadStore::InsertLeads({merchant("ok1", "a")}).ok());
        // ok1 was stored by the line above, so this batch succeeds with nothing new in it.
        const StoreRead<LeadList> known = LeadStore::InsertLeads({merchant("ok1", "a")});
        QVERIFY(known.ok());
        QVERIFY(known.rows.isEmpty());
    }

    // A refused statement reports its reason, and the id list's other statements are rolled back.
    void refusedChangeReportsFailureAndKeepsRows()
    {
        LeadList batch;
        for (int i = 0; i < 3; ++i)
            batch << merchant(QString("M%1").arg(i), QString("w%1").arg(i));
        QCOMPARE(LeadStore::InsertNewLeads(batch).size(), 3);
        LeadStore::AddKeywordTasks({task("coffee", {}, "Greece")});
        // The first trigger protects one lead from deletion and the second refuses each update of
        // a keyword row, so a delete and a reset can both fail while the database itself is in
        // order.
        QVERIFY(execRaw("CREATE TRIGGER keepM BEFORE DELETE ON shangjiainfo WHEN OLD.company = 'M2' "
                        "BEGIN SELECT RAISE(ABORT, 'kept by trigger'); END;"
                        "CREATE TRIGGER keepK BEFORE UPDATE ON keywordlist "
                        "BEGIN SELECT RAISE(ABORT, 'kept by trigger'); END;"));
        const LeadList rows = LeadStore::SearchLeadRows();
        DiagCapture diag;
        // M0 could be deleted and M2 is refused. The count of 3 below proves that M0 was put back,
        // so a list of ids is deleted as a whole or not at all.
        const StoreResult del = LeadStore::DeleteLeads({rows[0]->Id(), rows[2]->Id()});
        QVERIFY(!del.ok);
        QCOMPARE(del.error, QString("kept by trigger"));
        QCOMPARE(LeadStore::SearchLeadRows().size(), 3);
        QVERIFY(!LeadStore::DeleteAllLeads());
        QCOMPARE(LeadStore::SearchLeadRows().size(), 3);
        // A reset is an update of the row and therefore meets the second trigger.
        const StoreResult reset = LeadStore::ResetKeywordTasks({LeadStore::SearchKeywordTaskRows()[0]->Id()});
        QVERIFY(!reset.ok);
        // One line for each refused call, in the order of the calls, with the trigger's message
        // after the operation's own prefix.
        QCOMPARE(diag.lines(),
                 QStringList({"[删除指定idmerchant失败:] kept by trigger", "[数据库清空失败] kept by trigger",
                              "[更新指定idkeyword失败:] kept by trigger"}));
        // A refused change must not leave a transaction open: the same delete without M2 works at
        // once.
        QVERIFY(LeadStore::DeleteLeads({rows[0]->Id()}).ok);
        QCOMPARE(LeadStore::SearchLeadRows().size(), 2);
    }

    // The seven texts of a row are start, end, company, website, phone, phone2 and email, in that
    // order, and an empty one sets no filter. The expected names refer to the four records that
    // search() stores, two of which it changes afterwards.
    void search_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("phone2");
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("status"); // AnyStatus: none given
        QTest::addColumn<QStringList>("expected");

        const QStringList all{"Alpha Coffee", "Beta COFFEE Bar", "Gamma Tea", "O'Brien's 100% Pub"};
        QTest::newRow("no arguments") << ""
                                      << ""
                                      << ""
                                      << ""
                                      << ""
                                      << ""
                                      << "" << AnyStatus << all;
        // search() sets Beta to Done and Gamma to DeepAnalysis, which leaves Alpha and O'Brien's
        // as the pending ones.
        QTest::newRow("status pending")
            << ""
            << ""
            << ""
            << ""
            << ""
            << ""
            << "" << int(LeadStatus::Pending) << QStringList{"Alpha Coffee", "O'Brien's 100% Pub"};
        QTest::newRow("status deep") << ""
                                     << ""
                                     << ""
                                     << ""
                                     << ""
                                     << ""
                                     << "" << int(LeadStatus::DeepAnalysis) << QStringList{"Gamma Tea"};
        // A search for Unknown looks for codes that are none of the known ones. All four rows hold
        // known codes, so nothing matches; it must not be treated as "no filter".
        QTest::newRow("status unknown: every code is known")
            << ""
            << ""
            << ""
            << ""
            << ""
            << ""
            << "" << int(LeadStatus::Unknown) << QStringList{};
        QTest::newRow("two letters, any case")
            << ""
            << ""
            << "co"
            << ""
            << ""
            << ""
            << "" << AnyStatus << QStringList{"Alpha Coffee", "Beta COFFEE Bar"};
        QTest::newRow("upper case filter")
            << ""
            << ""
            << "COF"
            << ""
            << ""
            << ""
            << "" << AnyStatus << QStringList{"Alpha Coffee", "Beta COFFEE Bar"};
        // Gamma has "-" as its website and is the one row that does not contain the word.
        QTest::newRow("website") << ""
                                 << ""
                                 << ""
                                 << "example"
                                 << ""
                                 << ""
                                 << "" << AnyStatus
                                 << QStringList{"Alpha Coffee", "Beta COFFEE Bar", "O'Brien's 100% Pub"};
        QTest::newRow("phone") << ""
                               << ""
                               << ""
                               << ""
                               << "2222"
                               << ""
                               << "" << AnyStatus << QStringList{"Beta COFFEE Bar"};
        QTest::newRow("phone2") << ""
                                << ""
                                << ""
                                << ""
                                << ""
                                << "55"
                                << "" << AnyStatus << QStringList{"Beta COFFEE Bar"};
        QTest::newRow("email") << ""
                               << ""
                               << ""
                               << ""
                               << ""
                               << ""
                               << "BETA" << AnyStatus << QStringList{"Beta COFFEE Bar"};
        // The bound is exactly Beta's creation time, down to the second, so a strict comparison
        // would lose that row.
        QTest::newRow("from, inclusive")
            << "2024-02-01 10:00:00"
            << ""
            << ""
            << ""
            << ""
            << ""
            << "" << AnyStatus << QStringList{"Beta COFFEE Bar", "Gamma Tea", "O'Brien's 100% Pub"};
        QTest::newRow("until, inclusive")
            << ""
            << "2024-02-01 10:00:00"
            << ""
            << ""
            << ""
            << ""
            << "" << AnyStatus << QStringList{"Alpha Coffee", "Beta COFFEE Bar"};
        // Alpha from 1 January lies before the range and O'Brien's from 1 April after it.
        QTest::newRow("range") << "2024-01-15 00:00:00"
                               << "2024-03-15 00:00:00"
                               << ""
                               << ""
                               << ""
                               << ""
                               << "" << AnyStatus << QStringList{"Beta COFFEE Bar", "Gamma Tea"};
        // "co" alone finds Alpha and Beta; Beta is Done and drops out through the status.
        QTest::newRow("combined") << ""
                                  << ""
                                  << "co"
                                  << ""
                                  << ""
                                  << ""
                                  << "" << int(LeadStatus::Pending) << QStringList{"Alpha Coffee"};
        QTest::newRow("quote in filter") << ""
                                         << ""
                                         << "O'Brien"
                                         << ""
                                         << ""
                                         << ""
                                         << "" << AnyStatus << QStringList{"O'Brien's 100% Pub"};
        // Pasted into the SQL text, this would make the condition true for all four rows. As a
        // plain value it is a name that no record contains.
        QTest::newRow("injection: or 1=1") << ""
                                           << ""
                                           << "' OR 1=1 --"
                                           << ""
                                           << ""
                                           << ""
                                           << "" << AnyStatus << QStringList{};
        // The company filter must be taken as text here too. search() counts the rows after the
        // query, so a delete that slipped through would show there.
        QTest::newRow("injection: second statement") << ""
                                                     << ""
                                                     << "x'; DELETE FROM shangjiainfo; --"
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << "" << AnyStatus << QStringList{};
        QTest::newRow("injection in website") << ""
                                              << ""
                                              << ""
                                              << "\") OR 1=1; DROP TABLE shangjiainfo; --"
                                              << ""
                                              << ""
                                              << "" << AnyStatus << QStringList{};
    }

    // Stores four records, gives two of them mined values, runs the search of the data row and
    // checks names, order, silence and that the table is unchanged.
    void search()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, company);
        QFETCH(QString, website);
        QFETCH(QString, phone);
        QFETCH(QString, phone2);
        QFETCH(QString, email);
        QFETCH(int, status);
        QFETCH(QStringList, expected);

        LeadStore::InsertNewLeads(
            {merchant("Alpha Coffee", "http://alpha.example", "2024-01-01 10:00:00", "+301111"),
             merchant("Beta COFFEE Bar", "http://beta.example", "2024-02-01 10:00:00", "+302222"),
             merchant("Gamma Tea", "-", "2024-03-01 10:00:00", "+303333"),
             merchant("O'Brien's 100% Pub", "http://obrien.example/a_b", "2024-04-01 10:00:00", "+304444")});
        const LeadList stored = LeadStore::SearchLeadRows();
        QCOMPARE(stored.size(), 4);
        // Phone2, e-mail and status are not taken over by an insert, so they are set on the stored
        // copy, which has its row id, and written with UpdateLead.
        stored[1]->setEmail("info@beta.example");
        stored[1]->setPhone2("555");
        stored[1]->setStatus(LeadStatus::Done);
        stored[1]->setUpdatedon("2024-06-01 00:00:00");
        LeadStore::UpdateLead(*stored[1]);
        stored[2]->setStatus(LeadStatus::DeepAnalysis);
        LeadStore::UpdateLead(*stored[2]);

        // Created after the preparation, so the lines compared below belong to the searches.
        DiagCapture diag;
        const LeadList rows = LeadStore::SearchLeadRows(dateArg(start), dateArg(end), company, website, phone,
                                                        phone2, email, statusArg(status));
        QCOMPARE(companies(rows), expected);
        // Ids must rise strictly from row to row, which rules out both another order and a row
        // returned twice.
        for (qsizetype i = 1; i < rows.size(); ++i)
            QVERIFY(rows[i - 1]->Id() < rows[i]->Id());
        QCOMPARE(diag.lines(), QStringList());
        QCOMPARE(LeadStore::SearchLeadRows().size(), 4);
    }

    // Shows which fields UpdateLead writes: the eight contact fields, the status and the update
    // time. Name, website, phone, key and creation time belong to the insert and stay.
    void updateInfo()
    {
        LeadStore::InsertNewLeads({merchant("A", "http://a.example", "2024-01-01 00:00:00", "+30")});
        // value(0) gives a null pointer for an empty list, so the check after it reports a missing
        // row where an index would crash.
        const LeadPtr stored = LeadStore::SearchLeadRows().value(0);
        QVERIFY(stored);

        // A record of the current run still carries id 0: nothing may change.
        auto unsaved = merchant("A", "http://a.example");
        unsaved->setEmail("lost@x");
        unsaved->setStatus(LeadStatus::Done);
        // The unique key matches the stored row, yet nothing may change: the update finds its row
        // by id alone, and 0 belongs to none.
        LeadStore::UpdateLead(*unsaved);
        QCOMPARE(scalar("SELECT count(*) FROM shangjiainfo WHERE email IS NOT NULL OR isdo <> '0'"),
                 QString("0"));

        // Company and website are set to other values so that an update which wrote them too would
        // be caught below.
        Lead mined;
        mined.setId(stored->Id());
        mined.setCompany("Renamed");
        mined.setWebsite("http://renamed.example");
        mined.setEmail("a@a.example");
        mined.setFacebook("fb");
        mined.setTiktok("tt");
        mined.setInstagram("ig");
        mined.setLinkedin("li");
        mined.setWhatsapp("wa");
        mined.setPhone2("+31");
        mined.setTwitter("tw");
        mined.setStatus(LeadStatus::DeepAnalysis);
        mined.setUpdatedon("2024-07-07 07:07:07");
        DiagCapture diag;
        LeadStore::UpdateLead(mined);
        QCOMPARE(diag.lines(), QStringList());

        auto row = LeadStore::SearchLeadRows().value(0);
        QCOMPARE(row->Email(), QString("a@a.example"));
        QCOMPARE(row->Facebook(), QString("fb"));
        QCOMPARE(row->Tiktok(), QString("tt"));
        QCOMPARE(row->Instagram(), QString("ig"));
        QCOMPARE(row->Linkedin(), QString("li"));
        QCOMPARE(row->Whatsapp(), QString("wa"));
        QCOMPARE(row->Phone2(), QString("+31"));
        QCOMPARE(row->Twitter(), QString("tw"));
        QCOMPARE(row->status(), LeadStatus::DeepAnalysis);
        QCOMPARE(row->Updatedon(), QString("2024-07-07 07:07:07"));
        QCOMPARE(row->Company(), QString("A"));
        QCOMPARE(row->Website(), QString("http://a.example"));
        QCOMPARE(row->Phone(), QString("+30"));
        QCOMPARE(row->UniqueId(), QString("A-http://a.example"));
        QCOMPARE(row->Createdon(), QString("2024-01-01 00:00:00"));

        // Absent values: contacts become empty, status pending, update time empty.
        Lead bare;
        // A lead with nothing but an id wipes the contacts of its row. Callers that change a
        // single field must therefore start from the stored record, or use UpdateMined.
        bare.setId(stored->Id());
        LeadStore::UpdateLead(bare);
        row = LeadStore::SearchLeadRows().value(0);
        QCOMPARE(row->Email(), QString(""));
        QCOMPARE(row->Twitter(), QString(""));
        QCOMPARE(row->status(), LeadStatus::Pending);
        QCOMPARE(row->Updatedon(), QString(""));
        // The absent values were written as empty text and not as NULL, so a test for NULL no
        // longer tells whether a row was ever updated.
        QCOMPARE(scalar("SELECT count(*) FROM shangjiainfo WHERE email IS NULL OR updatedon IS NULL"),
                 QString("0"));
    }

    // The stored codes never change: files of every earlier version must read the same.
    void statusCodes()
    {
        const QList<std::pair<LeadStatus, QString>> leads{{LeadStatus::Pending, "0"},
                                                          {LeadStatus::Done, "1"},
                                                          {LeadStatus::DeepAnalysis, "2"},
                                                          {LeadStatus::Failed, "3"}};
        for (const auto& [status, code] : leads) {
            QCOMPARE(StatusCodes::Code(status), code);
            QCOMPARE(StatusCodes::LeadStatusOf(code), status);
        }
        // The two tables number their states differently: "2" means Failed for a task and
        // DeepAnalysis for a lead, so a code must be read with the function of its own kind.
        const QList<std::pair<TaskStatus, QString>> tasks{
            {TaskStatus::Pending, "0"}, {TaskStatus::Done, "1"}, {TaskStatus::Failed, "2"}};
        for (const auto& [status, code] : tasks) {
            QCOMPARE(StatusCodes::Code(status), code);
            QCOMPARE(StatusCodes::TaskStatusOf(code), status);
        }
        // Unknown has no code and gives a null string. Writers have to handle it before they build
        // a statement, as isdo does not accept NULL.
        QVERIFY(StatusCodes::Code(LeadStatus::Unknown).isNull());
        QVERIFY(StatusCodes::Code(TaskStatus::Unknown).isNull());
        // The codes are compared as exact text: " 1" and "01" would pass as 1 if they were parsed
        // as numbers, but must read as Unknown.
        for (const QString& strange : {QString(), QString(""), QString("9"), QString(" 1"), QString("01")})
            QCOMPARE(StatusCodes::LeadStatusOf(strange), LeadStatus::Unknown);
        QCOMPARE(StatusCodes::TaskStatusOf("3"), TaskStatus::Unknown); // "3" is a lead code only
    }

    // A row with a code this version does not know loads as Unknown, is found by an Unknown
    // search, and keeps its code through every write; a status write of Unknown changes nothing.
    void unknownCodesStayAsStored()
    {
        LeadStore::InsertNewLeads({merchant("Nine", "n"), merchant("Empty", "e"), merchant("Known", "k")});
        // Written by SQL, since the store itself writes no such code. The update time 'u' is a
        // marker that shows later whether the row was touched.
        QVERIFY(execRaw("UPDATE shangjiainfo SET isdo = '9', updatedon = 'u' WHERE company = 'Nine';"
                        "UPDATE shangjiainfo SET isdo = '' WHERE company = 'Empty';"
                        "UPDATE shangjiainfo SET isdo = '1' WHERE company = 'Known';"));
        DiagCapture diag;
        LeadList rows = LeadStore::SearchLeadRows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0]->status(), LeadStatus::Unknown);
        QCOMPARE(rows[1]->status(), LeadStatus::Unknown);
        QCOMPARE(rows[2]->status(), LeadStatus::Done);
        // An empty code counts as unknown just like '9'. The Done row must not be in the list.
        QCOMPARE(companies(LeadStore::SearchLeadRows({}, {}, {}, {}, {}, {}, {}, LeadStatus::Unknown)),
                 QStringList({"Nine", "Empty"}));
        // Nine and Empty both contain an "e". The condition for unknown codes has to combine with
        // the other filters and not replace them.
        QCOMPARE(companies(LeadStore::SearchLeadRows({}, {}, "e", {}, {}, {}, {}, LeadStatus::Unknown)),
                 QStringList({"Nine", "Empty"}));

        // The record was loaded as Unknown and is written back in that state: its e-mail must be
        // saved while the code '9' stays in the row.
        rows[0]->setEmail("nine@n.test");
        QVERIFY(LeadStore::UpdateLead(*rows[0]).ok);
        MinedContacts mined;
        mined.id = rows[1]->Id();
        mined.status = LeadStatus::Unknown;
        mined.updatedOn = "2026-01-01 00:00:00";
        QVERIFY(LeadStore::UpdateMined(mined).ok);
        // The three codes joined by bars are 9, an empty one and 1, so "9||1" shows that both
        // writes left the codes alone.
        QCOMPARE(scalar("SELECT group_concat(isdo, '|') FROM shangjiainfo ORDER BY id"), QString("9||1"));
        QCOMPARE(scalar("SELECT email FROM shangjiainfo WHERE company = 'Nine'"), QString("nine@n.test"));
        QCOMPARE(diag.lines(), QStringList());

        // Here Unknown is the value to be set, which is refused as an error with one line. The row
        // of Known is in the list too and keeps its '1'.
        QVERIFY(!LeadStore::SetLeadsStatus({rows[0]->Id(), rows[2]->Id()}, LeadStatus::Unknown).ok);
        QCOMPARE(diag.lines().size(), 1);
        QCOMPARE(scalar("SELECT group_concat(isdo, '|') FROM shangjiainfo ORDER BY id"), QString("9||1"));
        // An accepted status change clears the update time, so the surviving marker proves that
        // the refused one wrote nothing.
        QCOMPARE(scalar("SELECT updatedon FROM shangjiainfo WHERE company = 'Nine'"), QString("u"));

        LeadStore::AddKeywordTasks({task("coffee", {}, "Greece"), task("tea", {}, "Greece")});
        QVERIFY(execRaw("UPDATE keywordlist SET isdo = '7' WHERE keyword = 'coffee';"));
        const KeywordTaskList tasks = LeadStore::SearchKeywordTaskRows();
        QCOMPARE(tasks[0]->status(), TaskStatus::Unknown);
        QCOMPARE(tasks[1]->status(), TaskStatus::Pending);
        // The arguments are start, end, keyword, country and status, so this filters by status
        // alone.
        const KeywordTaskList unknown = LeadStore::SearchKeywordTaskRows({}, {}, {}, {}, TaskStatus::Unknown);
        QCOMPARE(unknown.size(), 1);
        QCOMPARE(unknown[0]->Keyword(), QString("coffee"));
        QVERIFY(!LeadStore::SetKeywordTaskStatus(tasks[0]->Id(), TaskStatus::Unknown).ok);
        QCOMPARE(scalar("SELECT isdo FROM keywordlist WHERE keyword = 'coffee'"), QString("7"));

        // A new row has no code to keep: an unknown task status is stored as pending.
        const auto strange = task("juice", {}, "Greece");
        strange->setStatus(TaskStatus::Unknown);
        QVERIFY(LeadStore::AddKeywordTasks({strange}).ok);
        QCOMPARE(scalar("SELECT isdo FROM keywordlist WHERE keyword = 'juice'"), QString("0"));
    }

    // Checks that changes by id reach the listed rows and no others, with short lists and with a
    // very long one.
    void resetAndDeleteByIds()
    {
        LeadList batch;
        for (int i = 0; i < 4; ++i)
            batch << merchant(QString("M%1").arg(i), "w");
        LeadStore::InsertNewLeads(batch);
        LeadList rows = LeadStore::SearchLeadRows();
        for (const auto& r : rows) {
            r->setStatus(LeadStatus::Done);
            // Gives each row an update time, so that its clearing by a status change can be seen
            // on some rows and its absence on the others.
            r->setUpdatedon("2024-01-02 00:00:00");
            LeadStore::UpdateLead(*r);
        }

        DiagCapture diag;
        // Setting a status also empties the update time. M0 and M2 lose it, while M1, which is not
        // in the list, keeps both status and time.
        LeadStore::SetLeadsStatus({rows[0]->Id(), rows[2]->Id()}, LeadStatus::DeepAnalysis);
        rows = LeadStore::SearchLeadRows();
        QCOMPARE(rows[0]->status(), LeadStatus::DeepAnalysis);
        QCOMPARE(rows[0]->Updatedon(), QString(""));
        QCOMPARE(rows[1]->status(), LeadStatus::Done);
        QCOMPARE(rows[1]->Updatedon(), QString("2024-01-02 00:00:00"));
        QCOMPARE(rows[2]->status(), LeadStatus::DeepAnalysis);

        LeadStore::DeleteLeads({rows[1]->Id()});
        QCOMPARE(companies(LeadStore::SearchLeadRows()), QStringList({"M0", "M2", "M3"}));

        // A selection far longer than one statement may be.
        QList<int> many;
        // These ids, from 1000001 to 1300000, belong to no row. The one real id comes last, so it
        // is reached just when the whole list is worked through.
        for (int i = 1; i <= 300000; ++i)
            many << 1000000 + i;
        many << rows[3]->Id();
        LeadStore::SetLeadsStatus(many, LeadStatus::Pending);
        // M1 is gone, so index 2 is M3, the row whose id closed the long list. Its change from
        // Done to Pending proves that the last part was run.
        QCOMPARE(LeadStore::SearchLeadRows().value(2)->status(), LeadStatus::Pending);
        LeadStore::DeleteLeads(many);
        QCOMPARE(companies(LeadStore::SearchLeadRows()), QStringList({"M0", "M2"}));
        QCOMPARE(diag.lines(), QStringList());
    }

    void emptyIdListsTouchNothing()
    {
        // Without a key every opening fails with a line: no line means nothing was opened.
        DatabaseKey::setHex(QString());
        DiagCapture diag;
        LeadStore::SetLeadsStatus({}, LeadStatus::Pending);
        LeadStore::DeleteLeads({});
        LeadStore::ResetKeywordTasks({});
        LeadStore::DeleteKeywordTasks({});
        QCOMPARE(diag.lines(), QStringList());
        // The counterpart to the empty lists: a single id does need the database, and the missing
        // key then gives exactly one line. The key stays empty afterwards, and init loads it for
        // the next test.
        LeadStore::DeleteLeads({1});
        QCOMPARE(diag.lines().size(), 1);
    }

    // Clearing the leads must leave the keyword tasks in the other table alone.
    void clearKeepsKeywords()
    {
        LeadStore::InsertNewLeads({merchant("A", "a"), merchant("B", "b")});
        LeadStore::AddKeywordTasks({task("coffee", {}, "Greece")});
        LeadStore::DeleteAllLeads();
        QVERIFY(LeadStore::SearchLeadRows().isEmpty());
        QCOMPARE(LeadStore::SearchKeywordTaskRows().size(), 1);
        // The row ids go on counting, so a cleared id never comes back.
        LeadStore::InsertNewLeads({merchant("C", "c")});
        // A and B had the ids 1 and 2, and the next row gets 3 although the table was empty. That
        // comes from AUTOINCREMENT; without it SQLite could give an old id again, and a lead still
        // in memory would then point to another row.
        QCOMPARE(LeadStore::SearchLeadRows().value(0)->Id(), 3);
    }

    // Follows keyword tasks through their whole life: adding, searching, status changes, counting
    // an error, reset and deletion.
    void keywordTasks()
    {
        DiagCapture diag;
        const auto plain = task("coffee", {}, "Greece");
        const auto city = task("tea", "Athens", "Greece");
        const auto other = task("Coffee beans", "Lyon", "France");
        // The count set on the object must not be stored: a new task starts with 0 errors, as
        // checked below.
        other->setErrcount(7);
        LeadStore::AddKeywordTasks({plain, city, other});

        KeywordTaskList rows = LeadStore::SearchKeywordTaskRows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0]->Keyword(), QString("coffee"));
        QCOMPARE(rows[0]->City(), QString(""));
        QCOMPARE(rows[0]->State(), QString(""));
        QCOMPARE(rows[0]->Country(), QString("Greece"));
        // Keyword and country are joined without a separator, and the null city and state add
        // nothing.
        QCOMPARE(rows[0]->Uniqueid(), QString("coffeeGreece"));
        QCOMPARE(rows[0]->status(), TaskStatus::Pending);
        QCOMPARE(rows[0]->Updatedon(), QString(""));
        QCOMPARE(rows[1]->City(), QString("Athens"));
        QVERIFY(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$")
                    .match(rows[0]->Createdon())
                    .hasMatch());
        QCOMPARE(rows[2]->Createdon(), rows[0]->Createdon()); // one time for the batch
        QCOMPARE(scalar("SELECT group_concat(errcount) FROM keywordlist"), QString("0,0,0"));
        // The code has to be stored as text, since it is compared with text codes; a number would
        // look the same when printed.
        QCOMPARE(scalar("SELECT typeof(isdo) FROM keywordlist LIMIT 1"), QString("text"));

        // "coffee" and "Coffee beans" both match, so the keyword filter finds parts of a keyword
        // in any case.
        QCOMPARE(LeadStore::SearchKeywordTaskRows({}, {}, "COFFEE").size(), 2);
        QCOMPARE(LeadStore::SearchKeywordTaskRows({}, {}, {}, "fra").size(), 1);
        QCOMPARE(LeadStore::SearchKeywordTaskRows({}, {}, {}, {}, std::nullopt).size(), 3);
        QCOMPARE(LeadStore::SearchKeywordTaskRows({}, {}, {}, {}, TaskStatus::Done).size(), 0);
        // As part of the SQL text this would be true for each row; as a value it matches nothing.
        QCOMPARE(LeadStore::SearchKeywordTaskRows({}, {}, "' OR ''='").size(), 0);
        // Both bounds are the exact creation second and still find all three, so both are
        // inclusive. One second later finds none.
        const auto created = QDateTime::fromString(rows[0]->Createdon(), "yyyy-MM-dd HH:mm:ss");
        QCOMPARE(LeadStore::SearchKeywordTaskRows(created, created).size(), 3);
        QCOMPARE(LeadStore::SearchKeywordTaskRows(created.addSecs(1)).size(), 0);

        // Changing the status also stamps the update time, which a reset empties again.
        LeadStore::SetKeywordTaskStatus(rows[0]->Id(), TaskStatus::Done);
        LeadStore::SetKeywordTaskStatus(rows[1]->Id(), TaskStatus::Failed);
        rows = LeadStore::SearchKeywordTaskRows();
        QCOMPARE(rows[0]->status(), TaskStatus::Done);
        QVERIFY(!rows[0]->Updatedon().isEmpty());
        QCOMPARE(LeadStore::SearchKeywordTaskRows({}, {}, {}, {}, TaskStatus::Done).size(), 1);

        // One error is counted first, so that the reset has a count to bring back to 0 as well as
        // states and times.
        LeadStore::CountKeywordTaskError(rows[2]->Id());
        LeadStore::ResetKeywordTasks({rows[0]->Id(), rows[1]->Id(), rows[2]->Id()});
        rows = LeadStore::SearchKeywordTaskRows();
        for (const auto& r : rows) {
            QCOMPARE(r->status(), TaskStatus::Pending);
            QCOMPARE(r->Updatedon(), QString(""));
        }
        QCOMPARE(scalar("SELECT group_concat(errcount) FROM keywordlist"), QString("0,0,0"));

        LeadStore::DeleteKeywordTasks({rows[1]->Id()});
        rows = LeadStore::SearchKeywordTaskRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1]->Keyword(), QString("Coffee beans"));
        QCOMPARE(rows[1]->Errcount(), 0);
        QCOMPARE(diag.lines(), QStringList());
    }

    // Each row gives the number of errors counted, the status expected after them and whether the
    // update time is then set. The limit lies between two and three.
    void keywordErrorCount_data()
    {
        QTest::addColumn<int>("calls");
        QTest::addColumn<TaskStatus>("status");
        QTest::addColumn<bool>("stamped");
        QTest::newRow("one") << 1 << TaskStatus::Pending << false;
        QTest::newRow("two") << 2 << TaskStatus::Pending << false;
        QTest::newRow("three") << 3 << TaskStatus::Failed << true;
        // Counting goes on past the limit: the task stays Failed and its count becomes 4.
        QTest::newRow("four") << 4 << TaskStatus::Failed << true;
    }

    // Two tasks are stored and errors counted on the first alone, so a count that touched other
    // rows would show on the second.
    void keywordErrorCount()
    {
        QFETCH(int, calls);
        QFETCH(TaskStatus, status);
        QFETCH(bool, stamped);
        LeadStore::AddKeywordTasks({task("coffee", {}, "Greece"), task("tea", {}, "Greece")});
        const KeywordTaskList before = LeadStore::SearchKeywordTaskRows();
        for (int i = 0; i < calls; ++i)
            LeadStore::CountKeywordTaskError(before[0]->Id());
        const KeywordTaskList after = LeadStore::SearchKeywordTaskRows();
        QCOMPARE(after[0]->status(), status);
        QCOMPARE(!after[0]->Updatedon().isEmpty(), stamped);
        QCOMPARE(scalar(QString("SELECT errcount FROM keywordlist WHERE id = %1").arg(before[0]->Id())),
                 QString::number(calls));
        QCOMPARE(scalar(QString("SELECT errcount FROM keywordlist WHERE id = %1").arg(before[1]->Id())),
                 QString("0"));
        QCOMPARE(after[1]->status(), TaskStatus::Pending);
    }

    void keywordBatchIsAllOrNothing()
    {
        auto broken = std::make_shared<KeywordTask>(); // no keyword: the column refuses it
        broken->setCountry("Greece");
        DiagCapture diag;
        // The valid task comes first, so it would remain in the table if the tasks were not added
        // in one transaction.
        LeadStore::AddKeywordTasks({task("coffee", {}, "Greece"), broken});
        const QStringList lines = diag.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("[AddToKeyWordList] ") && lines[0].contains("NOT NULL"),
                 qPrintable(lines[0]));
        QVERIFY(LeadStore::SearchKeywordTaskRows().isEmpty());
    }

    // Closing reports its success with a line, and a later read still works, so the store opens
    // the database again when needed.
    void flushAndClose()
    {
        LeadStore::InsertNewLeads({merchant("A", "a")});
        DiagCapture diag;
        LeadStore::FlushAndClose();
        QCOMPARE(diag.lines(), QStringList({"缓存合并完成"}));
        QCOMPARE(LeadStore::SearchLeadRows().size(), 1);
    }

    // The text picks the kind of damage in the test below: "wrong key" and "no key" leave the file
    // alone, while the others overwrite it, and a value not named in a branch there ends up as the
    // plain file.
    void unreadableDatabase_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("wrong key") << "wrong key";
        QTest::newRow("no key") << "no key";
        QTest::newRow("garbage file") << "garbage";
        QTest::newRow("first page overwritten") << "header";
        QTest::newRow("plain sqlite file") << "plain";
    }

    // Every operation reports its own line and gives nothing back; none crashes or leaks the key.
    void unreadableDatabase()
    {
        QFETCH(QString, damage);
        LeadList batch;
        for (int i = 0; i < 50; ++i)
            batch << merchant(QString("M%1").arg(i), "w");
        LeadStore::InsertNewLeads(batch);
        LeadStore::AddKeywordTasks({task("coffee", {}, "Greece")});
        // Merges the write-ahead log into the main file before anything is damaged, so that the
        // rows do not live in the log that is deleted below.
        LeadStore::FlushAndClose();
        // Kept before the key is replaced: it is needed to search the messages for it and to put
        // it back at the end.
        const QString key = DatabaseKey::hex();
        const QString path = DataPaths::leadDatabase();

        if (damage == "wrong key") {
            // 64 hex digits have the right form for a key, so the failure comes from the wrong
            // value and not from a malformed one.
            DatabaseKey::setHex(QString(64, QLatin1Char('a')));
        } else if (damage == "no key") {
            DatabaseKey::setHex(QString());
        } else {
            // SQLite would read pages from a remaining log in place of those in the file, and the
            // damage might then not show.
            QFile::remove(path + "-wal");
            QFile::remove(path + "-shm");
            QFile f(path);
            // ReadWrite keeps the contents, so that just the first bytes are overwritten. The
            // other two kinds start from an empty file.
            QVERIFY(f.open(damage == "header" ? QIODevice::ReadWrite
                                              : QIODevice::WriteOnly | QIODevice::Truncate));
            if (damage == "garbage") {
                QByteArray junk;
                // The product taken modulo 256 gives 0, 239, 222 and so on. The bytes are mixed
                // but the same in each run, so a failure can be repeated.
                for (int i = 0; i < 8192; ++i)
                    junk.append(static_cast<char>((i * 7919) & 0xff));
                f.write(junk);
            } else if (damage == "header") {
                f.write(QByteArray(1024, '\x5a'));
            } else {
                // Closing leaves an empty file on disk, which the tool then fills as an ordinary
                // unencrypted database. In the other branches the destructor closes the file at
                // the end of the block, before the first operation.
                f.close();
                QProcess p;
                // Needs the sqlite3 tool at this path; without it the wait returns false and the
                // test fails here.
                p.start("/usr/bin/sqlite3", {path, "CREATE TABLE shangjiainfo (id INTEGER);"});
                QVERIFY(p.waitForFinished(20000));
                QCOMPARE(p.exitCode(), 0);
            }
        }

        DiagCapture diag;
        // Each operation says it failed and why; none reports success.
        QStringList errors;
        // Collects the error text while checking it, so the texts can be searched for the key
        // afterwards. A failure without a text counts as wrong too.
        auto failed = [&errors](const StoreResult& r) {
            errors << r.error;
            return !r.ok && !r.error.isEmpty();
        };
        // The calls from here on must stay in step with the list of prefixes below: each gives one
        // line, compared by position. A call added here needs its prefix at the same place there.
        QVERIFY(failed(LeadStore::InitializeDatabase()));
        // The asynchronous insert returns just the list, without a reason, so its failure shows as
        // an empty list and as a line.
        QVERIFY(LeadStore::InsertLeadsAsync({merchant("New", "n")}).result().isEmpty());
        const StoreRead<LeadList> read = LeadStore::SearchLeads();
        QVERIFY(failed(read.result));
        QVERIFY(read.rows.isEmpty());
        QVERIFY(LeadStore::SearchLeadRows({}, {}, "M").isEmpty());
        Lead upd;
        upd.setId(1);
        QVERIFY(failed(LeadStore::UpdateLead(upd)));
        QVERIFY(failed(LeadStore::SetLeadsStatus({1, 2}, LeadStatus::Pending)));
        QVERIFY(failed(LeadStore::DeleteLeads({1})));
        QVERIFY(failed(LeadStore::DeleteAllLeads()));
        QVERIFY(failed(LeadStore::AddKeywordTasks({task("tea", {}, "Greece")})));
        const StoreRead<KeywordTaskList> keywords = LeadStore::SearchKeywordTasks();
        QVERIFY(failed(keywords.result));
        QVERIFY(keywords.rows.isEmpty());
        QVERIFY(failed(LeadStore::ResetKeywordTasks({1})));
        QVERIFY(failed(LeadStore::DeleteKeywordTasks({1})));
        QVERIFY(failed(LeadStore::CountKeywordTaskError(1)));
        QVERIFY(failed(LeadStore::SetKeywordTaskStatus(1, TaskStatus::Done)));
        QVERIFY(failed(LeadStore::FlushAndClose()));
        // The comparison ignores case because hex digits may be written either way.
        for (const QString& e : errors)
            QVERIFY(!e.contains(key, Qt::CaseInsensitive));

        const QStringList prefixes{"[数据库初始化,建表操作失败] ",
                                   "[数据库写入失败] ",
                                   "GetAllData_main_by_search异常: ",
                                   "GetAllData_main_by_search异常: ",
                                   "[数据库更新失败] ",
                                   "[更新指定idmerchant失败:] ",
                                   "[删除指定idmerchant失败:] ",
                                   "[数据库清空失败] ",
                                   "[AddToKeyWordList] ",
                                   "[GetAllData_keyword_by_search:] ",
                                   "[更新指定idkeyword失败:] ",
                                   "[删除指定idkeyword失败:] ",
                                   "[更新指定id_errorcount失败:] ",
                                   "[更新指定id_isdo=2失败:] ",
                                   "[数据库 FlushAndClose 失败] "};
        const QStringList lines = diag.lines();
        // Fifteen calls and fifteen prefixes: an operation that reported twice or not at all would
        // break the count before the texts are compared.
        QCOMPARE(lines.size(), prefixes.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QVERIFY2(lines[i].startsWith(prefixes[i]), qPrintable(lines[i]));
            QVERIFY2(lines[i].size() > prefixes[i].size(), qPrintable(lines[i])); // the error text follows
            QVERIFY(!lines[i].contains(key, Qt::CaseInsensitive));
        }

        if (damage == "wrong key" || damage == "no key") {
            // Nothing was lost: with the right key everything is still there.
            DatabaseKey::setHex(key);
            // The failed operations above included deletes and a clear. All 50 leads and the one
            // task must still be there, so none of them touched the file.
            QCOMPARE(LeadStore::SearchLeadRows().size(), 50);
            QCOMPARE(LeadStore::SearchKeywordTaskRows().size(), 1);
        }
    }

    // Damages a part of a larger file and checks that a read returns the rows before the first
    // unreadable place and reports the failure once.
    void damagedPagesLoseOnlyWhatIsDamaged()
    {
        LeadList batch;
        for (int i = 0; i < 3000; ++i)
            batch << merchant(QString("Merchant %1 with a longer name").arg(i),
                              QString("http://m%1.example").arg(i));
        LeadStore::InsertNewLeads(batch);
        LeadStore::FlushAndClose();
        const QString path = DataPaths::leadDatabase();
        // The log was merged above. A leftover one could supply undamaged pages and hide the
        // damage.
        QFile::remove(path + "-wal");
        QFile::remove(path + "-shm");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        // Makes sure that the file is big enough for its last quarter to hold many rows.
        QVERIFY(size > 100000);
        // Scribble over the last quarter of the file: rows stored there cannot be read any more.
        f.seek(size * 3 / 4);
        f.write(QByteArray(static_cast<int>(size / 4), '\x11'));
        f.close();

        DiagCapture diag;
        const LeadList rows = LeadStore::SearchLeadRows();
        // Unlike a file that cannot be opened, this read keeps what it got before the error, so
        // the list may be incomplete; the diagnostic line is the sign of it.
        QVERIFY(rows.size() < 3000);
        const QStringList lines = diag.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("GetAllData_main_by_search异常: "), qPrintable(lines[0]));
        // Row i must be merchant i, so the rows returned are an unbroken run from the first one,
        // without gaps or mixed-up contents.
        for (qsizetype i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i]->Company(), QString("Merchant %1 with a longer name").arg(i));
    }

    // A second implementation opens the file with the key; plain SQLite cannot read it at all.
    void encryptedOnDisk()
    {
        // The markers are plain ASCII words that could be found in the raw bytes if the contents
        // were written unencrypted.
        LeadStore::InsertNewLeads(
            {merchant("PlainMarker Cafe", "http://marker.example"), merchant("Second Marker", "-")});
        LeadStore::AddKeywordTasks({task("markerword", {}, "Greece")});

        // The log is searched too, because fresh rows may still lie there and not in the main
        // file. It may also be absent, and then it is passed over.
        for (const QString& file : {DataPaths::leadDatabase(), DataPaths::leadDatabase() + "-wal"}) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = f.readAll();
            QVERIFY2(!bytes.contains("PlainMarker") && !bytes.contains("markerword"), qPrintable(file));
            // An ordinary SQLite file begins with this text; an encrypted one must not show even
            // that.
            QVERIFY(!bytes.startsWith("SQLite format 3"));
        }

        QProcess shell;
        shell.start("/usr/bin/sqlcipher", {DataPaths::leadDatabase()});
        QVERIFY(shell.waitForStarted(20000));
        // In the form x'...' SQLCipher takes the hex digits as the raw key and not as a passphrase
        // to derive one from. The statement has to come first, before anything reads the file. It
        // goes in through standard input, so the key is not among the arguments of the process.
        shell.write(QString("PRAGMA key = \"x'%1'\";\n"
                            "SELECT company || '|' || isdo FROM shangjiainfo ORDER BY id;\n"
                            "SELECT keyword FROM keywordlist;\n"
                            "PRAGMA journal_mode;\n")
                        .arg(DatabaseKey::hex())
                        .toUtf8());
        // The shell ends when its input does. Without this it would wait for more, and the wait
        // below would run into its 20 seconds.
        shell.closeWriteChannel();
        QVERIFY(shell.waitForFinished(20000));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardError()), QString());
        // The lines are two leads with code 0, the keyword and the journal mode. There is none for
        // the key statement, so a shell that answers it with text makes this comparison fail.
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
                 QStringList({"PlainMarker Cafe|0", "Second Marker|0", "markerword", "wal"}));

        QProcess plain;
        plain.start("/usr/bin/sqlite3", {DataPaths::leadDatabase(), "SELECT count(*) FROM shangjiainfo;"});
        QVERIFY(plain.waitForFinished(20000));
        // The ordinary tool must refuse the file, and the message checked below makes sure that
        // the contents are the reason and not, say, a missing table.
        QVERIFY(plain.exitCode() != 0);
        const QString err = QString::fromUtf8(plain.readAllStandardError());
        QVERIFY2(err.contains("file is not a database"), qPrintable(err));
    }
};

// Starts the tests with a QCoreApplication and no window system, so they also run without a
// display. The moc file is included after it because the Q_OBJECT class is declared in a source
// file and not in a header.
QTEST_GUILESS_MAIN(tst_LeadStore)
#include "tst_LeadStore.moc"
