// Starts the real program twice on one data folder: the second start is refused in the chosen
// language and brings the first to the front, the first goes on.
#include "SingleInstanceLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

class tst_SecondInstance : public QObject
{
    Q_OBJECT

    static QString program()
    {
        return QFileInfo(QCoreApplication::applicationDirPath() + "/../src/app/trevasko").absoluteFilePath();
    }

    static QString readText(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void secondStartIsRefusedAndTheFirstStays()
    {
        if (!QFileInfo(program()).isExecutable())
            QSKIP("program not built");
        QTemporaryDir data;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const QString folder = data.path() + "/Brenhall/trevasko";
        const QString lockPath = folder + "/trevasko.lock";
        const QString logPath = folder + "/trevasko.log";
        // The second start reads the language before it says anything.
        QVERIFY(QDir().mkpath(folder));
        {
            QFile ini(folder + "/settings.ini");
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[FormSetting]\nlangselectvalue=zh-CN\n");
        }

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(program(), {});
        QVERIFY(first.waitForStarted());
        // Running once it holds the lock.
        SingleInstanceLock probe(lockPath);
        auto heldByFirst = [&] {
            if (!QFileInfo::exists(lockPath) || probe.TryAcquire()) {
                probe.Release();
                return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(heldByFirst(), 20000);
        // Listening once its window is made.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + "/trevasko.sock"), 20000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program(), {"--verbose"});
        QVERIFY(second.waitForStarted());
        // It says so in Chinese and waits at its message; it never opens the data of the first.
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += second.readAllStandardOutput()).contains("The program is already running"), 20000);
        QVERIFY2(QString::fromUtf8(said).contains(QStringLiteral("程序已在运行")), said.constData());
        QVERIFY2(said.contains("brought to the front"), said.constData());
        second.kill();
        second.waitForFinished();
        QVERIFY(readText(logPath).contains("A second start asked this window to come to the front"));

        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(heldByFirst());
        // Without --verbose the first kept its diagnostic lines off the terminal.
        QVERIFY(!first.readAllStandardOutput().contains("A second start asked"));
        first.terminate();
        if (!first.waitForFinished(10000)) {
            first.kill();
            first.waitForFinished();
        }
        // With the first gone the lock is free for the next start.
        QVERIFY(probe.TryAcquire());
    }

    // A lock file that cannot be opened is not taken for a running copy: the start stops and says why.
    void unwritableLockStopsTheStartWithItsReason()
    {
        if (!QFileInfo(program()).isExecutable())
            QSKIP("program not built");
        QTemporaryDir data;
        const QString folder = data.path() + "/Brenhall/trevasko";
        QVERIFY(QDir().mkpath(folder + "/trevasko.lock")); // a folder where the file belongs
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess start;
        start.setProcessEnvironment(env);
        start.start(program(), {"--verbose"});
        QVERIFY(start.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += start.readAllStandardOutput()).contains("cannot be opened"), 20000);
        QVERIFY2(!said.contains("already running"), said.constData());
        start.kill();
        start.waitForFinished();
        QVERIFY(!QFileInfo::exists(folder + "/DEvaVere.db")); // it stopped before opening any data
    }

    // The channel answers a request to show, and nothing else.
    void channelTakesOnlyTheShowRequest()
    {
        QTemporaryDir dir;
        const QString name = RunningCopyChannel::ServerName(dir.path() + "/trevasko.sock");
        QVERIFY(!RunningCopyChannel::AskToShow(name, 500)); // nobody listens
        RunningCopyChannel channel(name);
        QVERIFY(channel.Listen());
        int shown = 0;
        connect(&channel, &RunningCopyChannel::showRequested, this, [&] { ++shown; });

        QLocalSocket stranger;
        stranger.connectToServer(name);
        QVERIFY(stranger.waitForConnected(2000));
        stranger.write("delete everything\n");
        QTRY_COMPARE_WITH_TIMEOUT(stranger.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(shown, 0);

        bool answered = false;
        std::thread asker([&] { answered = RunningCopyChannel::AskToShow(name, 5000); });
        QTRY_COMPARE_WITH_TIMEOUT(shown, 1, 5000);
        asker.join();
        QVERIFY(answered);
        // Whatever a copy that crashed left under the name, the next holder of the lock takes it over.
        RunningCopyChannel next(name);
        QVERIFY(next.Listen());
    }

    void longDataFolderPathsGetAShortName()
    {
        const QString shortPath = "/tmp/x/trevasko.sock";
        QCOMPARE(RunningCopyChannel::ServerName(shortPath), shortPath);
        const QString longPath = "/home/" + QString(120, 'a') + "/trevasko.sock";
        const QString name = RunningCopyChannel::ServerName(longPath);
        QVERIFY(name.startsWith("trevasko-"));
        QVERIFY(name.size() < 60);
        QCOMPARE(RunningCopyChannel::ServerName(longPath), name); // the same for both starts
        QVERIFY(RunningCopyChannel::ServerName("/home/" + QString(120, 'b') + "/trevasko.sock") != name);
    }
};

QTEST_MAIN(tst_SecondInstance)
#include "tst_SecondInstance.moc"
