/*
 * Checks how the settings file is turned into the values held by Settings, MapSite and AppInfo,
 * and how single entries are written back. Most tests write a small file into a temporary data
 * folder, run SettingsLoader::Load on it and compare what the static getters then return. Those
 * values outlive a test, so init and cleanup both put the built-in ones back through Snapshot. The
 * clear-cache flag has its own read and write calls, as Load leaves it alone. Where a diagnostic
 * line is expected, StdoutCapture sends standard output to a file for the length of the Load.
 */
#include "config/AppInfo.h"
#include "config/ConfigManager.h"
#include "config/DataPaths.h"
#include "config/MapSite.h"
#include "config/Settings.h"
#include "config/SettingsLoader.h"
#include "TestSupport.h"

#include <cstdio>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#ifdef Q_OS_WIN
#include <io.h>
// The Windows runtime spells these calls with a leading underscore. The macros must stay below the
// includes: they replace the bare words wherever they appear afterwards, so a header that declares
// a member named close would be changed too.
#define dup _dup
#define dup2 _dup2
#define close _close
#define fileno _fileno
#else
#include <unistd.h>
#endif

// Byte strings with embedded NUL bytes.
#define BYTES(s) QByteArray(s, sizeof(s) - 1)

namespace {

using TestSupport::readFile;
using TestSupport::writeFile;

// The values the settings cannot restore themselves, to put the built-in ones back after each test.
struct Snapshot
{
    // Both members are read when the Snapshot is built. The test class holds one as a member, so
    // it is filled before the first test can load a file that changes them.
    QString map_base = MapSite::base();
    QString site_root = AppInfo::siteRoot();

    void restore() const
    {
        Settings::RestoreDefaults();
        MapSite::SetBase(map_base);
        AppInfo::setSiteRoot(site_root);
    }
};

// The diagnostic lines written to standard output while it lives.
class StdoutCapture
{
public:
    // Keeps a duplicate of the real standard output in m_saved and then points its descriptor at
    // the file. Closing f afterwards releases just the extra descriptor; the redirected one goes
    // on writing to the file.
    explicit StdoutCapture(const QString& path) : m_path(path)
    {
        // Text still in the buffer belongs to the time before the capture; without the flush it
        // would end up in the file.
        std::fflush(stdout);
        m_saved = dup(fileno(stdout));
        FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
        dup2(fileno(f), fileno(stdout));
        std::fclose(f);
    }
    // Ends the capture before reading, since restore also flushes what is still buffered into the
    // file. Later output goes to the real standard output again. Empty parts are dropped, so no
    // output gives an empty list and not a list with one empty line.
    QStringList lines()
    {
        restore();
        return QString::fromUtf8(readFile(m_path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    ~StdoutCapture() { restore(); }

private:
    // Runs from lines() and again from the destructor; the -1 left in m_saved makes the second
    // call do nothing, so the descriptor is not closed twice.
    void restore()
    {
        if (m_saved < 0)
            return;
        // Has to come before dup2, or the captured text still in the buffer would go to the real
        // output and be missing from the file.
        std::fflush(stdout);
        dup2(m_saved, fileno(stdout));
        close(m_saved);
        m_saved = -1;
    }
    QString m_path;
    // The duplicated descriptor this object owns, or -1 when there is nothing to put back.
    int m_saved = -1;
};

} // namespace

class tst_SettingsLoader : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_data;
    // Built together with the test object, once for the whole run, so it holds the values from
    // before any test.
    Snapshot m_builtIn;

private slots:
    // Qt Test calls this before each test function and before each data row, so every row starts
    // from the defaults and an empty folder of its own.
    void init()
    {
        m_data = TestSupport::useTemporaryDataFolder();
        m_builtIn.restore();
    }

    void noFileKeepsEveryDefaultAndCreatesNothing()
    {
        const QString path = DataPaths::settingsFile();
        QVERIFY(!path.isEmpty());
        SettingsLoader::Load(path);
        QCOMPARE(Settings::mapTimeoutSeconds(), 10);
        QCOMPARE(Settings::searchDelayMinSeconds(), 3);
        QCOMPARE(Settings::searchDelayMaxSeconds(), 5);
        QCOMPARE(Settings::secondLevelLinkCount(), 10);
        QCOMPARE(Settings::httpTimeoutSeconds(), 10);
        QCOMPARE(Settings::workerCount(), 5);
        QCOMPARE(Settings::smartMode(), true);
        QCOMPARE(Settings::language(), QString("en-US"));
        QCOMPARE(Settings::excludedEmailKeys(), QString("email@example.com;email@domain.com"));
        QCOMPARE(Settings::visibleColumns(), Settings::allColumns());
        // Pins the number of default columns; the list itself is spelled out in
        // storedSpellings_data.
        QCOMPARE(Settings::allColumns().split(';').size(), 18);
        QCOMPARE(MapSite::home(), QString("https://www.google.com/maps"));
        QCOMPARE(SettingsLoader::ReadClearCacheOnStart(path), 0);
        // Both the Load and the separate read of the clear-cache flag must leave a missing file
        // missing.
        QVERIFY(!QFile::exists(path));
    }

    void everyEntryIsLoaded()
    {
        // Section and entry names are written in mixed case and the lines end in CRLF, all of
        // which the reader has to accept. Each value differs from its default, so an entry that
        // was skipped would be noticed.
        writeFile(DataPaths::settingsFile(), "[formsetting]\r\n"
                                             "GMAPTIMEOUT=21\r\n"
                                             "delay_min_searchbtn=1\r\n"
                                             "delay_max_searchbtn=2\r\n"
                                             "linke2count=0\r\n"
                                             "HTTPtimeout=25\r\n"
                                             "worker_count=7\r\n"
                                             "langselectvalue=zh-CN\r\n"
                                             "forbidden_email_keys=a@b.c;d@e.f\r\n"
                                             "visible_columns=Company;Email\r\n"
                                             "is_smart_mode=0\r\n");
        SettingsLoader::Load(DataPaths::settingsFile());
        QCOMPARE(Settings::mapTimeoutSeconds(), 21);
        QCOMPARE(Settings::searchDelayMinSeconds(), 1);
        QCOMPARE(Settings::searchDelayMaxSeconds(), 2);
        QCOMPARE(Settings::secondLevelLinkCount(), 0);
        QCOMPARE(Settings::httpTimeoutSeconds(), 25);
        QCOMPARE(Settings::workerCount(), 7);
        QCOMPARE(Settings::language(), QString("zh-CN"));
        QCOMPARE(Settings::excludedEmailKeys(), QString("a@b.c;d@e.f"));
        QCOMPARE(Settings::visibleColumns(), QString("Company;Email"));
        QCOMPARE(Settings::smartMode(), false);
    }

    void httptimeoutWrittenOverTheSameLine()
    {
        const QString path = DataPaths::settingsFile();
        writeFile(path, "[FormSetting]\r\nHTTPtimeout=25\r\nworker_count=5\r\n");
        SettingsLoader::Load(path);
        QCOMPARE(Settings::httpTimeoutSeconds(), 25);

        // The name is given in lower case while the file holds HTTPtimeout. The writer has to find
        // that line regardless of case, change the value alone and keep the old spelling, the CRLF
        // and the line after it.
        ConfigManager::WriteConfig("FormSetting", "httptimeout", "30", path);
        const QByteArray file = readFile(path);
        // A second line added under the other spelling would also contain "timeout=" and make this
        // 2.
        QCOMPARE(file.count("timeout="), 1);
        QCOMPARE(file, QByteArray("[FormSetting]\r\nHTTPtimeout=30\r\nworker_count=5\r\n"));
        SettingsLoader::Load(path);
        QCOMPARE(Settings::httpTimeoutSeconds(), 30);
    }

    // Rows for worker_count, which accepts 1 to 10 and defaults to 5. Blanks, one pair of quotes,
    // a plus sign and leading zeros are tolerated around a number; text that is not wholly a
    // number, or a number out of range, gives 5.
    void integers_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("abc keeps 5") << QByteArray("abc") << 5;
        QTest::newRow("-3 is below 1") << QByteArray("-3") << 5;
        QTest::newRow("plus sign") << QByteArray("+7") << 7;
        QTest::newRow("blanks around") << QByteArray("\t 8 ") << 8;
        QTest::newRow("quoted") << QByteArray("\" 9 \"") << 9;
        QTest::newRow("leading zeros") << QByteArray("007") << 7;
        // Fits an int, so it is the range and not the parsing that refuses it; the next but three
        // rows go one past what an int can hold.
        QTest::newRow("largest, above 10") << QByteArray("2147483647") << 5;
        QTest::newRow("smallest") << QByteArray("-2147483648") << 5;
        QTest::newRow("top of the range") << QByteArray("10") << 10;
        QTest::newRow("bottom of the range") << QByteArray("1") << 1;
        QTest::newRow("too large keeps 5") << QByteArray("2147483648") << 5;
        // This is 2^32 + 1. Keeping the low 32 bits would give 1, a valid worker count, so the
        // overflow has to be noticed before the range is checked.
        QTest::newRow("wraps on Windows, kept here") << QByteArray("4294967297") << 5;
        QTest::newRow("digits then letters keep 5") << QByteArray("42A9") << 5;
        QTest::newRow("empty keeps 5") << QByteArray("") << 5;
        QTest::newRow("sign alone keeps 5") << QByteArray("-") << 5;
        QTest::newRow("inner blank keeps 5") << QByteArray("1 2") << 5;
        QTest::newRow("decimal keeps 5") << QByteArray("3.5") << 5;
        // The three bytes are one full-width digit in UTF-8; only ASCII digits count as a number.
        QTest::newRow("full-width digits keep 5") << QByteArray("\xEF\xBC\x93") << 5;
        QTest::newRow("cut to 99 characters, then not a number")
            << QByteArray(120, '1') << 5; // 99 ones do not fit 32 bits
    }
    void integers()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, expected);
        writeFile(DataPaths::settingsFile(), "[FormSetting]\nworker_count=" + stored + "\n");
        SettingsLoader::Load(DataPaths::settingsFile());
        QCOMPARE(Settings::workerCount(), expected);
    }

    // A missing entry keeps what is held; one that is stored but not valid goes back to the default.
    void currentMemberIsTheDefault()
    {
        writeFile(DataPaths::settingsFile(), "[FormSetting]\nlinke2count=x\n");
        // Values that differ from the defaults show which rule applied. The file has no
        // gmaptimeout, so 27 stays; linke2count=x is stored but unusable, so 33 gives way to the
        // default 10 and is not kept.
        Settings::setMapTimeoutSeconds(27);
        Settings::setSecondLevelLinkCount(33);
        Settings::setLanguage("zh-CN");
        SettingsLoader::Load(DataPaths::settingsFile());
        QCOMPARE(Settings::mapTimeoutSeconds(), 27);
        QCOMPARE(Settings::secondLevelLinkCount(), 10);
        QCOMPARE(Settings::language(), QString("zh-CN"));
    }

    void textsAreCutToTheirBuffers()
    {
        QByteArray keys;
        // Each address carries the length reached so far: user0 takes 18 characters, so the next
        // is user18. The text therefore does not repeat, and a cut at the wrong place or the wrong
        // end would not compare equal.
        while (keys.size() < 6000)
            keys += "user" + QByteArray::number(keys.size()) + "@example.com;";
        keys.truncate(6000);
        writeFile(DataPaths::settingsFile(), "[FormSetting]\nforbidden_email_keys=" + keys +
                                                 "\nlangselectvalue=" + QByteArray(150, 'z') +
                                                 "\nvisible_columns=" + QByteArray(5000, 'c') + "\n");
        SettingsLoader::Load(DataPaths::settingsFile());
        // One character less than 5000 is kept of the 6000 written. The cut falls wherever it
        // falls, even inside an address.
        QCOMPARE(Settings::excludedEmailKeys().size(), 4999);
        QCOMPARE(Settings::excludedEmailKeys(), QString::fromLatin1(keys.left(4999)));
        QCOMPARE(Settings::language(), QString("en-US"));             // 99 z's name no language
        QCOMPARE(Settings::visibleColumns(), Settings::allColumns()); // nor 4999 c's a column
    }

    void emptyTextsStayEmpty()
    {
        writeFile(DataPaths::settingsFile(),
                  "[FormSetting]\nvisible_columns=\nforbidden_email_keys=\nlangselectvalue=\n");
        SettingsLoader::Load(DataPaths::settingsFile());
        // A stored empty list is a valid choice of no columns and must not be mistaken for a
        // missing entry.
        QCOMPARE(Settings::visibleColumns(), QString(""));
        QCOMPARE(Settings::excludedEmailKeys(), QString(""));
        QCOMPARE(Settings::language(), QString("en-US")); // no language is not a language

        // Missing again: back to every column, whatever the member held.
        writeFile(DataPaths::settingsFile(), "[FormSetting]\n");
        // The list held at this point is the empty one from the Load above. Visible columns thus
        // differ from the map time-out in currentMemberIsTheDefault, which keeps its held value
        // when the entry is missing.
        SettingsLoader::Load(DataPaths::settingsFile());
        QCOMPARE(Settings::visibleColumns(), Settings::allColumns());
    }

    void entriesOutsideFormSettingAreIgnored()
    {
        // The 9 stands before any section and the 8 under another one. Neither may count for
        // worker_count, and the FormSetting section that would count is empty.
        writeFile(DataPaths::settingsFile(),
                  "worker_count=9\n[systemcef]\nworker_count=8\ndelcache=1\n[FormSetting]\n");
        SettingsLoader::Load(DataPaths::settingsFile());
        QCOMPARE(Settings::workerCount(), 5);
        QCOMPARE(Settings::clearCacheOnStart(), 0); // systemcef is read before the main window, not here
        // Returns the stored flag and also puts it into Settings, as the next line shows.
        QCOMPARE(SettingsLoader::ReadClearCacheOnStart(DataPaths::settingsFile()), 1);
        QCOMPARE(Settings::clearCacheOnStart(), 1);
    }

    void delcacheLivesInSystemcef()
    {
        const QString path = DataPaths::settingsFile();
        ConfigManager::WriteConfig(SettingsLoader::Section_FormSetting, "worker_count", "4", path);
        SettingsLoader::WriteClearCacheOnStart(1, path);
        QCOMPARE(Settings::clearCacheOnStart(), 1);
        // The file did not exist, so this pins what the writer creates: sections in the order of
        // the calls and plain LF line ends, unlike the CRLF kept in a file that already has it.
        QCOMPARE(readFile(path), QByteArray("[FormSetting]\nworker_count=4\n[systemcef]\ndelcache=1\n"));
        SettingsLoader::WriteClearCacheOnStart(0, path);
        // Puts a value into Settings that is not in the file, so the 0 below can only come from
        // reading the file.
        Settings::setClearCacheOnStart(5);
        QCOMPARE(SettingsLoader::ReadClearCacheOnStart(path), 0);
        writeFile(path, "[systemcef]\ndelcache=yes\n");
        QCOMPARE(SettingsLoader::ReadClearCacheOnStart(path), 0);
    }

    void damagedFileReadsWhatCanBeRead()
    {
        // The first byte is NUL, so a plain C string would end before it began; BYTES passes the
        // length instead. A lone CR ends each line here, and the garbage before the section must
        // not hide it.
        QByteArray bytes = BYTES("\x00\xFF\xFE garbage\r[FormSetting]\rworker_count=3\r");
        // One line of 3 MiB without a break stands between the two entries. The reader has to get
        // past it and still count gmaptimeout as part of FormSetting.
        bytes += QByteArray(3 * 1024 * 1024, '\x01');
        bytes += BYTES("\rgmaptimeout=44\r\x00\x00");
        writeFile(DataPaths::settingsFile(), bytes);
        SettingsLoader::Load(DataPaths::settingsFile());
        QCOMPARE(Settings::workerCount(), 3);
        QCOMPARE(Settings::mapTimeoutSeconds(), 44);
        QCOMPARE(Settings::httpTimeoutSeconds(), 10);
    }

    void endpoints_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("site");
        const QString builtInHome = "https://www.google.com/maps";
        const QString builtInSearch = "https://www.google.com/maps/search/";
        // Qt Test builds the rows before the first init of this test, but the cleanup of the test
        // before it has already put the built-in address back.
        const QString builtInSite = AppInfo::siteRoot();
        QTest::newRow("both")
            << QByteArray(
                   "[Endpoints]\nMAP_BASE=http://127.0.0.1:18080/\nsite_base = http://127.0.0.1:18081\n")
            << "http://127.0.0.1:18080/maps"
            << "http://127.0.0.1:18080/maps/search/"
            << "http://127.0.0.1:18081";
        QTest::newRow("map only") << QByteArray("[endpoints]\nmap_base=http://localhost:9\n")
                                  << "http://localhost:9/maps"
                                  << "http://localhost:9/maps/search/" << builtInSite;
        // The entry name is right but the section is not, so the built-in address stays.
        QTest::newRow("missing section") << QByteArray("[FormSetting]\nmap_base=http://127.0.0.1:1\n")
                                         << builtInHome << builtInSearch << builtInSite;
        QTest::newRow("empty values") << QByteArray("[endpoints]\nmap_base=\nsite_base=\n") << builtInHome
                                      << builtInSearch << builtInSite;
        QTest::newRow("not http addresses")
            << QByteArray("[endpoints]\nmap_base=file:///etc\nsite_base=not an address\n") << builtInHome
            << builtInSearch << builtInSite;
        // These are http addresses, yet a query or a user name and password in them makes the
        // loader keep the built-in ones.
        QTest::newRow("query or credentials refused")
            << QByteArray("[endpoints]\nmap_base=http://127.0.0.1:1/?x=1\nsite_base=http://u:p@127.0.0.1:2\n")
            << builtInHome << builtInSearch << builtInSite;
    }
    void endpoints()
    {
        QFETCH(QByteArray, section);
        QFETCH(QString, home);
        QFETCH(QString, search);
        QFETCH(QString, site);
        writeFile(DataPaths::settingsFile(), section);
        SettingsLoader::Load(DataPaths::settingsFile());
        QCOMPARE(MapSite::home(), home);
        QCOMPARE(MapSite::searchPrefix(), search);
        QCOMPARE(AppInfo::siteRoot(), site);
        // The rows hold no worker count, so this shows that reading addresses, good or refused,
        // leaves the other settings alone.
        QCOMPARE(Settings::workerCount(), 5);
    }

    // The spellings and defaults a user's settings.ini holds; none may change.
    void storedSpellings_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("defaultValue");
        // The key travels as an int and is cast back in the test, so the enum needs no
        // registration as a column type. The stored spelling doubles as the row name.
        const auto row = [](SettingKey k, const char* stored, const char* def) {
            QTest::newRow(stored) << int(k) << QString(stored) << QString(def);
        };
        row(SettingKey::MapTimeout, "FormSetting/gmaptimeout", "10");
        row(SettingKey::SearchDelayMin, "FormSetting/delay_min_searchbtn", "3");
        row(SettingKey::SearchDelayMax, "FormSetting/delay_max_searchbtn", "5");
        row(SettingKey::SecondLevelLinkCount, "FormSetting/linke2count", "10");
        row(SettingKey::HttpTimeout, "FormSetting/httptimeout", "10");
        row(SettingKey::WorkerCount, "FormSetting/worker_count", "5");
        row(SettingKey::Language, "FormSetting/langselectvalue", "en-US");
        row(SettingKey::ExcludedEmailKeys, "FormSetting/forbidden_email_keys",
            "email@example.com;email@domain.com");
        row(SettingKey::VisibleColumns, "FormSetting/visible_columns",
            "Company;Website;Phone;Address;Categories;Email;Phone2;Whatsapp;Facebook;Linkedin;Twitter;"
            "Instagram;"
            "TikTok;Createdon;Updatedon;Status;Rating;ReviewCount");
        row(SettingKey::SmartMode, "FormSetting/is_smart_mode", "1");
        row(SettingKey::ClearCacheOnStart, "systemcef/delcache", "0");
        row(SettingKey::MapSiteBase, "endpoints/map_base", "");
        row(SettingKey::MakerSiteBase, "endpoints/site_base", "");
        row(SettingKey::AreaSplit, "FormSetting/area_split", "1");
        row(SettingKey::AreaSplitFullCount, "FormSetting/area_split_full", "100");
        row(SettingKey::AreaSplitCityKm, "FormSetting/area_split_city_km", "10");
        row(SettingKey::AreaSplitMinCellM, "FormSetting/area_split_min_cell_m", "500");
        row(SettingKey::AreaSplitMaxDepth, "FormSetting/area_split_max_depth", "6");
        row(SettingKey::MapBrowsers, "FormSetting/map_browsers", "1");
        row(SettingKey::StoreKind, "FormSetting/store_kind", "local");
        row(SettingKey::StoreConnection, "FormSetting/store_connection", "");
        row(SettingKey::StoreTlsMode, "FormSetting/store_tls", "prefer");
        row(SettingKey::StoreLeaseSeconds, "FormSetting/store_lease_seconds", "120");
        row(SettingKey::ProxyKind, "FormSetting/proxy_type", "none");
        row(SettingKey::ProxyHost, "FormSetting/proxy_host", "");
        row(SettingKey::ProxyPort, "FormSetting/proxy_port", "8080");
        row(SettingKey::ProxyUser, "FormSetting/proxy_user", "");
        row(SettingKey::ProxyForMap, "FormSetting/proxy_for_map", "1");
        row(SettingKey::ProxyForMining, "FormSetting/proxy_for_mining", "1");
        row(SettingKey::ProxyList, "FormSetting/proxy_list", "");
        row(SettingKey::ConsentAnswer, "FormSetting/consent_answer", "reject");
        row(SettingKey::BlockExtraDelay, "FormSetting/block_extra_delay", "60");
    }
    void storedSpellings()
    {
        QFETCH(int, key);
        QFETCH(QString, stored);
        QFETCH(QString, defaultValue);
        const SettingSpec& spec = Settings::spec(SettingKey(key));
        QCOMPARE(QString(spec.section) + '/' + QString(spec.name), stored);
        QCOMPARE(QString(spec.defaultValue), defaultValue);
        // There is one row for each of the 32 settings. Adding a setting makes every row fail here
        // until this number is raised, which is the moment to add its row too.
        QCOMPARE(Settings::table().size(), size_t(32));
        // Beyond the table entry, the value held after init has to match the default as well.
        // Texts outside the general section are compared in the table alone.
        if (spec.kind == SettingSpec::Kind::Number)
            QCOMPARE(QString::number(Settings::number(SettingKey(key))), defaultValue);
        else if (spec.section == SettingSection::General)
            QCOMPARE(Settings::text(SettingKey(key)), defaultValue);
    }

    // The dialog shows anything but 1 as speed mode; every reader now agrees with it.
    void smartModeIsOnlyAStoredOne_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("smart");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("2") << QByteArray("2") << false;
        QTest::newRow("-1") << QByteArray("-1") << false;
    }
    void smartModeIsOnlyAStoredOne()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, smart);
        writeFile(DataPaths::settingsFile(), "[FormSetting]\nis_smart_mode=" + stored + "\n");
        SettingsLoader::Load(DataPaths::settingsFile());
        QCOMPARE(Settings::smartMode(), smart);
        // The number is kept as stored, so 2 stays 2 and -1 stays -1 while smartMode() answers
        // false for both. It is not pulled back to the default as an invalid value would be.
        QCOMPARE(Settings::number(SettingKey::SmartMode), stored.toInt());
    }

    // Each stored value the settings window could not show or a run could not use falls back to
    // its default, with a diagnostic line; the other entries of the file still load.
    void invalidValuesFallBackToTheirDefaults_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("logged");
        // An entry may hold several lines joined by a line feed, which lets one row store two
        // settings that depend on each other. The last value tells whether Load has to print a
        // diagnostic.
        const auto row = [](const char* name, const char* entry, SettingKey key, const char* expected,
                            bool logged) {
            QTest::newRow(name) << QByteArray(entry) << int(key) << QString(expected) << logged;
        };
        row("map time-out -5", "gmaptimeout=-5", SettingKey::MapTimeout, "10", true);
        row("map time-out 0", "gmaptimeout=0", SettingKey::MapTimeout, "10", true);
        row("map time-out 999", "gmaptimeout=999", SettingKey::MapTimeout, "10", true);
        // The accepted neighbours of the refused values matter as much as the refusals: 50 is kept
        // here without a line, as are 0 links and 4 map browsers below.
        row("map time-out 50", "gmaptimeout=50", SettingKey::MapTimeout, "50", false);
        row("page time-out abc", "httptimeout=abc", SettingKey::HttpTimeout, "10", true);
        row("page time-out 1", "httptimeout=1", SettingKey::HttpTimeout, "1", false);
        row("link count -1", "linke2count=-1", SettingKey::SecondLevelLinkCount, "10", true);
        row("link count 51", "linke2count=51", SettingKey::SecondLevelLinkCount, "10", true);
        row("link count 0", "linke2count=0", SettingKey::SecondLevelLinkCount, "0", false);
        row("workers 0", "worker_count=0", SettingKey::WorkerCount, "5", true);
        row("workers 11", "worker_count=11", SettingKey::WorkerCount, "5", true);
        row("map browsers 0", "map_browsers=0", SettingKey::MapBrowsers, "1", true);
        row("map browsers 5", "map_browsers=5", SettingKey::MapBrowsers, "1", true);
        row("map browsers 4", "map_browsers=4", SettingKey::MapBrowsers, "4", false);
        row("delay min 999", "delay_min_searchbtn=999", SettingKey::SearchDelayMin, "3", true);
        row("delay max -5", "delay_max_searchbtn=-5", SettingKey::SearchDelayMax, "5", true);
        // A minimum of 9 with a maximum of 4 cannot be used together. Both go back to their
        // defaults, 3 and 5, rather than being swapped or having just one corrected; this row
        // checks the minimum and the next one the maximum.
        row("delay min above max", "delay_min_searchbtn=9\ndelay_max_searchbtn=4", SettingKey::SearchDelayMin,
            "3", true);
        row("delay max below min", "delay_min_searchbtn=9\ndelay_max_searchbtn=4", SettingKey::SearchDelayMax,
            "5", true);
        // Equal delays are a valid pair, so the comparison has to refuse only a minimum strictly
        // above the maximum.
        row("delay min equal to max", "delay_min_searchbtn=4\ndelay_max_searchbtn=4",
            SettingKey::SearchDelayMin, "4", false);
        row("unknown language", "langselectvalue=fr-FR", SettingKey::Language, "en-US", true);
        // Section and entry names ignore case, but a language value does not.
        row("language in other case", "langselectvalue=ZH-cn", SettingKey::Language, "en-US", true);
        row("known language", "langselectvalue=zh-CN", SettingKey::Language, "zh-CN", false);
        // A single unknown name discards the whole list, including the known Company and Email,
        // and every default column comes back.
        row("unknown column", "visible_columns=Company;Fax;Email", SettingKey::VisibleColumns,
            "Company;Website;Phone;Address;Categories;Email;Phone2;Whatsapp;Facebook;Linkedin;Twitter;"
            "Instagram;TikTok;Createdon;Updatedon;Status;Rating;ReviewCount",
            true);
        // These column names are valid although the default list leaves them out, so a check
        // against allColumns() would be too strict.
        row("place and search columns", "visible_columns=Company;PlaceId;SearchCity;Unclaimed",
            SettingKey::VisibleColumns, "Company;PlaceId;SearchCity;Unclaimed", false);
        // The blank before UniqueId and the semicolon at the end are tolerated, and the text is
        // kept exactly as stored, not tidied.
        row("column only a hand-edited list names", "visible_columns=Company; UniqueId;",
            SettingKey::VisibleColumns, "Company; UniqueId;", false);
        row("no column", "visible_columns=", SettingKey::VisibleColumns, "", false);
        row("smart mode 7 is speed mode", "is_smart_mode=7", SettingKey::SmartMode, "7", false);
    }
    void invalidValuesFallBackToTheirDefaults()
    {
        QFETCH(QByteArray, entry);
        QFETCH(int, key);
        QFETCH(QString, expected);
        QFETCH(bool, logged);
        writeFile(DataPaths::settingsFile(), "[FormSetting]\n" + entry + "\n");
        // Started after the settings file is written, so the capture spans the Load and little
        // else. Its file lies in the temporary folder and goes away with it.
        StdoutCapture capture(m_data->filePath("stdout.txt"));
        SettingsLoader::Load(DataPaths::settingsFile());
        // Taken before the first comparison because Qt Test reports to standard output by default;
        // a failure message printed during the capture would land in the file and not on the
        // console.
        const QStringList lines = capture.lines();
        QCOMPARE(Settings::text(SettingKey(key)), expected);
        if (Settings::spec(SettingKey(key)).kind == SettingSpec::Kind::Number)
            QCOMPARE(QString::number(Settings::number(SettingKey(key))), expected);
        // Works both ways: a row that expects no diagnostic fails on any line Load prints, so a
        // debugging message left in the loader would break it.
        QCOMPARE(!lines.isEmpty(), logged);
        // Only the first line is examined. The two rows with crossed delays store the same text
        // but look for different names, so that one line has to name both delay_min_searchbtn and
        // delay_max_searchbtn.
        if (logged)
            QVERIFY2(lines.first().contains(QString(Settings::spec(SettingKey(key)).name)),
                     qPrintable(lines.first()));
    }

    // Qt Test runs this after a failed test too, so values changed before the failure do not reach
    // the next one. Resetting the pointer deletes the temporary folder with the files in it.
    void cleanup()
    {
        m_builtIn.restore();
        m_data.reset();
    }
};

// Supplies a main without a graphical application, so no display is needed. The moc output is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_SettingsLoader)
#include "tst_SettingsLoader.moc"
