// The POSIX implementation of the platform layer, against the real system.
#include "platform/Platform.h"

#include <csignal>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns just the permission bits: a regular file's 0100600 becomes 0600. When stat fails the
// result is 07777, which no check here expects, so a missing file fails the comparison instead of
// matching.
mode_t fileMode(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 07777;
    return st.st_mode & 07777;
}

// The marker for a failed open differs from an empty result, so an unreadable file cannot pass for
// an empty one.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

class tst_Platform : public QObject
{
    Q_OBJECT

private slots:
    void privateFileIsMadeOnceWholeAndForTheUserOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("db.key"));
        // With a strict umask such as 077, a file created as 0666 would come out as 0600 by luck.
        // A umask of 0 removes nothing, so the mode must come from CreatePrivateFile itself. The
        // old value is put back before the first QCOMPARE, because a failing check returns at
        // once.
        const mode_t old = ::umask(0); // private whatever the umask
        QString error;
        const auto made = Platform::CreatePrivateFile(path, "first\n", &error);
        ::umask(old);
        QCOMPARE(made, Platform::PrivateCreate::Created);
        QCOMPARE(fileMode(path), mode_t(0600));
        QCOMPARE(contentOf(path), QByteArray("first\n"));

        // A second maker finds the file and leaves it alone.
        QCOMPARE(Platform::CreatePrivateFile(path, "second\n", &error), Platform::PrivateCreate::Exists);
        QCOMPARE(contentOf(path), QByteArray("first\n"));
        // Hidden files are listed too, so a temporary file left behind by either call would show
        // up here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("db.key")});

        // Clearing first proves that the message comes from the call below, which fails because
        // the parent folder does not exist.
        error.clear();
        QCOMPARE(Platform::CreatePrivateFile(dir.filePath(QStringLiteral("no/such/db.key")), "x", &error),
                 Platform::PrivateCreate::Failed);
        QVERIFY(!error.isEmpty());
    }

    void privateFileRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("bytes");
        // The file holds "0123456789"; at most maxBytes + 1 = 4 of them are read.
        QTest::newRow("regular") << "data" << int(Platform::PrivateRead::Ok) << QByteArray("0123");
        QTest::newRow("missing") << "absent" << int(Platform::PrivateRead::Missing) << QByteArray();
        // A folder can be opened for reading on POSIX systems, so it needs a result of its own and
        // must yield no bytes.
        QTest::newRow("folder") << "folder" << int(Platform::PrivateRead::NotRegular) << QByteArray();
    }

    void privateFileRead()
    {
        QFETCH(QString, name);
        QFETCH(int, result);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QFile data(dir.filePath(QStringLiteral("data")));
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write("0123456789");
        data.close();
        // Owner-only rights are set explicitly, so the umask of the machine cannot make
        // wasOpenToOthers true below.
        QVERIFY(data.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        // The limit is 3 and the file has ten bytes, so "0123" comes back. The one byte beyond the
        // limit lets a caller see that the file is too large without reading all of it.
        const Platform::PrivateFileContent read = Platform::ReadPrivateFile(dir.filePath(name), 3);
        QCOMPARE(int(read.result), result);
        QCOMPARE(read.bytes, bytes);
        QVERIFY(!read.wasOpenToOthers);
    }

    void widenedPrivateFileIsNarrowedOnRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("db.key"));
        QCOMPARE(Platform::CreatePrivateFile(path, "key", nullptr), Platform::PrivateCreate::Created);
        // Widens the file after it was created privately, as an outside chmod or a careless copy
        // could do.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        const Platform::PrivateFileContent read = Platform::ReadPrivateFile(path, 100);
        QCOMPARE(read.result, Platform::PrivateRead::Ok);
        QCOMPARE(read.bytes, QByteArray("key"));
        // The flag reports the mode as it was found, although the file is already narrowed by the
        // time the call returns; the content is still delivered.
        QVERIFY(read.wasOpenToOthers);
        QVERIFY(read.narrowError.isEmpty());
        QCOMPARE(fileMode(path), mode_t(0600));
    }

    void fileLockIsExclusiveUntilUnlocked()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trevasko.lock"));
        // The filler text shows that LockFile clears the error itself, both on success and when
        // the lock is held.
        QString error = QStringLiteral("stale");
        const Platform::LockHandle first = Platform::LockFile(path, &error);
        QVERIFY(first != Platform::NoLock);
        QVERIFY(error.isEmpty());

        // Held: refused, and that is no open error.
        error = QStringLiteral("stale");
        // The second attempt comes from the same process. Classic fcntl record locks belong to the
        // process and would be granted again here, so the lock has to be of a kind that conflicts
        // between two separate opens.
        QCOMPARE(Platform::LockFile(path, &error), Platform::NoLock);
        QVERIFY(error.isEmpty());

        Platform::UnlockFile(first);
        const Platform::LockHandle again = Platform::LockFile(path, &error);
        QVERIFY(again != Platform::NoLock);
        Platform::UnlockFile(again);

        // NoLock covers both a held lock and a file that cannot be opened; a caller tells them
        // apart by whether the error text is empty.
        QCOMPARE(Platform::LockFile(dir.filePath(QStringLiteral("no/such/lock")), &error), Platform::NoLock);
        QVERIFY(!error.isEmpty());
        QCOMPARE(Platform::LockFile(QString(), &error), Platform::NoLock);
        QVERIFY(!error.isEmpty());
    }

    void localPeerOfTheSameUserIsKnown()
    {
        QTemporaryDir dir;
        QLocalServer server;
        const QString name = dir.filePath(QStringLiteral("s"));
        // Unix socket paths have a small fixed maximum length. Checking it first makes a long
        // temporary folder fail here, with a plain cause, rather than in listen.
        QVERIFY(QFile::encodeName(name).size() <= Platform::LocalSocketPathLimit());
        QVERIFY(server.listen(name));
        QLocalSocket client;
        client.connectToServer(name);
        QVERIFY(client.waitForConnected(3000));
        // No event loop is running, so the server has to be told to wait before
        // nextPendingConnection can return anything.
        QVERIFY(server.waitForNewConnection(3000));
        QLocalSocket* accepted = server.nextPendingConnection();
        QVERIFY(accepted);
        QVERIFY(Platform::LocalPeerIsSameUser(accepted->socketDescriptor()));

        // Not a socket, or no descriptor: nothing can be told, so no.
        int fds[2];
        // A pipe end is a valid descriptor without a peer to ask about, which is a different
        // failure from the -1 below.
        QVERIFY(::pipe(fds) == 0);
        QVERIFY(!Platform::LocalPeerIsSameUser(fds[0]));
        ::close(fds[0]);
        ::close(fds[1]);
        QVERIFY(!Platform::LocalPeerIsSameUser(-1));
    }

    void firstInterruptAsksToStopAndTheNextEndsTheProcess()
    {
        std::atomic<bool> stop{false};
        Platform::InstallStopHandler(&stop);
        // raise returns after the handler has run in this thread, so the flag can be read straight
        // away without waiting.
        QVERIFY(std::raise(SIGTERM) == 0);
        QVERIFY(stop.load());
        // Both signals are back to the default action, so a second one ends the process.
        for (int sig : {SIGINT, SIGTERM}) {
            struct sigaction now = {};
            // A null new action makes sigaction a plain query. SIGINT is checked too, although
            // only SIGTERM was raised: one signal resets both.
            QVERIFY(sigaction(sig, nullptr, &now) == 0);
            QVERIFY(now.sa_handler == SIG_DFL);
        }
    }

    void childRunsWithinItsLimits()
    {
        // A descriptor the program holds without close-on-exec must not reach the child.
        const int held = ::open("/dev/null", O_RDONLY);
        // Descriptors 0 to 2 are set up anew for the child, so the check on inheritance means
        // something only above them.
        QVERIFY(held > 2);
        // The memory limit is in bytes and the time in seconds: 64 << 20 is 67,108,864 bytes,
        // which ulimit -v reports as 65536 units of 1024.
        Platform::ChildLimits limits(64 << 20, 5);
        QProcess child;
        child.setProgram(QStringLiteral("/bin/sh"));
        // The shell prints its own limits, then looks for the held descriptor number under
        // /proc/self/fd, so this check depends on Linux.
        child.setArguments(
            {QStringLiteral("-c"), QStringLiteral("ulimit -v; ulimit -t; ulimit -c; ulimit -f; "
                                                  "[ -e /proc/self/fd/%1 ] && echo open || echo closed")
                                       .arg(held)});
        // Prepare acts on the QProcess before it starts, while Confine needs a running child and
        // so comes after waitForStarted.
        limits.Prepare(child);
        child.start(QIODevice::ReadOnly);
        QVERIFY(child.waitForStarted(5000));
        QVERIFY(limits.Confine(child));
        QVERIFY(child.waitForFinished(10000));
        ::close(held);
        // The zeros are the core dump and file size limits. A file size of 0 does not stop the
        // echo, since the output goes to a pipe.
        QCOMPARE(child.readAllStandardOutput(), QByteArray("65536\n5\n0\n0\nclosed\n"));
    }

    void processIsRunningOnlyWhileItLives()
    {
        QVERIFY(Platform::ProcessIsRunning(QCoreApplication::applicationPid()));
        QVERIFY(Platform::ProcessIsRunning(1)); // another user's process exists too
        // For kill(), 0 and negative numbers address process groups or all permitted processes, so
        // these must be turned down rather than probed.
        QVERIFY(!Platform::ProcessIsRunning(0));
        QVERIFY(!Platform::ProcessIsRunning(-1));
        // This number does not fit a 32-bit pid_t; cut down to 32 bits it would become 0.
        QVERIFY(!Platform::ProcessIsRunning(qint64(1) << 40));
        QProcess child;
        child.start(QStringLiteral("/bin/true"), {});
        QVERIFY(child.waitForStarted(5000));
        // The pid is read while the child runs, because QProcess forgets it once the child ends.
        // waitForFinished also collects the exit status, without which the ended child would still
        // hold its pid.
        const qint64 pid = child.processId();
        QVERIFY(child.waitForFinished(5000));
        QVERIFY(!Platform::ProcessIsRunning(pid));
    }

    void userDataRoot_data()
    {
        QTest::addColumn<QByteArray>("xdg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absolute") << QByteArray("/srv/data") << QStringLiteral("/srv/data");
        QTest::newRow("relative is ignored") << QByteArray("data") << QStringLiteral("/home/u/.local/share");
        // An empty value in this column makes the function below remove the variable instead of
        // setting it to an empty text.
        QTest::newRow("unset") << QByteArray() << QStringLiteral("/home/u/.local/share");
    }

    void userDataRoot()
    {
        QFETCH(QByteArray, xdg);
        QFETCH(QString, expected);
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", "/home/u");
        if (xdg.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", xdg);
        // The root is taken while the changed environment is in place and compared after it is
        // restored, so a failing row does not leave a false HOME for the next one.
        const QString root = Platform::UserDataRoot();
        qputenv("HOME", oldHome);
        if (oldXdg.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", oldXdg);
        QCOMPARE(root, expected);
    }
};

QTEST_GUILESS_MAIN(tst_Platform)
#include "tst_Platform.moc"
