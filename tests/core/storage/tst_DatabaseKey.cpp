/*
 * Checks how the database key is created, read back and refused, using real files in a temporary
 * data folder. A start is played by EnsureLoaded, and a second start by restart, which spoils the
 * key in memory first so that the file must supply it. Several functions also store a lead through
 * LeadStore, because a key file that is missing or damaged matters most when data already depends
 * on it. DiagCapture collects standard output, so the diagnostic lines can be counted and searched
 * for the key.
 */
#include "config/DataPaths.h"
#include "DiagCapture.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <sys/stat.h>

namespace {

using TestSupport::readFile;

// A failed stat gives 07777, which differs from the 0600 expected throughout, so a missing key
// file cannot pass a mode check.
mode_t fileMode(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 07777;
    return st.st_mode & 07777;
}

// Owner-only rights are set because a looser mode brings a diagnostic line of its own, which would
// upset the line counts below. A failing check in here leaves just this helper; the calling
// function carries on, already marked as failed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

LeadPtr merchant(const QString& company)
{
    auto m = std::make_shared<Lead>();
    m->setCompany(company);
    m->setUniqueId(company + "--");
    m->setCreatedon("2024-01-01 00:00:00");
    return m;
}

// What a second start of the program does.
bool restart()
{
    // The false key must be gone afterwards: replaced by the one from the file on success, emptied
    // on failure.
    DatabaseKey::setHex(QStringLiteral("stale"));
    DataPaths::Init();
    return DatabaseKey::EnsureLoaded();
}

} // namespace

// Each function and data row gets its own data folder, owned by m_dir: init makes it and cleanup
// deletes it, so no key or database carries over.
class tst_DatabaseKey : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init() { m_dir = TestSupport::useTemporaryDataFolder(); }
    void cleanup() { m_dir.reset(); }

    void firstStartMakesPrivateKey()
    {
        const mode_t old = ::umask(0); // the file must be private whatever the umask
        // Capturing starts before the key exists, so the search at the end covers the output of
        // its creation as well as of the restart.
        DiagCapture diag;
        // The result is kept in a variable and checked after the umask is restored, since a
        // failing QVERIFY would return with the umask still at 0.
        const bool loaded = DatabaseKey::EnsureLoaded();
        ::umask(old);
        QVERIFY(loaded);
        const QString path = DatabaseKey::KeyFilePath();
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(DataPaths::leadDatabase()).absolutePath());
        QCOMPARE(QFileInfo(path).fileName(), QString("db.key"));
        QCOMPARE(fileMode(path), mode_t(0600));
        const QString key = DatabaseKey::hex();
        // 64 lowercase hex digits stand for 32 bytes; the file holds the same digits plus a
        // newline, 65 bytes in all.
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(key).hasMatch());
        QCOMPARE(readFile(path), key.toLatin1() + '\n');
        // No stray temporary file is left beside it.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList({"db.key"}));

        LeadStore::InitializeDatabase();
        LeadStore::InsertNewLeads({merchant("Kept")});
        // Closing the store makes the read after the restart open the database anew with the key
        // loaded from the file.
        LeadStore::FlushAndClose();

        QVERIFY(restart());
        QCOMPARE(DatabaseKey::hex(), key);
        QCOMPARE(fileMode(path), mode_t(0600));
        LeadStore::InitializeDatabase();
        QCOMPARE(LeadStore::SearchLeadRows().value(0)->Company(), QString("Kept"));

        // The key shows up nowhere but in its own file: not on the output, not in any other file.
        QVERIFY(!diag.text().contains(key, Qt::CaseInsensitive));
        QDirIterator it(m_dir->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (file == path)
                continue;
            const QByteArray bytes = readFile(file);
            // The key is looked for in both forms, as 64 hex digits and as the 32 raw bytes they
            // stand for, in hidden files and subfolders too.
            QVERIFY2(!bytes.contains(key.toLatin1()) && !bytes.contains(QByteArray::fromHex(key.toLatin1())),
                     qPrintable(file));
        }
    }

    void installationsHaveTheirOwnKeys()
    {
        QVERIFY(DatabaseKey::EnsureLoaded());
        const QString first = DatabaseKey::hex();
        // The variable keeps the second folder alive until the end of the function. EnsureLoaded
        // must then work from that folder and not hold on to the key already in memory.
        auto other = TestSupport::useTemporaryDataFolder();
        QVERIFY(DatabaseKey::EnsureLoaded());
        QVERIFY(DatabaseKey::hex() != first);
    }

    void acceptsKeyWrittenByHand()
    {
        // 32 bytes of 0xab give "ABAB..." with 64 digits. The spaces in front and the Windows line
        // end behind are dropped, and the key is kept in lower case.
        const QByteArray upper = QByteArray(32, '\xab').toHex().toUpper();
        writeFile(DatabaseKey::KeyFilePath(), "  " + upper + "\r\n");
        QVERIFY(DatabaseKey::EnsureLoaded());
        QCOMPARE(DatabaseKey::hex(), QString::fromLatin1(upper).toLower());
    }

    void looseModeIsTightened()
    {
        QVERIFY(DatabaseKey::EnsureLoaded());
        const QString key = DatabaseKey::hex();
        const QString path = DatabaseKey::KeyFilePath();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        // The capture starts after the first load, so the single line expected below comes from
        // the restart that finds mode 0644.
        DiagCapture diag;
        QVERIFY(restart());
        QCOMPARE(DatabaseKey::hex(), key);
        QCOMPARE(fileMode(path), mode_t(0600));
        QCOMPARE(diag.lines().size(), 1);
        QVERIFY(diag.lines()[0].startsWith("[database key] "));
    }

    void damagedKeyFileIsRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("withDatabase");
        // A well-formed key of 64 digits; most rows below spoil it in one way, such as 63 digits,
        // 65 digits, or 64 characters ending in "g".
        const QByteArray good = QByteArray(32, '\x42').toHex();
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("too short") << good.left(63) << true;
        QTest::newRow("too long") << good + "0" << true;
        QTest::newRow("not hex") << good.left(63) + "g" << true;
        QTest::newRow("two keys") << good + "\n" + good << false;
        // The length is given because the data begins with a zero byte, where a plain C string
        // would end.
        QTest::newRow("binary") << QByteArray("\x00\xff\x10\x80 binary junk", 17) << true;
        // One mebibyte of valid hex digits: nothing but the length gives this file away.
        QTest::newRow("huge") << QByteArray(1 << 20, 'a') << false;
    }

    // A damaged key file is never replaced: a new key would lock the stored data away for good.
    void damagedKeyFileIsRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, withDatabase);
        // Rows without a database show that a damaged file is refused even when no stored data is
        // at risk.
        if (withDatabase) {
            QVERIFY(DatabaseKey::EnsureLoaded());
            LeadStore::InitializeDatabase();
            LeadStore::InsertNewLeads({merchant("Precious")});
        }
        const QString path = DatabaseKey::KeyFilePath();
        // Taken after the insert and compared after the failed start, so neither that start nor
        // the key check may alter the database file.
        const QByteArray dbBefore = readFile(DataPaths::leadDatabase());
        writeFile(path, content);

        DiagCapture diag;
        QVERIFY(!restart());
        QVERIFY(DatabaseKey::hex().isEmpty());
        QCOMPARE(readFile(path), content);
        QCOMPARE(readFile(DataPaths::leadDatabase()), dbBefore);
        // With no key the search returns nothing instead of failing hard, and it writes the second
        // of the two lines counted below; the first comes from the restart.
        QVERIFY(LeadStore::SearchLeadRows().isEmpty());
        const QStringList lines = diag.lines();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("[database key] ") && lines[0].contains("damaged"),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith("GetAllData_main_by_search异常: "), qPrintable(lines[1]));
        // The reason the start-up dialog names.
        const DatabaseKey::Problem problem = DatabaseKey::LastProblem();
        QCOMPARE(problem.kind, DatabaseKey::Problem::Kind::Damaged);
        QVERIFY(!problem.detail.isEmpty());
    }

    void unreadableKeyFileIsRefused()
    {
        // Opening or reading this path as a file cannot give a key. It is reported with the same
        // kind as bad content, and the folder stays where it is.
        QVERIFY(QDir().mkpath(DatabaseKey::KeyFilePath())); // a folder where the file should be
        DiagCapture diag;
        QVERIFY(!DatabaseKey::EnsureLoaded());
        QVERIFY(DatabaseKey::hex().isEmpty());
        QVERIFY(QFileInfo(DatabaseKey::KeyFilePath()).isDir());
        QCOMPARE(diag.lines().size(), 1);
        QCOMPARE(DatabaseKey::LastProblem().kind, DatabaseKey::Problem::Kind::Damaged);
    }

    void missingKeyBesideDatabase()
    {
        QVERIFY(DatabaseKey::EnsureLoaded());
        LeadStore::InitializeDatabase();
        LeadStore::InsertNewLeads({merchant("Precious")});
        // The database now holds a record that just the removed key can open, so the start must
        // fail and must not write a new key file.
        QVERIFY(QFile::remove(DatabaseKey::KeyFilePath()));

        DiagCapture diag;
        QVERIFY(!restart());
        QVERIFY(DatabaseKey::hex().isEmpty());
        QVERIFY(!QFile::exists(DatabaseKey::KeyFilePath()));
        QCOMPARE(diag.lines().size(), 1);
        QVERIFY(diag.lines()[0].startsWith("[database key] "));
        QCOMPARE(DatabaseKey::LastProblem().kind, DatabaseKey::Problem::Kind::MissingBesideDatabase);

        // An empty database file holds nothing that a new key could lock away.
        QFile::remove(DataPaths::leadDatabase() + "-wal");
        QFile::remove(DataPaths::leadDatabase() + "-shm");
        writeFile(DataPaths::leadDatabase(), {});
        QVERIFY(restart());
        // A successful start also clears the problem recorded by the failed one before it.
        QCOMPARE(DatabaseKey::LastProblem().kind, DatabaseKey::Problem::Kind::None);
        QCOMPARE(fileMode(DatabaseKey::KeyFilePath()), mode_t(0600));
    }
};

// Runs without a display; the .moc include that follows supplies the meta-object code for the
// class declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_DatabaseKey)
#include "tst_DatabaseKey.moc"
