/*
 * Checks reading and writing single settings by section, key and path. The read table runs once
 * for each kind of line end, while the other slots work on a small file in a temporary directory
 * of their own and compare values or exact bytes. ConfigManager objects are made wherever they are
 * needed, since the answers depend on the file at the given path and not on earlier calls.
 */
#include "config/ConfigManager.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using TestSupport::readFile;
using TestSupport::writeFile;

class tst_ConfigManager : public QObject
{
    Q_OBJECT
private slots:
    // The Windows reader's answers on one small file, with each kind of line end.
    void readConfig_data()
    {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("def"); // "<null>" for a null default
        // The size of the caller's buffer in characters, with one taken by the terminator: 5 holds
        // val1, 4 holds only val, and 1, 0 or a negative size gives an empty text.
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("expected");

        const struct
        {
            const char* name;
            const char* section;
            const char* key;
            const char* def;
            int size;
            const char* expected;
        } rows[] = {
            {"value", "section1", "name1", "default", 100, "val1"},
            {"key case-blind", "section1", "NaMe1", "default", 100, "val1"},
            {"section case-blind, names trimmed", " SECTION1\t", " name1 ", "default", 100, "val1"},
            {"quotes removed", "section1", "name2", "default", 100, "val2"},
            {"buffer of 1", "section1", "name4", "default", 1, ""},
            {"buffer of 4 cuts to 3", "section1", "name1", "default", 4, "val"},
            {"buffer of 5 fits", "section1", "name1", "default", 5, "val1"},
            {"buffer of 0", "section1", "name1", "default", 0, ""},
            {"negative buffer", "section1", "name1", "default", -1, ""},
            {"missing key", "section1", "notakey", "default", 100, "default"},
            {"missing section", "notasection", "name1", "default", 100, "default"},
            {"empty key name", "section1", "", "default", 100, "default"},
            {"line without = is no key", "section1", "name3", "default", 100, "default"},
            {"null default", "section1", "notakey", "<null>", 100, ""},
            {"trailing blanks of the default dropped", "section1", "notakey", "default  ", 100, "default"},
            {"inner blank of the default kept", "section1", "notakey", "one two  ", 100, "one two"},
            {"default cut too", "section1", "notakey", "default", 4, "def"},
            {"empty section", "section2", "DoesntExist", "", 100, ""},
        };
        // The 18 rows run with each of the three line ends, which makes 54 cases. The line end is
        // part of the row name, so a failure shows which form of the file it belongs to.
        const QList<QPair<const char*, QByteArray>> ends = {{"CRLF", "\r\n"}, {"CR", "\r"}, {"LF", "\n"}};
        for (const auto& [endName, end] : ends)
            for (const auto& r : rows)
                QTest::addRow("%s, %s", endName, r.name) << end << QString(r.section) << QString(r.key)
                                                         << QString(r.def) << r.size << QString(r.expected);
    }
    void readConfig()
    {
        QFETCH(QByteArray, lineEnd);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, def);
        QFETCH(int, size);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("sample.ini");
        // A bar marks each line end. No name or value contains one, so a single replace gives the
        // whole file in the wanted form.
        QByteArray text("[section1]|name1=val1|name2=\"val2\"|name3|name4=a|[section2]|");
        text.replace('|', lineEnd);
        writeFile(path, text);
        // The marker becomes a null QString here, so a null default is tried as well as the empty
        // one in the last row.
        const QString got = ConfigManager().ReadConfig(
            section, key, def == QLatin1String("<null>") ? QString() : def, size, path);
        QCOMPARE(got, expected);
        // QCOMPARE takes a null and an empty QString as equal, so this needs a check of its own.
        QVERIFY(!got.isNull());
    }

    void missingFileGivesDefaultAndCreatesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        QCOMPARE(ConfigManager().ReadConfig("FormSetting", "gmaptimeout", "10", 100, path), QString("10"));
        QVERIFY(!QFile::exists(path));
    }

    void cutNeverSplitsACharacter()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("s.ini");
        // The value has six UTF-16 units: a, b, two for the emoji, c and d. A buffer of 4 leaves
        // room for three, which would end between the two halves, so the cut moves back to two.
        writeFile(path, QStringLiteral("[s]\nk=ab😀cd\n").toUtf8());
        ConfigManager cf;
        // Buffers count UTF-16 units; the emoji takes two.
        QCOMPARE(cf.ReadConfig("s", "k", "", 4, path), QStringLiteral("ab")); // would end in half of it
        QCOMPARE(cf.ReadConfig("s", "k", "", 5, path), QStringLiteral("ab😀"));
        QCOMPARE(cf.ReadConfig("s", "k", "", 6, path), QStringLiteral("ab😀c"));
    }

    void writeCreatesFileSectionAndKey()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        ConfigManager cf;
        cf.WriteConfig("FormSetting", "gmaptimeout", "12", path);
        cf.WriteConfig("FormSetting", "worker_count", "3", path);
        cf.WriteConfig("systemcef", "delcache", "1", path);
        // A name that differs only in case finds the existing line. Its value changes from 12 to
        // 13, and the line keeps its place and its first spelling.
        cf.WriteConfig("FormSetting", "GMAPTIMEOUT", "13", path);
        QCOMPARE(readFile(path),
                 QByteArray("[FormSetting]\ngmaptimeout=13\nworker_count=3\n[systemcef]\ndelcache=1\n"));
        QCOMPARE(cf.ReadConfig("formsetting", "GmapTimeout", "", 100, path), QString("13"));
    }

    // Every call reads the file as it is now.
    void noCache()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        ConfigManager cf;
        cf.WriteConfig("s", "k", "1", path);
        QCOMPARE(cf.ReadConfig("s", "k", "d", 100, path), QString("1"));
        // The new text has the same length as the old one, so a cache that compared only file
        // sizes would still answer 1.
        writeFile(path, "[s]\nk=2\n");
        QCOMPARE(cf.ReadConfig("s", "k", "d", 100, path), QString("2"));
        QVERIFY(QFile::remove(path));
        QCOMPARE(cf.ReadConfig("s", "k", "d", 100, path), QString("d"));
        cf.WriteConfig("s", "j", "3", path);
        // The file is built anew from nothing: the removed k does not come back from memory.
        QCOMPARE(readFile(path), QByteArray("[s]\nj=3\n"));
    }

    void concurrentWritesAreAllKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        ConfigManager cf;
        // Each write reads the whole file, adds one entry and puts the file back. If two such
        // rounds could overlap, the later one would drop the key that the other had just added.
        // The names captured by reference stay alive because both threads are joined in this slot.
        auto writer = [&](const QString& section) {
            for (int i = 0; i < 40; ++i)
                cf.WriteConfig(section, QString("key%1").arg(i), QString::number(i), path);
        };
        std::thread a(writer, "a");
        std::thread b(writer, "b");
        a.join();
        b.join();
        // The default is no number, so a lost key cannot pass for a stored value.
        for (const char* section : {"a", "b"})
            for (int i = 0; i < 40; ++i)
                QCOMPARE(cf.ReadConfig(section, QString("key%1").arg(i), "missing", 100, path),
                         QString::number(i));
    }

    void unchangedValueDoesNotRewrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        writeFile(path, "[s]\r\nk=1\r\n");
        // The change time also moves when another file is renamed into place or when permissions
        // are set, so it shows a rewrite that leaves the same bytes.
        const auto changed = QFileInfo(path).fileTime(QFileDevice::FileMetadataChangeTime);
        // Gives a rewrite a visibly later time; without the pause both could fall into the same
        // clock step.
        QTest::qWait(20);
        // Both names match in another case and the value is equal, so the call has nothing to
        // store.
        ConfigManager().WriteConfig("S", "K", "1", path);
        QCOMPARE(QFileInfo(path).fileTime(QFileDevice::FileMetadataChangeTime), changed);
        QCOMPARE(readFile(path), QByteArray("[s]\r\nk=1\r\n"));
    }
};

QTEST_GUILESS_MAIN(tst_ConfigManager)
#include "tst_ConfigManager.moc"
