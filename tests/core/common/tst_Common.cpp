/*
 * Checks the common helpers: language lookup, time stamps, random numbers, data folder paths and
 * the log queue. The language tables, the log queue and the XDG_DATA_HOME variable belong to the
 * whole process, so a slot that needs one of them first clears it or points it at a place of its
 * own. The log slot fills the queue from several threads and drains it only after they have all
 * joined.
 */
#include "common/Lang.h"
#include "common/OrnUtils.h"
#include "common/RunLog.h"
#include "config/DataPaths.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>
#include <thread>
#include <vector>

class tst_Common : public QObject
{
    Q_OBJECT
private slots:
    void langFallbacks()
    {
        Lang::Unload();
        QCOMPARE(Lang::T("k", "fallback"), QString("fallback"));
        QCOMPARE(Lang::T("k"), QString("k"));
        QCOMPARE(Lang::T("k", QString("")), QString(""));

        // Lookup goes from zh-CN to its parent zh and then to the neutral table named "". An empty
        // text counts as not found, so "empty" gives the fallback x.
        Lang::SetTables({{"zh-CN", {{"a", "甲"}, {"empty", ""}}}, {"zh", {{"b", "乙"}}}, {"", {{"c", ""}}}},
                        "zh-CN");
        QCOMPARE(Lang::T("a", "x"), QString("甲"));
        QCOMPARE(Lang::T("b", "x"), QString("乙")); // parent culture
        QCOMPARE(Lang::T("empty", "x"), QString("x"));
        QCOMPARE(Lang::T("c", "x"), QString("x")); // neutral table is empty
        QCOMPARE(Lang::T("missing", "x"), QString("x"));
        // With no fallback the key itself comes back only while no tables are loaded; here the
        // result is empty.
        QCOMPARE(Lang::T("missing"), QString());
        Lang::Unload();
    }

    void timeStampsSortAsText()
    {
        const QString a = OrnUtils::GetLocalTimeString();
        QVERIFY(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$").match(a).hasMatch());
        // The stamp has whole seconds, so a pause of more than one second is needed for two
        // different texts.
        QThread::msleep(1100);
        const QString b = OrnUtils::GetLocalTimeString();
        QVERIFY(a < b);
    }

    void randomInt()
    {
        QSet<int> seen;
        for (int i = 0; i < 500; ++i)
            seen.insert(OrnUtils::GetRandomInt(3, 5));
        // The upper bound is exclusive, but equal bounds are allowed and give that number.
        QCOMPARE(seen, QSet<int>({3, 4}));
        QCOMPARE(OrnUtils::GetRandomInt(4, 4), 4);
    }

    void dataFolderPaths()
    {
        auto tmp = TestSupport::useTemporaryDataFolder();
        const QString settings = OrnUtils::GetAppDataFullPathByFileName("settings.ini");
        QCOMPARE(QDir::fromNativeSeparators(settings), tmp->path() + "/Brenhall/trevasko/settings.ini");
        // Asking for a file path creates the folder, not the file.
        QVERIFY(QFileInfo(tmp->path() + "/Brenhall/trevasko").isDir());
        QVERIFY(!QFileInfo::exists(settings));
        const QString cache = OrnUtils::GetAppDataFullPathByFolderName("Gmap_Cache/Accounts");
        QVERIFY(QFileInfo(cache).isDir());
        QCOMPARE(QDir::fromNativeSeparators(DataPaths::leadDatabase()),
                 tmp->path() + "/Brenhall/trevasko/DEvaVere.db");

        // A data folder that cannot be created gives empty paths.
        QFile blocker(tmp->path() + "/file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A regular file now stands where the parent folder should be, so no folder can be made
        // below it.
        qputenv("XDG_DATA_HOME", (tmp->path() + "/file").toUtf8());
        QCOMPARE(OrnUtils::GetAppDataFullPathByFileName("settings.ini"), QString());
        QCOMPARE(OrnUtils::GetAppDataFullPath(), QString());
    }

    void logQueueFromThreads()
    {
        RunLog::Clear();
        std::vector<std::thread> ts;
        for (int t = 0; t < 4; ++t)
            ts.emplace_back([t] {
                for (int i = 0; i < 1000; ++i)
                    RunLog::AddLog(QString("%1-%2").arg(t).arg(i));
            });
        for (auto& t : ts)
            t.join();
        QCOMPARE(RunLog::Count(), 4000);
        // Each producer's messages come out in its own order.
        QList<int> last(4, -1);
        while (auto m = RunLog::TryTake()) {
            const auto parts = m->split('-');
            const int t = parts[0].toInt(), i = parts[1].toInt();
            // Strictly rising numbers also rule out a message that is taken twice.
            QVERIFY(i > last[t]);
            last[t] = i;
        }
        QVERIFY(!RunLog::TryTake());
    }
};

QTEST_GUILESS_MAIN(tst_Common)
#include "tst_Common.moc"
