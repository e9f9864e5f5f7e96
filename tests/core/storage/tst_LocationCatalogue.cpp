/*
 * Tests the path of the location data from gzipped CSV to an encrypted catalogue file and on to
 * the caches in memory. CatalogueCsv unpacks and parses, CatalogueBuilder writes the file when it
 * is missing, outdated or not readable with the key, and LocationCatalogue loads it and answers
 * lookups. Most tests use a tiny source with awkward rows; one uses the full delivered data.
 * Success of a load or a parse shows as an empty error string, so many checks test for emptiness.
 */
#include "config/DataPaths.h"
#include "storage/CatalogueBuilder.h"
#include "storage/CatalogueCsv.h"
#include "storage/LocationCatalogue.h"
#include "storage/SqlCipherConnection.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

// 64 hex digits, that is 32 bytes: the raw key form that SQLCipher takes inside x'...'.
const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
const QString kOtherKey = QStringLiteral("ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");

// Three countries, four states and three cities, with the special cases built in: a quoted comma,
// doubled quotes, an empty short name, an umlaut, and state 30 whose country 99 does not exist.
// extraCity is appended to the CSV text as it is, so a good row needs the form "id,stateID,name"
// and its own line feed.
CatalogueBuilder::Source smallSource(const QByteArray& extraCity = {})
{
    CatalogueBuilder::Source s;
    s.countriesGz = TestSupport::gzip(
        "countryID,name,Short3Name\n1,Aland,ALA\n2,\"Bonaire, Sint Eustatius\",BES\n3,Empty,\n");
    s.statesGz = TestSupport::gzip(
        "stateID,countryID,name\n10,1,North\n11,1,South\n20,2,\"The \"\"Isle\"\"\"\n30,99,Orphan\n");
    s.citiesGz = TestSupport::gzip("cityID,stateID,name\n100,10,Nordby\n101,10,Zürich\n102,20,Kralendijk\n" +
                                   extraCity);
    return s;
}

// Adds up the lengths of the lists in a map from parent id to rows, which gives the number of rows
// in the whole table; an empty map gives 0.
int totalOf(const auto& map)
{
    int n = 0;
    for (const auto& list : map)
        n += static_cast<int>(list.size());
    return n;
}

} // namespace

class tst_LocationCatalogue : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row. The loaded catalogue is
    // static, so without the reset one test would see the caches of the one before; the fresh
    // folder does the same for the file.
    void init()
    {
        m_dir = TestSupport::useTemporaryDataFolder();
        LocationCatalogue::ResetForTests();
    }

    void csvParse_data()
    {
        // Each row gives the text, the data rows expected without the header, and whether the text
        // is valid. Invalid text must yield no rows at all, not the ones before the error.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<bool>("valid");
        using R = QList<QStringList>;
        QTest::newRow("plain") << QByteArray("a,b\n1,x\n2,y\n") << R{{"1", "x"}, {"2", "y"}} << true;
        QTest::newRow("no final line feed") << QByteArray("a,b\n1,x") << R{{"1", "x"}} << true;
        // The literal is split after the BOM because a hex escape takes in all hex digits that
        // follow: "\xBFa" would be read as one character.
        QTest::newRow("CRLF and BOM") << QByteArray("\xEF\xBB\xBF"
                                                    "a,b\r\n1,x\r\n")
                                      << R{{"1", "x"}} << true;
        QTest::newRow("quoted comma") << QByteArray("a,b\n1,\"p, q\"\n") << R{{"1", "p, q"}} << true;
        QTest::newRow("doubled quote")
            << QByteArray("a,b\n1,\"say \"\"hi\"\"\"\n") << R{{"1", "say \"hi\""}} << true;
        QTest::newRow("line feed in quotes")
            << QByteArray("a,b\n1,\"two\nlines\"\n") << R{{"1", "two\nlines"}} << true;
        // The trailing comma makes a second, empty field, so the row is complete. Without it, as
        // in "too few fields", the row is rejected.
        QTest::newRow("empty field") << QByteArray("a,b\n1,\n") << R{{"1", ""}} << true;
        QTest::newRow("UTF-8") << QByteArray("a,b\n1,K\xC3\xB6ln\n") << R{{"1", QStringLiteral("Köln")}}
                               << true;
        // Lines with nothing on them are skipped rather than counted as rows with too few fields.
        QTest::newRow("blank lines") << QByteArray("a,b\n\n1,x\n\n") << R{{"1", "x"}} << true;
        QTest::newRow("too few fields") << QByteArray("a,b\n1\n") << R{} << false;
        QTest::newRow("too many fields") << QByteArray("a,b\n1,x,y\n") << R{} << false;
        QTest::newRow("unclosed quote") << QByteArray("a,b\n1,\"x\n") << R{} << false;
        QTest::newRow("text after quote") << QByteArray("a,b\n1,\"x\"y\n") << R{} << false;
        QTest::newRow("wrong header") << QByteArray("a,c\n1,x\n") << R{} << false;
        // Even a table without rows needs its header, so empty input is an error.
        QTest::newRow("empty") << QByteArray() << R{} << false;
    }

    void csvParse()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QStringList>, rows);
        QFETCH(bool, valid);
        QString error;
        const auto got = CatalogueCsv::Parse(text, {"a", "b"}, &error);
        QCOMPARE(got, rows);
        // The message is the only sign of failure, since a header without rows and a broken text
        // both give an empty list.
        QCOMPARE(error.isEmpty(), valid);
    }

    void gunzipRejectsBrokenData()
    {
        const QByteArray gz = TestSupport::gzip("countryID,name,Short3Name\n1,A,AAA\n");
        QString error;
        QCOMPARE(CatalogueCsv::Gunzip(gz, &error), QByteArray("countryID,name,Short3Name\n1,A,AAA\n"));
        QVERIFY(error.isEmpty());
        // A stream cut off halfway, bytes without a gzip header, and no bytes at all.
        for (const QByteArray& bad : {gz.left(gz.size() / 2), QByteArray("not gzip at all"), QByteArray()}) {
            // Emptied each time, or the message from the previous input would satisfy the check
            // below.
            error.clear();
            QVERIFY(CatalogueCsv::Gunzip(bad, &error).isEmpty());
            QVERIFY2(!error.isEmpty(), bad.constData());
        }
        error.clear();
        // The last argument limits the unpacked size: 4096 bytes pack into very few but exceed
        // 1000 when unpacked, so the result is refused, not cut short.
        QVERIFY(CatalogueCsv::Gunzip(TestSupport::gzip(QByteArray(4096, 'x')), &error, 1000).isEmpty());
        QVERIFY(!error.isEmpty());
    }

    // The delivered data builds a catalogue that the installation key opens and nothing else does.
    void deliveredDataBuildsAndKeyOpensIt()
    {
        const QString path = DataPaths::catalogueDatabase();
        QString error;
        QCOMPARE(CatalogueBuilder::EnsureCatalogue(CatalogueBuilder::Delivered(), path, kKey, &error),
                 CatalogueBuilder::Outcome::Built);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(QFileInfo::exists(path));
        // The builder works in a file with ".building-" in its name, and a finished build must
        // leave none behind.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList({"*.building-*"}, QDir::Files), QStringList());

        QVERIFY2(LocationCatalogue::LoadAllLocationData(path, kKey).isEmpty(), "load failed");
        auto c = LocationCatalogue::Current();
        QVERIFY(c);
        // These totals describe the delivered data and have to be updated together with it.
        QCOMPARE(c->countriesCache.size(), 250);
        QCOMPARE(totalOf(c->statesCache), 5308);
        QCOMPARE(totalOf(c->citiesCache), 152970);
        QCOMPARE(c->countriesCache.first().Name, QStringLiteral("Afghanistan"));
        QCOMPARE(c->countriesCache.first().DisplayText(), QStringLiteral("Afghanistan --AFG"));
        QVERIFY(c->countriesCache.first().Short2Name.isEmpty());

        // The file is really encrypted: without the key, or with another, it does not open.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A plain SQLite file starts with this text; SQLCipher stores its random salt in those 16
        // bytes instead.
        QVERIFY(!f.read(16).startsWith("SQLite format 3"));
        f.close();
        QVERIFY(!LocationCatalogue::LoadAllLocationData(path, kOtherKey).isEmpty());

        // An independent check through the sqlcipher shell, when it is there.
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
        if (!shell.isEmpty()) {
            QProcess p;
            p.start(shell, {path});
            QVERIFY(p.waitForStarted());
            // The key has to come before the first query, and the x'...' form hands it over raw,
            // without deriving one from a passphrase.
            p.write("PRAGMA key = \"x'" + kKey.toLatin1() +
                    "'\";\nSELECT count(*) FROM tblCities;\nSELECT name FROM tblCountry WHERE "
                    "Short3Name='DEU';\n");
            // The shell ends when its input does; left open, it would wait for more and
            // waitForFinished would time out.
            p.closeWriteChannel();
            QVERIFY(p.waitForFinished(30000));
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            QVERIFY2(out.contains(QStringLiteral("152970")) && out.contains(QStringLiteral("Germany")),
                     qPrintable(out));
        }

        // Same data again: nothing to do, the file stays as it is.
        const QDateTime before = QFileInfo(path).lastModified();
        QCOMPARE(CatalogueBuilder::EnsureCatalogue(CatalogueBuilder::Delivered(), path, kKey),
                 CatalogueBuilder::Outcome::UpToDate);
        QCOMPARE(QFileInfo(path).lastModified(), before);
    }

    // The steps build on each other: each call meets the file the previous one left, so their
    // order decides whether Built or UpToDate is right.
    void rebuildsWhenDataOrKeyChanges()
    {
        const QString path = DataPaths::catalogueDatabase();
        QCOMPARE(CatalogueBuilder::EnsureCatalogue(smallSource(), path, kKey),
                 CatalogueBuilder::Outcome::Built);
        QCOMPARE(CatalogueBuilder::EnsureCatalogue(smallSource(), path, kKey),
                 CatalogueBuilder::Outcome::UpToDate);

        // Newer delivered data: built again, and the new row is there.
        QCOMPARE(CatalogueBuilder::EnsureCatalogue(smallSource("103,11,Sudby\n"), path, kKey),
                 CatalogueBuilder::Outcome::Built);
        QVERIFY(LocationCatalogue::LoadAllLocationData(path, kKey).isEmpty());
        // Cities are grouped by state id. State 11 has none in the basic source, so a single entry
        // can only be the added one.
        QCOMPARE(LocationCatalogue::Current()->citiesCache.value(11).size(), 1);

        // A file the key does not open (a new key file) is derived data: built again with the key.
        QCOMPARE(CatalogueBuilder::EnsureCatalogue(smallSource("103,11,Sudby\n"), path, kOtherKey),
                 CatalogueBuilder::Outcome::Built);
        // Loading with the second key shows that the file was really written anew, not just
        // reported as built.
        QVERIFY(LocationCatalogue::LoadAllLocationData(path, kOtherKey).isEmpty());
    }

    void smallCatalogueReadsAsWritten()
    {
        const QString path = DataPaths::catalogueDatabase();
        QVERIFY(CatalogueBuilder::Build(smallSource(), path, kKey, nullptr));
        QVERIFY(LocationCatalogue::LoadAllLocationData(path, kKey).isEmpty());
        const auto c = LocationCatalogue::Current();
        QCOMPARE(c->countriesCache.size(), 3);
        QCOMPARE(c->countriesCache.at(1).Name, QStringLiteral("Bonaire, Sint Eustatius"));
        QCOMPARE(c->countriesCache.at(2).Short3Name, QString(""));
        // The separator stays even when the short name is empty.
        QCOMPARE(c->countriesCache.at(2).DisplayText(), QStringLiteral("Empty --"));
        QCOMPARE(c->statesCache.value(1).size(), 2);
        QCOMPARE(c->statesCache.value(2).first().Name, QStringLiteral("The \"Isle\""));
        // A state whose country has no row stays in its map.
        QCOMPARE(c->statesCache.value(99).first().Name, QStringLiteral("Orphan"));
        QCOMPARE(c->citiesCache.value(10).at(1).Name, QStringLiteral("Zürich"));

        QString city, state, country;
        // Follows the ids upwards: city 102 belongs to state 20, and that to country 2.
        QVERIFY(LocationCatalogue::CityStateAndCountry(*c, 102, &city, &state, &country));
        QCOMPARE(QStringList({city, state, country}),
                 QStringList({"Kralendijk", "The \"Isle\"", "Bonaire, Sint Eustatius"}));
        QVERIFY(LocationCatalogue::StateAndCountry(*c, 11, &state, &country));
        QCOMPARE(QStringList({state, country}), QStringList({"South", "Aland"}));
        // State 30 exists, but its country 99 does not, so the lookup fails as a whole, just as it
        // does for the unknown city 999.
        QVERIFY(!LocationCatalogue::StateAndCountry(*c, 30, &state, &country));
        QVERIFY(!LocationCatalogue::CityStateAndCountry(*c, 999, &city, &state, &country));
    }

    // Bad delivered data never replaces a good catalogue, and leaves no temporary file.
    void badDataKeepsThePreviousFile()
    {
        const QString path = DataPaths::catalogueDatabase();
        QVERIFY(CatalogueBuilder::Build(smallSource(), path, kKey, nullptr));
        // Reading the stamp needs the key, so an unchanged stamp later shows both that the old
        // file still opens and that its content was not replaced.
        const QString stamp = CatalogueBuilder::StoredStamp(path, kKey);
        QVERIFY(!stamp.isEmpty());

        QList<CatalogueBuilder::Source> bad;
        bad << smallSource("104,10\n");        // a city without its name
        bad << smallSource("x1,10,Nowhere\n"); // not an id
        bad << smallSource("100,10,Again\n");  // an id twice
        auto truncated = smallSource();
        // A gzip stream ends with an 8-byte checksum and length, so cutting 10 bytes removes those
        // and the end of the packed data.
        truncated.citiesGz.chop(10);
        bad << truncated;
        auto missing = smallSource();
        missing.statesGz.clear();
        bad << missing;
        for (const auto& source : bad) {
            QString error;
            QCOMPARE(CatalogueBuilder::EnsureCatalogue(source, path, kKey, &error),
                     CatalogueBuilder::Outcome::Failed);
            QVERIFY(!error.isEmpty());
            QCOMPARE(CatalogueBuilder::StoredStamp(path, kKey), stamp);
        }
        // The pattern would also match build files and SQLite's journal files, so a single name
        // means nothing was left beside the catalogue.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList({"Country.db*"}, QDir::Files),
                 QStringList({"Country.db"}));

        // A key that is not a raw hex key never reaches the pragma.
        QString error;
        QVERIFY(!CatalogueBuilder::Build(smallSource(), path, QStringLiteral("x'; DROP TABLE tblCountry; --"),
                                         &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(CatalogueBuilder::StoredStamp(path, kKey), stamp);
    }

    // A catalogue that cannot be read keeps what was read so far; the caches exist afterwards.
    void failedLoadKeepsWhatWasRead()
    {
        const QString path = DataPaths::catalogueDatabase();
        QVERIFY(!LocationCatalogue::LoadAllLocationData(path, kKey).isEmpty()); // missing file
        // True even though the load failed: it says that the caches exist, not that they hold
        // data. Callers have to look at the returned error.
        QVERIFY(LocationCatalogue::IsLoaded());
        QVERIFY(LocationCatalogue::Current()->countriesCache.isEmpty());

        {
            // The inner block ends the connection before the load opens the same file.
            SqlCipherConnection db;
            QVERIFY(db.open(path, kKey));
            // tblCities is left out on purpose. Countries and states are read before cities, so
            // the load gets through two tables and fails at the third.
            QVERIFY(db.exec(
                QStringLiteral("CREATE TABLE tblCountry (countryID INTEGER, name TEXT, Short3Name TEXT);"
                               "INSERT INTO tblCountry VALUES (1, NULL, 'AAA'), (2, 'Bee', NULL);"
                               "CREATE TABLE tblStates (stateID INTEGER, countryID INTEGER, name TEXT);"
                               "INSERT INTO tblStates VALUES (5, 2, 'Hive');")));
        }
        const QString error = LocationCatalogue::LoadAllLocationData(path, kKey);
        QVERIFY2(error.contains(QStringLiteral("tblCities")), qPrintable(error));
        const auto c = LocationCatalogue::Current();
        QCOMPARE(c->countriesCache.size(), 2);
        QCOMPARE(c->countriesCache.at(0).Name, QString("")); // NULL reads as empty
        QCOMPARE(c->countriesCache.at(1).Short3Name, QString(""));
        QCOMPARE(c->statesCache.value(2).size(), 1);
        QVERIFY(c->citiesCache.isEmpty());
    }

    void attributionNamesTheSourceAndLicence()
    {
        const QString t = CatalogueBuilder::AttributionText();
        QVERIFY(t.contains(QStringLiteral("Countries States Cities Database")));
        QVERIFY(t.contains(QStringLiteral("Open Database License")));
        // The notice and the licence text travel with the data.
        QVERIFY(CatalogueBuilder::DeliveredFile(QStringLiteral("NOTICE.md")).contains("ODbL"));
        QVERIFY(CatalogueBuilder::DeliveredFile(QStringLiteral("LICENSE-ODbL-1.0.txt"))
                    .contains("Open Database License"));
        // A name that leads out of the data folder gives empty bytes, though NOTICE.md itself is
        // found above.
        QVERIFY(CatalogueBuilder::DeliveredFile(QStringLiteral("../NOTICE.md")).isEmpty());
    }

private:
    // Owns the data folder, which is deleted when the next init() replaces it or the test object
    // goes away.
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(tst_LocationCatalogue)
#include "tst_LocationCatalogue.moc"
