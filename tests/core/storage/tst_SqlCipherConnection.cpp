/*
 * Exercises an encrypted SQLite connection and its prepared statements against real database files
 * in a temporary directory. Qt Test runs each private slot as a separate test, and each one builds
 * its own connections. The directory is shared by the whole run, so the tests stay independent by
 * using different file names. They cover key checking, binding and reading values, open modes and
 * moves.
 */
#include "storage/SqlCipherConnection.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString KeyA = QString(64, QLatin1Char('a'));
// Mixes upper- and lower-case digits, so opening with it also shows that both cases are accepted
// in one key.
const QString KeyB = QStringLiteral("0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef");
} // namespace

class tst_SqlCipherConnection : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    // Qt Test pairs this with the slot of the same name minus _data and runs that slot once per
    // row.
    void refusesBadKeysBeforeTouchingTheFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << QString();
        QTest::newRow("short") << KeyA.left(63);
        QTest::newRow("long") << KeyA + "a";
        // This row and the next have the full 64 characters (63 + 1 and 62 + 2), so only a check
        // of the characters themselves can refuse them.
        QTest::newRow("not hex") << KeyA.left(63) + "z";
        QTest::newRow("quote") << KeyA.left(62) + "'\"";
        QTest::newRow("passphrase") << QStringLiteral("secret");
    }

    void refusesBadKeysBeforeTouchingTheFile()
    {
        QFETCH(QString, key);
        SqlCipherConnection db;
        QVERIFY(!db.open(path("bad.db"), key));
        QVERIFY(!db.isOpen());
        QVERIFY(!db.lastError().isEmpty());
        // The error text must not leak the key. The empty row needs the exemption because every
        // string contains the empty string.
        QVERIFY(!db.lastError().contains(key) || key.isEmpty());
        QVERIFY(!QFile::exists(path("bad.db")));
        QVERIFY(!db.exec("SELECT 1;"));
        QVERIFY(!db.prepare("SELECT 1;").isValid());
    }

    void refusesEmptyPath()
    {
        SqlCipherConnection db;
        QVERIFY(!db.open(QString(), KeyA));
    }

    void statementsBindByName()
    {
        SqlCipherConnection db;
        QVERIFY(db.open(path("s.db"), KeyB));
        QVERIFY(db.exec("CREATE TABLE t (a TEXT, b INTEGER);"));
        SqlCipherStatement ins = db.prepare("INSERT INTO t (a, b) VALUES (@a, @b)");
        QVERIFY(ins.isValid());
        QVERIFY(ins.bind("@a", QStringLiteral("Καφέ ☕ 'x'")));
        // 2^40 does not fit in 32 bits, so a narrowing anywhere on the way in or out would change
        // the value read back below.
        QVERIFY(ins.bind("@b", std::int64_t{1} << 40));
        QVERIFY(ins.step() == SqlCipherStatement::StepResult::Done);
        QCOMPARE(db.changes(), 1);
        // SQLite rejects new bindings on a stepped statement until it is reset. Reset keeps the
        // old values, so clearing is what makes @b NULL in the second row.
        ins.reset();
        ins.clearBindings();
        QVERIFY(ins.bind("@a", QString())); // absent binds NULL
        QVERIFY(ins.step() == SqlCipherStatement::StepResult::Done);
        QVERIFY(!ins.bind("@missing", QStringLiteral("x")));
        QVERIFY(ins.lastError().contains("@missing"));

        SqlCipherStatement sel = db.prepare("SELECT a, b FROM t ORDER BY rowid");
        QVERIFY(sel.step() == SqlCipherStatement::StepResult::Row);
        QCOMPARE(sel.columnText(0), QString("Καφέ ☕ 'x'"));
        QCOMPARE(sel.columnInt64(1), std::int64_t{1} << 40);
        QVERIFY(sel.step() == SqlCipherStatement::StepResult::Row);
        QVERIFY(sel.columnIsNull(0));
        // A NULL column reads as an empty but non-null QString, so only columnIsNull tells it
        // apart from stored empty text.
        QVERIFY(!sel.columnText(0).isNull() && sel.columnText(0).isEmpty());
        // The cleared @b was stored as NULL, which reads as 0.
        QCOMPARE(sel.columnInt(1), 0);
        QVERIFY(sel.step() == SqlCipherStatement::StepResult::Done);

        QVERIFY(!db.prepare("SELEC nonsense").isValid());
        QVERIFY(db.lastError().contains("syntax error"));
        QVERIFY(!db.exec("INSERT INTO nowhere VALUES (1);"));
        QVERIFY(db.lastError().contains("no such table"));
    }

    void keyIsCheckedOnFirstRead()
    {
        {
            // The inner scope ends this connection's lifetime before the file is opened again with
            // other keys.
            SqlCipherConnection db;
            QVERIFY(db.open(path("k.db"), KeyA));
            QVERIFY(db.exec("CREATE TABLE t (a); INSERT INTO t VALUES (1);"));
        }
        SqlCipherConnection wrong;
        // A well-formed but wrong key still opens; the mismatch surfaces only when a statement
        // reads the file.
        QVERIFY(wrong.open(path("k.db"), KeyB));
        QVERIFY(!wrong.exec("SELECT count(*) FROM t;"));
        QCOMPARE(wrong.lastError(), QString("file is encrypted or is not a database"));

        // Upper- and lower-case digits are the same raw key.
        SqlCipherConnection right;
        QVERIFY(right.open(path("k.db"), KeyA.toUpper(), SqlCipherConnection::Mode::ReadOnly));
        SqlCipherStatement st = right.prepare("SELECT a FROM t");
        QVERIFY(st.step() == SqlCipherStatement::StepResult::Row);
        QCOMPARE(st.columnInt(0), 1);
        QVERIFY(!right.exec("INSERT INTO t VALUES (2);"));
        QVERIFY(right.lastError().contains("readonly"));
    }

    void modesDoNotCreateFiles()
    {
        SqlCipherConnection db;
        QVERIFY(!db.open(path("absent.db"), KeyA, SqlCipherConnection::Mode::ReadWrite));
        QVERIFY(!db.open(path("absent.db"), KeyA, SqlCipherConnection::Mode::ReadOnly));
        QVERIFY(!QFile::exists(path("absent.db")));
        // The default mode may create a file, as the other tests rely on, but not its missing
        // parent folders.
        QVERIFY(!db.open(m_dir.filePath("no/such/folder/x.db"), KeyA));
        QVERIFY(!db.lastError().isEmpty());
    }

    void movesKeepTheConnection()
    {
        SqlCipherConnection a;
        QVERIFY(a.open(path("m.db"), KeyA));
        SqlCipherConnection b = std::move(a);
        QVERIFY(!a.isOpen()); // NOLINT(bugprone-use-after-move): moved-from state is defined
        QVERIFY(b.isOpen());
        QVERIFY(b.exec("CREATE TABLE IF NOT EXISTS t (a);"));
        SqlCipherStatement s1 = b.prepare("SELECT count(*) FROM t");
        SqlCipherStatement s2 = std::move(s1);
        QVERIFY(!s1.isValid()); // NOLINT(bugprone-use-after-move)
        // count(*) without GROUP BY yields one row even for an empty table, so Row proves the
        // moved statement still runs.
        QVERIFY(s2.step() == SqlCipherStatement::StepResult::Row);
    }
};

QTEST_GUILESS_MAIN(tst_SqlCipherConnection)
#include "tst_SqlCipherConnection.moc"
