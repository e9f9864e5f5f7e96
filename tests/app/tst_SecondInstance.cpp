// Starts the real program twice on one data folder: the second start is refused, the first goes on.
#include "SingleInstanceLock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class tst_SecondInstance : public QObject
{
    Q_OBJECT

    static QString program()
    {
        return QFileInfo(QCoreApplication::applicationDirPath() + "/../src/app/trevasko").absoluteFilePath();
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
        const QString lockPath = data.path() + "/Brenhall/trevasko/trevasko.lock";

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

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program(), {});
        QVERIFY(second.waitForStarted());
        // It says so and waits at its " OK " message; it never opens the data of the first.
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += second.readAllStandardOutput()).contains("The program is already running"), 20000);
        second.kill();
        second.waitForFinished();

        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(heldByFirst());
        first.terminate();
        if (!first.waitForFinished(10000)) {
            first.kill();
            first.waitForFinished();
        }
        // With the first gone the lock is free for the next start.
        QVERIFY(probe.TryAcquire());
    }
};

QTEST_MAIN(tst_SecondInstance)
#include "tst_SecondInstance.moc"
