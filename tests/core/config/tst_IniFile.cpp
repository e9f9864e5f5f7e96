/*
 * Checks the INI parser in memory and then on disk through ConfigManager. The table-driven slots
 * turn bytes into an IniFile, look up entries or make writes, and compare the result of ToBytes(),
 * which must give an unedited file back byte for byte. The later slots use real files: very long
 * lines, a reader running beside a writer, writes that fail and permission bits. Where a slot
 * lowers a process limit or takes away permissions, it puts them back before it looks at the
 * result.
 */
#include "config/ConfigManager.h"
#include "config/IniFile.h"
#include "TestSupport.h"

#include <atomic>
#include <csignal>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif

// Byte strings with embedded NUL bytes.
#define BYTES(s) QByteArray(s, sizeof(s) - 1)

namespace {

using TestSupport::readFile;
using TestSupport::writeFile;

// Expected reads: a null expected text means "no such entry".
struct Read
{
    // Passed to the lookup as written, so a row may use other case or extra blanks than the file.
    QString section;
    QString key;
    // An empty but not null text expects an entry that exists with an empty value, as for the line
    // "name2=".
    QString expected;
};

// Compares each expected entry with what the file object answers. The check macros return from
// this function only: a failure marks the test as failed, but the calling slot goes on with its
// next statement.
void checkReads(const IniFile& ini, const QList<Read>& reads)
{
    for (const Read& r : reads) {
        const auto got = ini.Value(r.section, r.key);
        if (r.expected.isNull()) {
            // value_or lets the message be built in the good case too, when there is no value to
            // show.
            QVERIFY2(!got, qPrintable(QStringLiteral("[%1] %2 should be missing, is %3")
                                          .arg(r.section, r.key, got.value_or(QString()))));
        } else {
            QVERIFY2(got, qPrintable(QStringLiteral("[%1] %2 missing").arg(r.section, r.key)));
            QCOMPARE(*got, r.expected);
        }
    }
}

} // namespace

// Lets the list be used as a column of test data. The macro has to stand outside any namespace, so
// it comes after the closing brace and not beside the struct.
Q_DECLARE_METATYPE(QList<Read>)

class tst_IniFile : public QObject
{
    Q_OBJECT
private slots:
    // Reading rules on small hand-made files.
    void reads_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<Read>>("reads");
        // A QString built without a text is null, which checkReads() takes as "no such entry".
        const QString none;

        QTest::newRow("names are case-blind and trimmed")
            << QByteArray("[Section1]\r\n  NaMe1  =  val1  \r\n")
            << QList<Read>{{"section1", "name1", "val1"}, {" SECTION1 ", "\tname1 ", "val1"}};
        // A pair means the same mark at both ends of at least two characters. So 'v' loses its
        // marks, while "v' and a lone " keep theirs, and a"b" stays because it does not begin with
        // one. Blanks are trimmed before the quotes go, so those inside " x " survive.
        QTest::newRow("one pair of quotes removed")
            << QByteArray("[s]\nd=\"val2\"\nq='v'\nmixed=\"v'\nlone=\"\nin=a\"b\"\nspaced=\" x \"\n")
            << QList<Read>{{"s", "d", "val2"},  {"s", "q", "v"},       {"s", "mixed", "\"v'"},
                           {"s", "lone", "\""}, {"s", "in", "a\"b\""}, {"s", "spaced", " x "}};
        QTest::newRow("a line without = is no key")
            << QByteArray("[section1]\nname1=val1\nname3\nname2=\n")
            << QList<Read>{{"section1", "name3", none}, {"section1", "name2", ""}};
        // The line ;k=v is looked up both as ;k and as k, so neither reading of it can slip
        // through.
        QTest::newRow("no inline comments, ; lines are comments, # is text")
            << QByteArray("[s]\na=b ; c\n;k=v\n#h=1\n")
            << QList<Read>{{"s", "a", "b ; c"}, {"s", ";k", none}, {"s", "k", none}, {"s", "#h", "1"}};
        // The line "[b" opens no section and has no =, so it is skipped and j=2 still belongs to
        // section a.
        QTest::newRow("[ without ] is an ordinary line")
            << QByteArray("[a]\nk=1\n[b\nj=2\n")
            << QList<Read>{{"a", "j", "2"}, {"b", "j", none}, {"[b", "j", none}};
        // In "[x]y] tail" the name runs to the last ], which gives x]y, and the text after it is
        // dropped.
        QTest::newRow("header up to the last ], blanks inside trimmed")
            << QByteArray("[ section1 ]\nk=1\n[x]y] tail\nk=2\n")
            << QList<Read>{{"section1", "k", "1"}, {"x]y", "k", "2"}};
        // [A] is the same name as [a], and the lookup ends at the first match. So m is missing
        // although the second section holds it.
        QTest::newRow("first section and first key win")
            << QByteArray("[a]\nk=1\nk=2\n[A]\nk=3\nm=4\n") << QList<Read>{{"a", "k", "1"}, {"a", "m", none}};
        // Lines before the first header belong to no section, which is not the same as the section
        // with the empty name. The lookup of key in "" therefore gives the value below [], not the
        // one above it.
        QTest::newRow("empty section name and empty key name, nothing before the first header")
            << QByteArray(
                   "\r\nkey=val_no_section\r\n[]\r\nkey=val_e_section\r\n[s]\r\n=val_no_key\r\n[t]\r\n")
            << QList<Read>{{"", "key", "val_e_section"}, {"s", "", "val_no_key"}, {"t", "key", none}};
        QTest::newRow("split at the first =")
            << QByteArray("[s]\nfunny3 = two = equals\n") << QList<Read>{{"s", "funny3", "two = equals"}};
        QTest::newRow("CR-only line ends")
            << QByteArray("[section1]\rname1=val1\rname2=\"val2\"\rname3\rname4=a\r[section2]\r")
            << QList<Read>{{"section1", "name1", "val1"},
                           {"section1", "name2", "val2"},
                           {"section1", "name4", "a"},
                           {"section1", "name3", none},
                           {"section2", "name1", none}};
        // CRLF counts as one line end, and a single CR or LF does so too, even within one file.
        // The last line is read without any.
        QTest::newRow("mixed line ends and no final line end")
            << QByteArray("[a]\r\nx=1\ry=2\nz=3")
            << QList<Read>{{"a", "x", "1"}, {"a", "y", "2"}, {"a", "z", "3"}};
        // The mark must be taken off before the first line is parsed, or [bom] would not be seen
        // as a header. The literal is split after \xFF because the b that follows would otherwise
        // be read as one more hex digit.
        QTest::newRow("UTF-8 with BOM, invalid bytes become U+FFFD")
            << QByteArray("\xEF\xBB\xBF[bom]\nk=\xE9\x82\xAE\xE7\xAE\xB1\nbad=a\xFF"
                          "b\n")
            << QList<Read>{{"bom", "k", QStringLiteral("邮箱")}, {"bom", "bad", QStringLiteral("a\uFFFDb")}};
        QTest::newRow("Unicode names are case-blind")
            << QByteArray("[ÄRGER]\nÜber=1\n") << QList<Read>{{"ärger", "über", "1"}};
    }
    void reads()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<Read>, reads);
        const IniFile ini = IniFile::FromBytes(file);
        checkReads(ini, reads);
        // The raw bytes have to be kept beside the decoded text. The byte FF reads as U+FFFD, and
        // writing that text back would give the three bytes EF BF BD instead.
        QCOMPARE(ini.ToBytes(), file);
    }

    void keyAndSectionLists()
    {
        // A bare word is no key, an empty value is; a trailing NUL byte does not disturb the list.
        IniFile ini =
            IniFile::FromBytes(QByteArray("[s]\r\nname1=val1\r\nname2=\r\nname3\r\nname4=val4\r\n") + '\0');
        QCOMPARE(ini.Keys("s"), QStringList({"name1", "name2", "name4"}));
        // The NUL byte forms a last line of its own without =, and the new key still lists right
        // after name4.
        QVERIFY(ini.SetValue("s", "name5", "val5"));
        QCOMPARE(ini.Keys("S"), QStringList({"name1", "name2", "name4", "name5"}));
        QCOMPARE(IniFile::FromBytes("[ section1 ]\r\n[section2]\r\n[section3]\r\n").SectionNames(),
                 QStringList({"section1", "section2", "section3"}));
        QCOMPARE(IniFile::FromBytes("").SectionNames(), QStringList());
        QCOMPARE(IniFile().Keys("missing"), QStringList());
    }

    // Expected file bytes after writes.
    void writes_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("writes"); // section, key, value, ...
        QTest::addColumn<QByteArray>("after");

        // The new lines take over the CRLF of the header that is already there.
        QTest::newRow("new keys at the end of their section, new sections at the end")
            << QByteArray("[App1]\r\n")
            << QStringList{"App1",    "key1", "string1", "App1",    "key2", "string2", "App1",   "key3",
                           "string3", "App2", "key4",    "string4", "App3", "key5",    "string5"}
            << QByteArray(
                   "[App1]\r\nkey1=string1\r\nkey2=string2\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n"
                   "[App3]\r\nkey5=string5\r\n");
        // Only what follows the = is replaced. In "  HTTPtimeout = 25" the indentation and the
        // blank before the = stay, while the blank after it goes with the old value, which gives "
        // HTTPtimeout =30".
        QTest::newRow("replaced in place, spelling and indentation kept")
            << QByteArray("[FormSetting]\r\n  HTTPtimeout = 25\r\nworker_count=5\r\n")
            << QStringList{"formsetting", "httptimeout", "30"}
            << QByteArray("[FormSetting]\r\n  HTTPtimeout =30\r\nworker_count=5\r\n");
        // The new line goes directly below k=1, the last line that holds a key. The comment above
        // [b] thus stays next to the section it describes.
        QTest::newRow("new key after the last key, before blank lines and comments")
            << QByteArray("[a]\nk=1\njunk line\n\n; about b\n[b]\nj=2\n") << QStringList{"A", "n", "new"}
            << QByteArray("[a]\nk=1\nn=new\njunk line\n\n; about b\n[b]\nj=2\n");
        QTest::newRow("section without keys gets the key after its header")
            << QByteArray("[a]\n; note\n[b]\n") << QStringList{"a", "k", "v"}
            << QByteArray("[a]\nk=v\n; note\n[b]\n");
        // The open last line must be closed first, or the new key would run into it as "k=1j=2".
        // The result then ends with a line end.
        QTest::newRow("no final line end")
            << QByteArray("[a]\nk=1") << QStringList{"a", "j", "2", "b", "x", "y"}
            << QByteArray("[a]\nk=1\nj=2\n[b]\nx=y\n");
        // The new key and the new section take CR as well; a single LF would leave the file with
        // mixed line ends.
        QTest::newRow("CR-only file stays CR-only")
            << QByteArray("[a]\rk=1\r") << QStringList{"a", "k", "2", "a", "n", "3", "c", "d", "4"}
            << QByteArray("[a]\rk=2\rn=3\r[c]\rd=4\r");
        // Reads answer from the first match, so changing that one is enough for the new value to
        // be seen.
        QTest::newRow("only the first duplicate changes")
            << QByteArray("[a]\nk=1\nk=2\n[a]\nk=3\n") << QStringList{"a", "K", "9"}
            << QByteArray("[a]\nk=9\nk=2\n[a]\nk=3\n");
        // Lines that are not valid UTF-8 or hold no entry must be put back from their raw bytes.
        // BYTES is needed because the text contains NUL, at which a QByteArray made from a plain C
        // string would end.
        QTest::newRow("bytes before the first section and garbage lines are kept")
            << BYTES("\x01\x00\xFFjunk\x00\r\n[s]\r\n\x7F\x80=\xC3\r\nk=1\r\n") << QStringList{"s", "k", "2"}
            << BYTES("\x01\x00\xFFjunk\x00\r\n[s]\r\n\x7F\x80=\xC3\r\nk=2\r\n");
        QTest::newRow("BOM kept, empty value")
            << QByteArray("\xEF\xBB\xBF[App]\r\nkey=x\r\n") << QStringList{"App", "key", ""}
            << QByteArray("\xEF\xBB\xBF[App]\r\nkey=\r\n");
        // Reading trims blanks and removes one pair of quotes, so such values get one extra pair:
        // "quoted" is stored as ""quoted"" and comes back with its own marks. CR and LF become one
        // blank each, so a value with line breaks does not come back as it was given.
        QTest::newRow("values that would not read back are quoted, line breaks become blanks")
            << QByteArray("[s]\n")
            << QStringList{"s", "a", " padded ", "s", "b", "\"quoted\"", "s", "c", "a\r\nb"}
            << QByteArray("[s]\na=\" padded \"\nb=\"\"quoted\"\"\nc=a  b\n");
    }
    void writes()
    {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, writes);
        QFETCH(QByteArray, after);
        IniFile ini = IniFile::FromBytes(before);
        // Three strings make one write, so the 15 of the first row make five. The condition i + 2
        // < size() leaves out an incomplete group at the end.
        for (qsizetype i = 0; i + 2 < writes.size(); i += 3)
            QVERIFY(ini.SetValue(writes[i], writes[i + 1], writes[i + 2]));
        QCOMPARE(ini.ToBytes(), after);
    }

    void valuesRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        // The list mixes values that reading would trim or strip with values that look like other
        // syntax. A lone quote and 'a" are no pair, and "[not a section]" stands after an = and so
        // cannot open a section.
        for (const char* v : {"", "plain", " padded ", "\t", "\"quoted\"", "'single'", "\"", "'a\"",
                              "a = b ; c", "[not a section]", "邮箱;ü;😀", "  \"both\"  "})
            QTest::newRow(v) << QString::fromUtf8(v);
        // Here U+FEFF is an ordinary character of the value and must not be dropped like the mark
        // at the start of a file.
        QTest::newRow("byte-order mark first") << QChar(0xFEFF) + QStringLiteral("x");
    }
    void valuesRoundTrip()
    {
        QFETCH(QString, value);
        IniFile ini;
        QVERIFY(ini.SetValue("s", "k", value));
        // A second entry shows that the first value ends with its line and does not disturb what
        // follows.
        QVERIFY(ini.SetValue("s", "after", "x"));
        const IniFile back = IniFile::FromBytes(ini.ToBytes());
        // None of the values is "<missing>", so a lost entry also differs from the empty value.
        QCOMPARE(back.Value("s", "k").value_or("<missing>"), value);
        QCOMPARE(back.Value("s", "after").value_or("<missing>"), QString("x"));
    }

    void unstorableNamesRefused_data()
    {
        // Each of these names would read back as something else. With the value v, the key a=b
        // would give the line "a=b=v", which is key a with value "b=v"; ;a would become a comment
        // and [a] a header. A line break would start a new line in the middle of the name.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("= in key") << "s"
                                  << "a=b";
        QTest::newRow("comment key") << "s"
                                     << ";a";
        QTest::newRow("header key") << "s"
                                    << "[a]";
        QTest::newRow("line break in key") << "s"
                                           << "a\nb";
        QTest::newRow("line break in section") << "s\r\n[t]"
                                               << "a";
    }
    void unstorableNamesRefused()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        const QByteArray before("[s]\nk=1\n");
        IniFile ini = IniFile::FromBytes(before);
        QVERIFY(!ini.SetValue(section, key, "v"));
        // A refusal must not leave half of the work behind, such as a new header without its key.
        QCOMPARE(ini.ToBytes(), before);
    }

    // The tricky inputs of another INI reader's test suite, read by the Windows rules.
    void trickyInputs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QList<Read>>("reads");
        const QString none;
        // A null expectation counts as much as a value in these rows: text that another reader
        // would take as an entry or a continuation must not turn up here.
        QTest::newRow("bad_comment") << "bad_comment.ini" << QStringList{}
                                     << QList<Read>{{"", "This is an error", none}};
        QTest::newRow("bad_multi") << "bad_multi.ini" << QStringList{} << QList<Read>{{"", "indented", none}};
        QTest::newRow("bad_section") << "bad_section.ini" << QStringList{"section1", "section3   ; comment"}
                                     << QList<Read>{{"section1", "name1", "value1"},
                                                    {"section2", "name2", none},
                                                    {"section3   ; comment", "name2", "value2"},
                                                    {"section1", "name2", none}};
        QTest::newRow("bom") << "bom.ini" << QStringList{"bom_section"}
                             << QList<Read>{
                                    {"bom_section", "bom_name", "bom_value"},
                                    {"bom_section", QStringLiteral("key“"), QStringLiteral("value“")}};
        // SectionNames() gives one name for each header line, so a repeated section is listed
        // twice.
        QTest::newRow("duplicate_sections")
            << "duplicate_sections.ini" << QStringList{"section1", "section1"}
            << QList<Read>{{"section1", "single1", "abc"}, {"section1", "single2", "xyz"}};
        // Lines are not cut at a fixed length: "12345678name=value" is one value, and no key
        // called name comes out of its tail.
        QTest::newRow("long_line") << "long_line.ini"
                                   << QStringList{"width = 18", "width = 19", "width = 20", "2 assigns",
                                                  "no trailing \\n"}
                                   << QList<Read>{{"width = 18", "_123456789", "1234567"},
                                                  {"width = 20", "_123456789", "123456789"},
                                                  {"2 assigns", "_123456789", "12345678name=value"},
                                                  {"2 assigns", "name", none},
                                                  {"no trailing \\n", "_123456782", "12345678"},
                                                  {"no trailing \\n", "# trigger a false", none}};
        QTest::newRow("long_section")
            << "long_section.ini"
            << QStringList{"_123456789_123456789_123456789_123456789_123456789_123456789"}
            << QList<Read>{{"_123456789_123456789_123456789_123456789_123456789_123456789", "name", "value"}};
        // A value ends with its own line, so multi gives just "this is a", and text after a ;
        // stays part of the value.
        QTest::newRow("multi_line") << "multi_line.ini" << QStringList{"section1", "section2", "section3"}
                                    << QList<Read>{{"section1", "multi", "this is a"},
                                                   {"section1", "single2", "xyz"},
                                                   {"section1", "multi-line value", none},
                                                   {"section2", "multi", "a"},
                                                   {"section3", "single", none},
                                                   {"section3", "name", "bob smith  ; comment line 1"},
                                                   {"section3", "foo", "bar ;c1"}};
        QTest::newRow("name_only_after_error")
            << "name_only_after_error.ini" << QStringList{} << QList<Read>{{"broken", "name", none}};
        QTest::newRow("no_value") << "no_value.ini" << QStringList{"section_list", "section0", "section1"}
                                  << QList<Read>{{"section_list", "section0", none},
                                                 {"section0", "key0", "val0"},
                                                 {"section1", "key1", "val1"}};
        // Only = parts a name from its value. A colon is plain text, so "funny1 : with" is a whole
        // key name and Content-Type is no key. A line that begins with # is an ordinary entry as
        // well.
        QTest::newRow("normal")
            << "normal.ini" << QStringList{"section1", "section 2", "empty", "comment_test", "colon_tests"}
            << QList<Read>{
                   {"section1", "one", "This is a test  ; name=value comment"},
                   {"section1", "two", "1234"},
                   {"section1", "x", none},
                   {"section 2", "happy", "4"},
                   {"section 2", "sad", ""},
                   {"comment_test", "test1", "1;2;3 ; only this will be a comment"},
                   {"comment_test", "test;3", "345 ; key should be \"test;3\""},
                   {"comment_test", "#test5", "567 ; entire line commented"},
                   {"comment_test", "# test6", "678 ; entire line commented, except in MULTILINE mode"},
                   {"comment_test", "test7", "; blank value, except if inline comments disabled"},
                   {"comment_test", "test8", "; not a comment, needs whitespace before ';'"},
                   {"colon_tests", "Content-Type", none},
                   {"colon_tests", "funny1 : with", "equals"},
                   {"colon_tests", "funny2", "with : colons"},
                   {"colon_tests", "funny4 : two : colons", none}};
        QTest::newRow("user_error") << "user_error.ini" << QStringList{"section"}
                                    << QList<Read>{{"section", "a", "b"},
                                                   {"section", "user", "parse_error"},
                                                   {"section", "c", "d"}};
    }
    void trickyInputs()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, sections);
        QFETCH(QList<Read>, reads);
        const QByteArray bytes = TestSupport::readFixture("ini/inih/" + file);
        IniFile ini = IniFile::FromBytes(bytes);
        QCOMPARE(ini.SectionNames(), sections);
        checkReads(ini, reads);
        QCOMPARE(ini.ToBytes(), bytes);

        // A write adds its entry and leaves every other reading as it was.
        QVERIFY(ini.SetValue("zz_new", "k", "v"));
        const IniFile back = IniFile::FromBytes(ini.ToBytes());
        // The null expectations are checked again too, so the added section must not make a
        // missing entry appear.
        checkReads(back, reads);
        QCOMPARE(back.Value("zz_new", "k").value_or(""), QString("v"));
        QVERIFY(ini.ToBytes().startsWith(bytes));
    }

    void binaryGarbageReadsWhatCanBeRead()
    {
        // About half of the garbage is drawn from this set, which holds characters that mean
        // something to the parser. Bytes spread evenly over all 256 values would seldom form a
        // header or an entry.
        const QByteArray alphabet = BYTES("\x00\r\n[]=;\" \tab\xFF\xC3\x80\xE2");
        for (quint32 seed = 1; seed <= 30; ++seed) {
            // Fixed seeds give the same bytes in each run, so a failing round can be repeated.
            QRandomGenerator rng(seed);
            auto garbage = [&](int n) {
                QByteArray g(n, '\0');
                for (char& c : g)
                    c = rng.bounded(2) ? alphabet.at(rng.bounded(alphabet.size()))
                                       : static_cast<char>(rng.bounded(256));
                return g;
            };
            // The line ends at both sides keep the garbage from running into the header or the
            // value, whatever bytes it ends or begins with.
            const QByteArray known("\n[known_section]\nknown_key=known value\n");
            const QByteArray bytes = garbage(4096) + known + garbage(4096);
            IniFile ini = IniFile::FromBytes(bytes);
            QCOMPARE(ini.Value("known_section", "known_key").value_or(""), QString("known value"));
            QCOMPARE(ini.ToBytes(), bytes);
            // The rewrite touches that one line and nothing else.
            QVERIFY(ini.SetValue("KNOWN_SECTION", "Known_Key", "new"));
            // The write named the entry in another case, and the file's own spelling stays. Only
            // the value may differ from the input, also with broken text before and after it.
            QByteArray expected = bytes;
            expected.replace(known, "\n[known_section]\nknown_key=new\n");
            QCOMPARE(ini.ToBytes(), expected);
            // Whatever the garbage holds, any lookup answers.
            for (const QString& s : ini.SectionNames())
                for (const QString& k : ini.Keys(s))
                    QVERIFY(ini.Value(s, k).has_value());
        }
    }

    void veryLongLines()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("long.ini");
        // The first line alone is 8 MiB and holds no =, and CR is the only line end. A reader with
        // a fixed line buffer, or one that looks for LF, would not get as far as the section.
        const QByteArray junk(8 * 1024 * 1024, 'x');
        const QByteArray value(1024 * 1024, 'v');
        writeFile(path, junk + "\r[s]\rk=" + value + "\rafter=1\r");
        ConfigManager cf;
        // A buffer of 5000 holds 4999 characters and the terminator, so the value of 1,048,576
        // characters is cut. The next read has a buffer of twice that length and gets all of it.
        QCOMPARE(cf.ReadConfig("s", "k", "d", 5000, path), QString(4999, 'v'));
        QCOMPARE(cf.ReadConfig("s", "k", "d", 2 * 1024 * 1024, path), QString::fromLatin1(value));
        QCOMPARE(cf.ReadConfig("s", "after", "d", 100, path), QString("1"));
        cf.WriteConfig("s", "after", "2", path);
        QCOMPARE(cf.ReadConfig("s", "after", "d", 100, path), QString("2"));
        // The write behind the long lines must carry both of them over in full.
        QVERIFY(readFile(path).startsWith(junk + "\r[s]\rk=" + value + "\r"));
    }

    // A reader never sees a half-written file, however large the rewrite.
    void readersNeverSeeHalfWrittenFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        // Large enough that a file rewritten in place would stay incomplete for a while, which
        // gives the reader a chance to meet it in that state.
        const int size = 512 * 1024;
        ConfigManager cf;
        cf.WriteConfig("s", "big", QString(size, 'a'), path);
        // Stored after the large value, so finding it shows that the end of the file was read too.
        cf.WriteConfig("s", "tail", "end", path);

        // Both threads use these counters. The reader only counts, and the checks wait for the
        // join: a failed check before it would leave the slot and destroy a thread that is still
        // running, which ends the program.
        std::atomic<bool> done{false};
        std::atomic<int> bad{0};
        std::atomic<int> seen{0};
        std::thread reader([&] {
            while (!done.load()) {
                IniFile ini;
                // The file must be there at each moment, so a short gap while the new file takes
                // the old one's place counts as bad too.
                if (ini.Load(path) != IniFile::LoadResult::Loaded) {
                    ++bad;
                    continue;
                }
                const QString big = ini.Value("s", "big").value_or("");
                // The value must have its full length and consist of one letter only; a mixture of
                // two writes fails.
                const bool whole =
                    big.size() == size && (big == QString(size, 'a') || big == QString(size, 'b'));
                if (!whole || ini.Value("s", "tail").value_or("") != QLatin1String("end"))
                    ++bad;
                ++seen;
            }
        });
        // The file starts with a and the first round writes b, so the value differs in each round.
        // An equal value would be left alone and test nothing.
        for (int i = 0; i < 60; ++i)
            cf.WriteConfig("s", "big", QString(size, i % 2 ? 'a' : 'b'), path);
        done = true;
        reader.join();
        // Without one completed read, a count of zero bad ones would prove nothing.
        QVERIFY(seen.load() > 0);
        QCOMPARE(bad.load(), 0);
        // After 60 rewrites no helper file may be left beside the settings.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"settings.ini"}));
    }

    // A write that fails half way (here: the file size limit) leaves the old file as it was.
    void failedWriteLeavesOldFile()
    {
#ifndef Q_OS_UNIX
        QSKIP("needs a file size limit");
#else
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        const QByteArray old("[FormSetting]\r\nworker_count=5\r\n");
        writeFile(path, old);

        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard one stays, so the process may raise the soft
        // limit again afterwards.
        small.rlim_cur = 64 * 1024;
        // A write past the limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the write fails with an error instead, and the code under test has to
        // deal with that.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The value of 1 MiB is 16 times the limit of 64 KiB, so the write is bound to stop part
        // of the way.
        ConfigManager().WriteConfig("FormSetting", "forbidden_email_keys", QString(1024 * 1024, 'x'), path);
        // The limit holds for the whole process, test output sent to a file included, so it is
        // lifted before the checks.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);

        QCOMPARE(readFile(path), old);
        // The partly written new file must be gone as well.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"settings.ini"}));
#endif
    }

    void unwritablePlacesLeaveEverythingAsItWas()
    {
        QTemporaryDir dir;
        ConfigManager cf;
        // No such folder: nothing is created.
        const QString deep = dir.filePath("missing/settings.ini");
        cf.WriteConfig("s", "k", "v", deep);
        QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
        // The path is a folder.
        const QString folder = dir.filePath("folder.ini");
        QVERIFY(QDir().mkpath(folder));
        cf.WriteConfig("s", "k", "v", folder);
        // A folder in the file's place must neither be replaced nor be read as a file; reading it
        // gives the default, as for a missing file.
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(cf.ReadConfig("s", "k", "default", 100, folder), QString("default"));
        // Empty path.
        cf.WriteConfig("s", "k", "v", QString());
        QCOMPARE(cf.ReadConfig("s", "k", "default", 100, QString()), QString("default"));
    }

    void readOnlyFolderLeavesOldFile()
    {
#ifdef Q_OS_UNIX
        // Root may write in spite of the permission bits, so the write would succeed and the slot
        // would fail without cause.
        if (geteuid() == 0)
            QSKIP("file permissions do not bind root");
#else
        QSKIP("folder permissions are POSIX ones here");
#endif
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        const QByteArray old("[s]\nk=1\n");
        writeFile(path, old);
        // Without write permission on the folder no file can be created or renamed in it. The
        // settings file itself stays writable, so its old content also shows that the code does
        // not write in place instead.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        ConfigManager().WriteConfig("s", "k", "2", path);
        // Given back before the check, since the temporary directory cannot be removed while its
        // files cannot be deleted.
        QFile::setPermissions(dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(readFile(path), old);

        // A file that cannot be read is not replaced by one holding only the new entry.
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        // The folder is writable again, so only the failed read can stop this write. Taking the
        // unreadable file for an empty one would leave just j=3 and lose k.
        ConfigManager().WriteConfig("s", "j", "3", path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readFile(path), old);
    }

    void rewriteKeepsPermissions()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        writeFile(path, "[s]\nk=1\n");
        // Read and write for the owner and read for the group, which is 0640. If the rewrite puts
        // a new file in place, that file has to be given the old one's bits.
        const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        QVERIFY(QFile::setPermissions(path, perms));
        ConfigManager().WriteConfig("s", "k", "2", path);
        QCOMPARE(readFile(path), QByteArray("[s]\nk=2\n"));
        // QFile::permissions() also reports what the current user may do, in bits of their own.
        // They are not part of the value set above, so they are masked out before the comparison.
        const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
        QCOMPARE(QFile::permissions(path) & ~userBits, perms);
    }
};

QTEST_GUILESS_MAIN(tst_IniFile)
#include "tst_IniFile.moc"
