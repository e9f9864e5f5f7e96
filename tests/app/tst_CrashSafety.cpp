// SIGKILL at the worst moments: while settings are saved, in the middle of an HTTP mining run over
// the farm, and in the middle of the main window's map search against the local map site. The killed work runs in a child process of this test (the same executable, started
// with --child), with the program's own code paths on a data folder in a temporary directory. After
// each kill the database passes its integrity check, nothing stored before is lost, records cut off
// in mining are pending and the next run mines them, and settings.ini is one whole save.
#include "../browser/MapSiteServer.h"
#include "CefManager_base.h"
#include "Dialogs.h"
#include "FixtureSiteServer.h"
#include "FormMain.h"
#include "Gmap_Cef_Model.h"
#include "TestSupport.h"
#include "mapsearch/KeywordSearchDriver.h"
#include "common/Lang.h"
#include "config/ConfigManager.h"
#include "config/IniFile.h"
#include "config/MyGlobal.h"
#include "model/ShangjiainfoDataManager.h"
#include "storage/DBUtils.h"
#include "storage/DatabaseKey.h"
#include "storage/SqlCipherConnection.h"
#include "webmine/EmailFilter.h"
#include "webmine/WebsiteMiner.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <cstdio>

namespace {

constexpr int FarmSites = 400;
constexpr int BaseKeys = 150;

QString payload(int gen)
{
    // Large enough that a save takes more than one write to the disk.
    return QStringLiteral("g%1:").arg(gen) + QString(40000, QChar(u'a' + gen % 26)) + QStringLiteral(":end%1").arg(gen);
}

QString siteHost(int i)
{
    return QStringLiteral("site%1.test").arg(i);
}

QString siteEmail(int i)
{
    return QStringLiteral("sales%1@site%1.test").arg(i);
}

void serveFarm(FixtureSiteServer& server)
{
    server.setHandler([](const QByteArray& host, const QByteArray& path) -> std::optional<FixtureSiteServer::Response> {
        const QString h = QString::fromLatin1(host).section(QLatin1Char(':'), 0, 0);
        if (!h.startsWith(QLatin1String("site")) || !h.endsWith(QLatin1String(".test")))
            return std::nullopt;
        const int i = h.mid(4).section(QLatin1Char('.'), 0, 0).toInt();
        FixtureSiteServer::Response r;
        if (path == "/" || path.isEmpty())
            r.body = QStringLiteral("<html><body><h1>Shop %1</h1><p>Write to %2</p></body></html>")
                         .arg(i)
                         .arg(siteEmail(i))
                         .toUtf8();
        else
            r.status = 404;
        return r;
    });
    server.setLatencyMs(60);
    server.installAsCatchAll();
}

// --child settings: saves one entry again and again, telling the parent each finished save.
int childSettings()
{
    const ConfigManager config;
    for (int gen = 1;; ++gen) {
        config.WriteConfig(QStringLiteral("Soak"), QStringLiteral("payload"), payload(gen), MyGlobal::SettingsPath);
        std::printf("saved %d\n", gen);
        std::fflush(stdout);
    }
}

// --child mine: one mining run over every pending record of the database, as the program runs it.
int childMine()
{
    if (!DatabaseKey::EnsureLoaded())
        return 2;
    DBUtils::InitializeDatabase();
    Lang::Unload();
    EmailFilter::Init();
    FixtureSiteServer server;
    serveFarm(server);
    MyGlobal::worker_count = 5;
    MyGlobal::linke2count = 0;
    MyGlobal::httptimeout = 10;
    ShangjiainfoDataManager::Load(DBUtils::GetAllData_main_by_search());
    WebsiteMiner miner;
    QEventLoop done;
    QObject::connect(&miner, &WebsiteMiner::runFinished, &done, &QEventLoop::quit, Qt::QueuedConnection);
    if (!miner.StartRun())
        return 3;
    std::printf("mining\n");
    std::fflush(stdout);
    done.exec();
    miner.waitForEnd();
    FixtureSiteServer::uninstall();
    std::printf("finished\n");
    std::fflush(stdout);
    return 0;
}

// --child map: the main window's map search over the pending keyword tasks, as a user starts it.
int childMap()
{
    if (!DatabaseKey::EnsureLoaded())
        return 2;
    DBUtils::InitializeDatabase();
    Dialogs::SetTestHook([](const DialogRequest&) { return DialogAnswer{}; });
    CefManager_base::InitCefIfNeeded();
    FormMain w;
    w.resize(1200, 800);
    w.show();
    if (!QTest::qWaitFor([&w] { return w.isLoaded() && w.gmapModel() && w.gmapModel()->IsInitOK.load(); }, 30000))
        return 4;
    QEventLoop done;
    QObject::connect(w.searchDriver(), &KeywordSearchDriver::runFinished, &done, &QEventLoop::quit,
                     Qt::QueuedConnection);
    std::printf("searching\n");
    std::fflush(stdout);
    w.toolStripButton_Search->trigger();
    done.exec();
    std::printf("finished\n");
    std::fflush(stdout);
    w.close();
    return 0;
}

struct Row
{
    QString isDo, email, uniqueId;
};

QHash<int, Row> readRows(QString* integrity)
{
    QHash<int, Row> rows;
    SqlCipherConnection db;
    if (!db.open(MyGlobal::GmapdbPatch, MyGlobal::GmapdbChao))
        return rows;
    SqlCipherStatement check = db.prepare(QStringLiteral("PRAGMA integrity_check"));
    *integrity = check.step() == SqlCipherStatement::StepResult::Row ? check.columnText(0) : db.lastError();
    SqlCipherStatement st = db.prepare(QStringLiteral("SELECT id, isdo, email, uniqueId FROM shangjiainfo"));
    while (st.step() == SqlCipherStatement::StepResult::Row)
        rows.insert(st.columnInt(0), {st.columnText(1), st.columnText(2), st.columnText(3)});
    return rows;
}

int countOf(const QString& sql)
{
    SqlCipherConnection db;
    if (!db.open(MyGlobal::GmapdbPatch, MyGlobal::GmapdbChao))
        return -1;
    SqlCipherStatement st = db.prepare(sql);
    return st.step() == SqlCipherStatement::StepResult::Row ? st.columnInt(0) : -1;
}

int countDone()
{
    SqlCipherConnection db;
    if (!db.open(MyGlobal::GmapdbPatch, MyGlobal::GmapdbChao))
        return -1;
    SqlCipherStatement st = db.prepare(QStringLiteral("SELECT count(*) FROM shangjiainfo WHERE isdo = '1'"));
    return st.step() == SqlCipherStatement::StepResult::Row ? st.columnInt(0) : -1;
}

void startChild(QProcess& p, const QString& role)
{
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), role});
}

} // namespace

class tst_CrashSafety : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileSavingSettings()
    {
        auto dir = TestSupport::useTemporaryDataFolder();
        IniFile base;
        for (int k = 0; k < BaseKeys; ++k)
            QVERIFY(base.SetValue(QStringLiteral("Base"), QStringLiteral("key%1").arg(k), QStringLiteral("value %1").arg(k)));
        QVERIFY(base.SetValue(QStringLiteral("Soak"), QStringLiteral("payload"), payload(0)));
        QVERIFY(base.Save(MyGlobal::SettingsPath));

        auto* rng = QRandomGenerator::global();
        for (int round = 0; round < 8; ++round) {
            QProcess child;
            startChild(child, QStringLiteral("settings"));
            QVERIFY(child.waitForStarted());
            QByteArray said;
            QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).count('\n') >= 3, 20000);
            QTest::qWait(int(rng->bounded(5, 120)));
            child.kill(); // SIGKILL
            QVERIFY(child.waitForFinished(10000));
            said += child.readAllStandardOutput();
            const QStringList lines = QString::fromLatin1(said).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            const int lastReported = lines.last().section(QLatin1Char(' '), 1).toInt();

            QFile f(MyGlobal::SettingsPath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const IniFile back = IniFile::FromBytes(f.readAll());
            for (int k = 0; k < BaseKeys; ++k)
                QCOMPARE(back.Value(QStringLiteral("Base"), QStringLiteral("key%1").arg(k)),
                         std::optional<QString>(QStringLiteral("value %1").arg(k)));
            const QString got = back.Value(QStringLiteral("Soak"), QStringLiteral("payload")).value_or(QString());
            const int gen = got.section(QLatin1Char(':'), 0, 0).mid(1).toInt();
            QVERIFY2(got == payload(gen), qPrintable(QStringLiteral("round %1: a mixed entry").arg(round)));
            // Each child restarts its count: the file holds the last finished save or the one after it.
            QVERIFY2(gen == lastReported || gen == lastReported + 1,
                     qPrintable(QStringLiteral("saved %1, file has %2").arg(lastReported).arg(gen)));
        }
    }

    void killedWhileMining()
    {
        auto dir = TestSupport::useTemporaryDataFolder();
        QVERIFY(DatabaseKey::EnsureLoaded());
        DBUtils::InitializeDatabase();
        ShangjiaInfoList records;
        for (int i = 0; i < FarmSites; ++i) {
            auto m = std::make_shared<ShangjiaInfoModel>();
            m->setCompany(QStringLiteral("Shop %1").arg(i));
            m->setWebsite(QStringLiteral("http://") + siteHost(i) + QStringLiteral("/"));
            m->setUniqueId(QStringLiteral("shop-%1").arg(i));
            m->setCreatedon(QStringLiteral("2026-01-01 00:00:00"));
            records << m;
        }
        QCOMPARE(DBUtils::InsertShangjiainfoToDatabase(records).size(), FarmSites);
        QString integrity;
        const QHash<int, Row> before = readRows(&integrity);
        QCOMPARE(before.size(), FarmSites);

        auto siteOf = [](const Row& r) { return r.uniqueId.mid(5).toInt(); };
        auto verify = [&](bool allMined) -> int {
            QString check;
            const QHash<int, Row> now = readRows(&check);
            if (check != QLatin1String("ok")) {
                qWarning("integrity: %s", qPrintable(check));
                return -1;
            }
            int pending = 0;
            for (auto it = before.begin(); it != before.end(); ++it) {
                if (!now.contains(it.key()) || now[it.key()].uniqueId != it->uniqueId) {
                    qWarning("record %d lost", it.key());
                    return -1;
                }
                const Row& r = now[it.key()];
                if (r.isDo == QLatin1String("0") && r.email.isEmpty() && !allMined) {
                    ++pending;
                } else if (r.isDo != QLatin1String("1") || !r.email.contains(siteEmail(siteOf(r)))) {
                    qWarning("record %d: isdo %s email %s", it.key(), qPrintable(r.isDo), qPrintable(r.email));
                    return -1;
                }
            }
            return pending;
        };

        QProcess first;
        startChild(first, QStringLiteral("mine"));
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(countDone() >= FarmSites / 8, 60000);
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(!first.readAllStandardOutput().contains("finished"));

        const int pending = verify(false);
        QVERIFY2(pending > 0, "the run was not cut off; nothing to prove");
        qInfo("killed with %d of %d records mined", FarmSites - pending, FarmSites);

        QProcess second;
        startChild(second, QStringLiteral("mine"));
        QVERIFY(second.waitForStarted());
        QVERIFY(second.waitForFinished(120000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardOutput().contains("finished"));
        QCOMPARE(verify(true), 0);
    }

    void killedDuringMapSearch()
    {
        auto dir = TestSupport::useTemporaryDataFolder();
        QVERIFY(DatabaseKey::EnsureLoaded());
        DBUtils::InitializeDatabase();
        MapSiteServer site;
        QVERIFY2(site.start(), "the local map site did not start");
        const ConfigManager config;
        config.WriteConfig(QStringLiteral("endpoints"), QStringLiteral("map_base"), site.base(), MyGlobal::SettingsPath);
        config.WriteConfig(QStringLiteral("FormSetting"), QStringLiteral("delay_min_searchbtn"), QStringLiteral("1"),
                           MyGlobal::SettingsPath);
        config.WriteConfig(QStringLiteral("FormSetting"), QStringLiteral("delay_max_searchbtn"), QStringLiteral("1"),
                           MyGlobal::SettingsPath);
        KeyWordList tasks;
        for (const char* keyword : {"pizza", "coffee", "bakery"}) {
            auto t = std::make_shared<KeyWordListModel>();
            t->setKeyword(QString::fromLatin1(keyword));
            t->setCity(QStringLiteral("Springfield"));
            t->setState(QString());
            t->setCountry(QString());
            t->setUniqueid(KeyWordListModel::MakeUniqueid(t->Keyword(), t->City(), {}, {}));
            t->setIsDo(QStringLiteral("0"));
            t->setCreatedon(QStringLiteral("2026-01-01 00:00:00"));
            tasks << t;
        }
        DBUtils::AddToKeyWordList(tasks);
        const QString pendingTasks = QStringLiteral("SELECT count(*) FROM keywordlist WHERE isdo = '0'");
        QCOMPARE(countOf(pendingTasks), 3);

        QProcess first;
        startChild(first, QStringLiteral("map"));
        QVERIFY(first.waitForStarted());
        // Killed once the first results are stored and while tasks are still to do.
        QTRY_VERIFY_WITH_TIMEOUT(countOf(QStringLiteral("SELECT count(*) FROM shangjiainfo")) > 0, 90000);
        QVERIFY(countOf(pendingTasks) > 0);
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(!first.readAllStandardOutput().contains("finished"));

        QString integrity;
        const QHash<int, Row> before = readRows(&integrity);
        QCOMPARE(integrity, QStringLiteral("ok"));
        QVERIFY(!before.isEmpty());
        qInfo("killed with %lld records stored and %d tasks pending", static_cast<long long>(before.size()),
              countOf(pendingTasks));

        QProcess second;
        startChild(second, QStringLiteral("map"));
        QVERIFY(second.waitForStarted());
        QVERIFY(second.waitForFinished(180000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardOutput().contains("finished"));
        const QHash<int, Row> after = readRows(&integrity);
        QCOMPARE(integrity, QStringLiteral("ok"));
        for (auto it = before.begin(); it != before.end(); ++it)
            QVERIFY2(after.contains(it.key()) && after[it.key()].uniqueId == it->uniqueId, qPrintable(it->uniqueId));
        QCOMPARE(countOf(pendingTasks), 0);
        // pizza 7 + coffee 6 + bakery 1, each business once.
        QCOMPARE(countOf(QStringLiteral("SELECT count(DISTINCT uniqueId) FROM shangjiainfo")), int(after.size()));
        QVERIFY(after.size() > before.size());
    }
};

int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0) {
        const QByteArray role = argv[2];
        if (role == "map") {
            CefManager_base::PrepareEngineEnvironment();
            QApplication app(argc, argv);
            MyGlobal::InitPaths();
            return childMap();
        }
        QCoreApplication app(argc, argv);
        MyGlobal::InitPaths();
        if (role == "settings")
            return childSettings();
        if (role == "mine")
            return childMine();
        return 64;
    }
    QCoreApplication app(argc, argv);
    tst_CrashSafety t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_CrashSafety.moc"
