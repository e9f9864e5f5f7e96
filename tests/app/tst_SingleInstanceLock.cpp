#include "SingleInstanceLock.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class tst_SingleInstanceLock : public QObject
{
    Q_OBJECT
private slots:
    void secondHolderIsRefusedUntilRelease()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("trevasko.lock");
        SingleInstanceLock first(path);
        SingleInstanceLock second(path);
        QVERIFY(first.TryAcquire());
        QVERIFY(first.TryAcquire()); // holding it already
        QVERIFY(!second.TryAcquire());
        QVERIFY(!second.IsHeld());
        QVERIFY(second.OpenError().isEmpty()); // held by another, not a failure to open
        first.Release();
        QVERIFY(second.TryAcquire());
        QVERIFY(!first.TryAcquire());
    }

    void unopenableFileRefuses()
    {
        // Not taken for another copy: the caller learns why the file could not be opened.
        for (const QString& path : {QString("/nonexistent-folder/x/trevasko.lock"), QString()}) {
            SingleInstanceLock lock(path);
            QVERIFY(!lock.TryAcquire());
            QVERIFY2(!lock.OpenError().isEmpty(), qPrintable(path));
        }
    }

    // Another process holds the lock; once it dies, whatever the way, the lock is free again.
    void lockOfADeadProcessIsFree()
    {
        const QString flock = QStandardPaths::findExecutable("flock");
        if (flock.isEmpty())
            QSKIP("util-linux flock not available");
        QTemporaryDir dir;
        const QString path = dir.filePath("trevasko.lock");
        QProcess holder;
        // --close: only flock itself holds the lock, not the command it runs.
        holder.start(flock, {"--exclusive", "--close", path, "sleep", "10"});
        QVERIFY(holder.waitForStarted());
        SingleInstanceLock lock(path);
        auto heldElsewhere = [&lock] {
            if (!lock.TryAcquire())
                return true;
            lock.Release();
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(heldElsewhere(), 5000);
        holder.kill(); // SIGKILL: no chance to unlock
        QVERIFY(holder.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(lock.TryAcquire(), 5000);
    }
};

QTEST_MAIN(tst_SingleInstanceLock)
#include "tst_SingleInstanceLock.moc"
