#include "config/MyGlobal.h"
#include "config/SettingsLoader.h"
#include "TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

// Byte strings with embedded NUL bytes.
#define BYTES(s) QByteArray(s, sizeof(s) - 1)

namespace {

using TestSupport::readFile;
using TestSupport::writeFile;

// The settings members, to put the built-in values back after each test.
struct Snapshot
{
    int gmaptimeout = MyGlobal::gmaptimeout;
    int delay_min_searchbtn = MyGlobal::delay_min_searchbtn;
    int delay_max_searchbtn = MyGlobal::delay_max_searchbtn;
    int linke2count = MyGlobal::linke2count;
    int httptimeout = MyGlobal::httptimeout;
    int worker_count = MyGlobal::worker_count;
    int is_smart_mode = MyGlobal::is_smart_mode;
    int delcache = MyGlobal::delcache;
    QString langselectvalue = MyGlobal::langselectvalue;
    QString forbidden_email_keys = MyGlobal::forbidden_email_keys;
    QString visible_columns = MyGlobal::visible_columns;
    QString map_base = MyGlobal::url_googlemap_base;
    QString base_u = MyGlobal::base_u;

    void restore() const
    {
        MyGlobal::gmaptimeout = gmaptimeout;
        MyGlobal::delay_min_searchbtn = delay_min_searchbtn;
        MyGlobal::delay_max_searchbtn = delay_max_searchbtn;
        MyGlobal::linke2count = linke2count;
        MyGlobal::httptimeout = httptimeout;
        MyGlobal::worker_count = worker_count;
        MyGlobal::is_smart_mode = is_smart_mode;
        MyGlobal::delcache = delcache;
        MyGlobal::langselectvalue = langselectvalue;
        MyGlobal::forbidden_email_keys = forbidden_email_keys;
        MyGlobal::visible_columns = visible_columns;
        MyGlobal::SetMapBase(map_base);
        MyGlobal::base_u = base_u;
    }
};

} // namespace

class tst_SettingsLoader : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_data;
    Snapshot m_builtIn;

private slots:
    void init()
    {
        m_data = TestSupport::useTemporaryDataFolder();
        m_builtIn.restore();
    }

    void noFileKeepsEveryDefaultAndCreatesNothing()
    {
        const QString path = MyGlobal::SettingsPath;
        QVERIFY(!path.isEmpty());
        SettingsLoader::GetGlobalValue(path);
        QCOMPARE(MyGlobal::gmaptimeout, 10);
        QCOMPARE(MyGlobal::delay_min_searchbtn, 3);
        QCOMPARE(MyGlobal::delay_max_searchbtn, 5);
        QCOMPARE(MyGlobal::linke2count, 10);
        QCOMPARE(MyGlobal::httptimeout, 10);
        QCOMPARE(MyGlobal::worker_count, 5);
        QCOMPARE(MyGlobal::is_smart_mode, 1);
        QCOMPARE(MyGlobal::langselectvalue, QString("en-US"));
        QCOMPARE(MyGlobal::forbidden_email_keys, m_builtIn.forbidden_email_keys);
        QCOMPARE(MyGlobal::visible_columns, MyGlobal::all_columns);
        QCOMPARE(MyGlobal::all_columns.split(';').size(), 16);
        QCOMPARE(MyGlobal::url_googlemap_home, QString("https://www.google.com/maps"));
        QCOMPARE(SettingsLoader::ReadDelCache(path), 0);
        QVERIFY(!QFile::exists(path));
    }

    void everyEntryIsLoaded()
    {
        writeFile(MyGlobal::SettingsPath, "[formsetting]\r\n"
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
        SettingsLoader::GetGlobalValue(MyGlobal::SettingsPath);
        QCOMPARE(MyGlobal::gmaptimeout, 21);
        QCOMPARE(MyGlobal::delay_min_searchbtn, 1);
        QCOMPARE(MyGlobal::delay_max_searchbtn, 2);
        QCOMPARE(MyGlobal::linke2count, 0);
        QCOMPARE(MyGlobal::httptimeout, 25);
        QCOMPARE(MyGlobal::worker_count, 7);
        QCOMPARE(MyGlobal::langselectvalue, QString("zh-CN"));
        QCOMPARE(MyGlobal::forbidden_email_keys, QString("a@b.c;d@e.f"));
        QCOMPARE(MyGlobal::visible_columns, QString("Company;Email"));
        QCOMPARE(MyGlobal::is_smart_mode, 0);
    }

    void httptimeoutWrittenOverTheSameLine()
    {
        const QString path = MyGlobal::SettingsPath;
        writeFile(path, "[FormSetting]\r\nHTTPtimeout=25\r\nworker_count=5\r\n");
        SettingsLoader::GetGlobalValue(path);
        QCOMPARE(MyGlobal::httptimeout, 25);

        MyGlobal::cf_mer.WriteConfig("FormSetting", "httptimeout", "30", path);
        const QByteArray file = readFile(path);
        QCOMPARE(file.count("timeout="), 1);
        QCOMPARE(file, QByteArray("[FormSetting]\r\nHTTPtimeout=30\r\nworker_count=5\r\n"));
        SettingsLoader::GetGlobalValue(path);
        QCOMPARE(MyGlobal::httptimeout, 30);
    }

    void integers_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("abc keeps 5") << QByteArray("abc") << 5;
        QTest::newRow("-3 accepted") << QByteArray("-3") << -3;
        QTest::newRow("plus sign") << QByteArray("+7") << 7;
        QTest::newRow("blanks around") << QByteArray("\t 8 ") << 8;
        QTest::newRow("quoted") << QByteArray("\" 9 \"") << 9;
        QTest::newRow("leading zeros") << QByteArray("007") << 7;
        QTest::newRow("largest") << QByteArray("2147483647") << 2147483647;
        QTest::newRow("smallest") << QByteArray("-2147483648") << std::numeric_limits<int>::min();
        QTest::newRow("too large keeps 5") << QByteArray("2147483648") << 5;
        QTest::newRow("wraps on Windows, kept here") << QByteArray("4294967297") << 5;
        QTest::newRow("digits then letters keep 5") << QByteArray("42A9") << 5;
        QTest::newRow("empty keeps 5") << QByteArray("") << 5;
        QTest::newRow("sign alone keeps 5") << QByteArray("-") << 5;
        QTest::newRow("inner blank keeps 5") << QByteArray("1 2") << 5;
        QTest::newRow("decimal keeps 5") << QByteArray("3.5") << 5;
        QTest::newRow("full-width digits keep 5") << QByteArray("\xEF\xBC\x93") << 5;
        QTest::newRow("cut to 99 characters, then not a number")
            << QByteArray(120, '1') << 5; // 99 ones do not fit 32 bits
    }
    void integers()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, expected);
        writeFile(MyGlobal::SettingsPath, "[FormSetting]\nworker_count=" + stored + "\n");
        SettingsLoader::GetGlobalValue(MyGlobal::SettingsPath);
        QCOMPARE(MyGlobal::worker_count, expected);
    }

    void currentMemberIsTheDefault()
    {
        writeFile(MyGlobal::SettingsPath, "[FormSetting]\nlinke2count=x\n");
        MyGlobal::gmaptimeout = 77;
        MyGlobal::linke2count = 33;
        MyGlobal::langselectvalue = "zh-CN";
        SettingsLoader::GetGlobalValue(MyGlobal::SettingsPath);
        QCOMPARE(MyGlobal::gmaptimeout, 77);
        QCOMPARE(MyGlobal::linke2count, 33);
        QCOMPARE(MyGlobal::langselectvalue, QString("zh-CN"));
    }

    void textsAreCutToTheirBuffers()
    {
        QByteArray keys;
        while (keys.size() < 6000)
            keys += "user" + QByteArray::number(keys.size()) + "@example.com;";
        keys.truncate(6000);
        writeFile(MyGlobal::SettingsPath, "[FormSetting]\nforbidden_email_keys=" + keys +
                                              "\nlangselectvalue=" + QByteArray(150, 'z') +
                                              "\nvisible_columns=" + QByteArray(5000, 'c') + "\n");
        SettingsLoader::GetGlobalValue(MyGlobal::SettingsPath);
        QCOMPARE(MyGlobal::forbidden_email_keys.size(), 4999);
        QCOMPARE(MyGlobal::forbidden_email_keys, QString::fromLatin1(keys.left(4999)));
        QCOMPARE(MyGlobal::langselectvalue, QString(99, 'z'));
        QCOMPARE(MyGlobal::visible_columns, QString(4999, 'c'));
    }

    void emptyTextsStayEmpty()
    {
        writeFile(MyGlobal::SettingsPath,
                  "[FormSetting]\nvisible_columns=\nforbidden_email_keys=\nlangselectvalue=\n");
        SettingsLoader::GetGlobalValue(MyGlobal::SettingsPath);
        QCOMPARE(MyGlobal::visible_columns, QString(""));
        QCOMPARE(MyGlobal::forbidden_email_keys, QString(""));
        QCOMPARE(MyGlobal::langselectvalue, QString(""));

        // Missing again: back to every column, whatever the member held.
        writeFile(MyGlobal::SettingsPath, "[FormSetting]\n");
        SettingsLoader::GetGlobalValue(MyGlobal::SettingsPath);
        QCOMPARE(MyGlobal::visible_columns, MyGlobal::all_columns);
    }

    void entriesOutsideFormSettingAreIgnored()
    {
        writeFile(MyGlobal::SettingsPath,
                  "worker_count=9\n[systemcef]\nworker_count=8\ndelcache=1\n[FormSetting]\n");
        SettingsLoader::GetGlobalValue(MyGlobal::SettingsPath);
        QCOMPARE(MyGlobal::worker_count, 5);
        QCOMPARE(MyGlobal::delcache, 0); // systemcef is read before the main window, not here
        QCOMPARE(SettingsLoader::ReadDelCache(MyGlobal::SettingsPath), 1);
        QCOMPARE(MyGlobal::delcache, 1);
    }

    void delcacheLivesInSystemcef()
    {
        const QString path = MyGlobal::SettingsPath;
        MyGlobal::cf_mer.WriteConfig(SettingsLoader::Section_FormSetting, "worker_count", "4", path);
        SettingsLoader::WriteDelCache(1, path);
        QCOMPARE(MyGlobal::delcache, 1);
        QCOMPARE(readFile(path), QByteArray("[FormSetting]\nworker_count=4\n[systemcef]\ndelcache=1\n"));
        SettingsLoader::WriteDelCache(0, path);
        MyGlobal::delcache = 5;
        QCOMPARE(SettingsLoader::ReadDelCache(path), 0);
        writeFile(path, "[systemcef]\ndelcache=yes\n");
        QCOMPARE(SettingsLoader::ReadDelCache(path), 0);
    }

    void damagedFileReadsWhatCanBeRead()
    {
        QByteArray bytes = BYTES("\x00\xFF\xFE garbage\r[FormSetting]\rworker_count=3\r");
        bytes += QByteArray(3 * 1024 * 1024, '\x01');
        bytes += BYTES("\rgmaptimeout=44\r\x00\x00");
        writeFile(MyGlobal::SettingsPath, bytes);
        SettingsLoader::GetGlobalValue(MyGlobal::SettingsPath);
        QCOMPARE(MyGlobal::worker_count, 3);
        QCOMPARE(MyGlobal::gmaptimeout, 44);
        QCOMPARE(MyGlobal::httptimeout, 10);
    }

    void endpoints_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("site");
        const QString builtInHome = "https://www.google.com/maps";
        const QString builtInSearch = "https://www.google.com/maps/search/";
        const QString builtInSite = MyGlobal::base_u;
        QTest::newRow("both")
            << QByteArray(
                   "[Endpoints]\nMAP_BASE=http://127.0.0.1:18080/\nsite_base = http://127.0.0.1:18081\n")
            << "http://127.0.0.1:18080/maps"
            << "http://127.0.0.1:18080/maps/search/"
            << "http://127.0.0.1:18081";
        QTest::newRow("map only") << QByteArray("[endpoints]\nmap_base=http://localhost:9\n")
                                  << "http://localhost:9/maps"
                                  << "http://localhost:9/maps/search/" << builtInSite;
        QTest::newRow("missing section") << QByteArray("[FormSetting]\nmap_base=http://127.0.0.1:1\n")
                                         << builtInHome << builtInSearch << builtInSite;
        QTest::newRow("empty values") << QByteArray("[endpoints]\nmap_base=\nsite_base=\n") << builtInHome
                                      << builtInSearch << builtInSite;
        QTest::newRow("not http addresses")
            << QByteArray("[endpoints]\nmap_base=file:///etc\nsite_base=not an address\n") << builtInHome
            << builtInSearch << builtInSite;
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
        writeFile(MyGlobal::SettingsPath, section);
        SettingsLoader::GetGlobalValue(MyGlobal::SettingsPath);
        QCOMPARE(MyGlobal::url_googlemap_home, home);
        QCOMPARE(MyGlobal::url_googlemap_search, search);
        QCOMPARE(MyGlobal::base_u, site);
        QCOMPARE(MyGlobal::worker_count, 5);
    }

    void cleanup()
    {
        m_builtIn.restore();
        m_data.reset();
    }
};

QTEST_GUILESS_MAIN(tst_SettingsLoader)
#include "tst_SettingsLoader.moc"
