// The command line end to end: the built trevasko-cli against a data folder of its own and the
// local farm of websites.
#include "FixtureSiteServer.h"
#include "SingleInstanceLock.h"
#include "TestSupport.h"

#include <csignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

// Tests start the built program as a separate process through cli() and judge it by exit code,
// standard output and standard error; with --json, lastEvent() and eventCount() read the events it
// prints line by line. What one run leaves for the next lives in the data folder m_data, so the
// tests check a change by starting the program again, often through stats(). Qt Test runs the
// slots in the order they are declared, and most of them share that folder: records and tasks of
// an earlier test are still there in a later one. Tests that need a fresh folder point m_data
// elsewhere and put it back afterwards.
struct Run
{
    // Stays -1 when the program did not start, and is set to -1 when it crashed, so neither can
    // pass for one of the exit codes the tests expect (0 to 3).
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Parses line by line and keeps the last match. A line that is not a JSON object gives an empty
// object and is passed over. With no match the result is empty too, and its fields then read as 0,
// false or an empty text.
QJsonObject lastEvent(const QByteArray& out, const QString& name)
{
    QJsonObject found;
    for (const QByteArray& line : out.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event").toString() == name)
            found = o;
    }
    return found;
}

// Counts by adding the comparison itself, 1 or 0 per line. A line cut off in the middle does not
// parse and is not counted yet, so the function can be called again on output that is still
// growing.
int eventCount(const QByteArray& out, const QString& name)
{
    int n = 0;
    for (const QByteArray& line : out.split('\n'))
        n += QJsonDocument::fromJson(line).object().value("event").toString() == name;
    return n;
}

} // namespace

class tst_Cli : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Folder handed to the program by withFolder(). It is read at the moment of the call, so
    // changing it redirects the cli() and stats() calls that follow.
    QString m_data;
    std::unique_ptr<FixtureSiteServer> m_farm;

    // The folder goes in front of the command: {"stats"} becomes {"--data-dir", m_data, "stats"}.
    QStringList withFolder(const QStringList& args) const { return QStringList{"--data-dir", m_data} + args; }

    // Runs the program to its end and blocks meanwhile, for up to 10 s to start and 120 s to
    // finish. A test that has to act during a run, as interruptedRunContinues() does, starts its
    // own QProcess instead.
    Run cli(const QStringList& args, const QByteArray& input = {}) const
    {
        QProcess p;
        p.start(QStringLiteral(TREVASKO_CLI), withFolder(args));
        if (!p.waitForStarted(10000))
            return {};
        if (!input.isEmpty())
            p.write(input);
        // Ends the program's standard input, with or without data written, so a command that reads
        // it meets the end of the input instead of waiting.
        p.closeWriteChannel();
        p.waitForFinished(120000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }
    QString connectTo() const { return QStringLiteral("::127.0.0.1:%1").arg(m_farm->port()); }

    // Here --json gives one whole document, not a line per event, so the output is parsed in one
    // go. The exit code is not looked at: a failed run gives an empty object.
    QJsonObject stats() const
    {
        const Run r = cli({"--json", "stats"});
        return QJsonDocument::fromJson(r.out).object();
    }

private slots:
    void initTestCase()
    {
        // Checked first because a failing initTestCase() makes Qt Test skip the tests, which is
        // clearer than each of them failing to start the program.
        QVERIFY(QFile::exists(QStringLiteral(TREVASKO_CLI)));
        // Just a path below the temporary folder; the test does not create the folder at this
        // point.
        m_data = m_dir.filePath("data");
        m_farm = std::make_unique<FixtureSiteServer>();
        m_farm->loadSites(TestSupport::fixture("sites"));
        // shopN.test: a page with one address each, for runs of many sites.
        m_farm->setHandler(
            [](const QByteArray& host, const QByteArray&) -> std::optional<FixtureSiteServer::Response> {
                // An empty optional means this handler has no answer for the host, as for
                // maillinks.test.
                if (!host.startsWith("shop"))
                    return std::nullopt;
                FixtureSiteServer::Response r;
                const QByteArray name = host.left(host.indexOf('.'));
                r.body = "<html><body><p>Write to sales@" + name + ".test</p></body></html>";
                return r;
            });
    }

    // The rows fix the meaning of the exit codes: 0 for help and version, 2 for a command line
    // that is wrong in itself, 1 for a correct one that fails while being carried out. None of
    // them adds a task or a record, which keywordTasks() relies on when it counts from zero.
    void usageAndExitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out"); // expected in standard output
        QTest::addColumn<QString>("err"); // expected in standard error
        // Ends after the major version, so a new minor version needs no change here.
        QTest::newRow("version") << QStringList{"--version"} << 0 << "trevasko-cli 5."
                                 << "";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Commands:"
                              << "";
        QTest::newRow("command help") << QStringList{"export", "--help"} << 0 << "Usage: trevasko-cli export"
                                      << "";
        QTest::newRow("tasks help") << QStringList{"tasks", "list", "--help"} << 0 << "tasks add --keyword"
                                    << "";
        QTest::newRow("no command") << QStringList{} << 2 << ""
                                    << "no command given";
        QTest::newRow("unknown command") << QStringList{"serch"} << 2 << ""
                                         << "unknown command \"serch\"";
        QTest::newRow("unknown option") << QStringList{"stats", "--fast"} << 2 << ""
                                        << "unknown option --fast";
        QTest::newRow("missing value") << QStringList{"tasks", "add", "--keyword"} << 2 << ""
                                       << "--keyword needs a value";
        QTest::newRow("no country") << QStringList{"tasks", "add", "--keyword", "k"} << 2 << ""
                                    << "--country";
        QTest::newRow("bad format") << QStringList{"export", "--format", "pdf", "x.pdf"} << 2 << ""
                                    << "\"pdf\"";
        QTest::newRow("xlsx to stdout") << QStringList{"export", "--format", "xlsx", "-"} << 2 << ""
                                        << "standard output";
        // Company is a known column; one unknown name beside it is enough to refuse the whole
        // export.
        QTest::newRow("unknown column")
            << QStringList{"export", "--columns", "Company,Mail", "-", "--format", "csv"} << 2 << ""
            << "unknown column Mail";
        QTest::newRow("bad date") << QStringList{"export", "--since", "yesterday", "x.csv"} << 2 << ""
                                  << "yesterday";
        QTest::newRow("bad connect-to") << QStringList{"--connect-to", "a:b", "stats"} << 2 << ""
                                        << "HOST1:PORT1";
        // This test creates no list.txt, yet the answer is about the file type and the code is 2.
        // In the next row the type is accepted, and the missing file gives 1.
        QTest::newRow("import type") << QStringList{"import", "list.txt"} << 2 << ""
                                     << ".csv";
        QTest::newRow("import missing file") << QStringList{"import", "/nonexistent/list.csv"} << 1 << ""
                                             << "does not exist";
        // 0 is the nearest value below the smallest useful number of workers.
        QTest::newRow("bad workers") << QStringList{"mine", "--workers", "0"} << 2 << ""
                                     << "--workers";
    }
    void usageAndExitCodes()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run r = cli(args);
        QCOMPARE(r.code, code);
        QVERIFY2(QString::fromUtf8(r.out).contains(out), r.out.constData());
        QVERIFY2(QString::fromUtf8(r.err).contains(err), r.err.constData());
        // A failing command leaves standard output empty, so a script that pipes it on does not
        // take an error text for data.
        if (code != 0) {
            QVERIFY(r.out.isEmpty());
            QCOMPARE(r.err.count('\n'), 1); // one line naming the cause
        }
    }

    // Follows the number of tasks through the changes: pizza and cafe in Rome make 2, bar makes 3,
    // pizza in Spain makes 4, and deleting Spain leaves 3. The count starts from an empty folder,
    // so tests that add tasks to m_data have to come later.
    void keywordTasks()
    {
        Run r = cli({"tasks", "add", "--keyword", "pizza", "--keyword", "cafe", "--country", "Italy",
                     "--city", "Rome"});
        QCOMPARE(r.code, 0);
        r = cli({"--json", "tasks", "add", "--keyword", "pizza", "--keyword", "bar", "--country", "Italy",
                 "--city", "Rome"});
        QCOMPARE(r.code, 0);
        QCOMPARE(lastEvent(r.out, "tasks added")["added"].toInt(), 1); // pizza in Rome is pending already
        QCOMPARE(lastEvent(r.out, "tasks added")["skipped"].toInt(), 1);
        // The same keyword as in Rome but another place, so it counts as a new task. It has no
        // city, which the list below shows as null.
        QCOMPARE(cli({"tasks", "add", "--keyword", "pizza", "--country", "Spain"}).code, 0);

        // The filter ignores case: PIZZA finds both pizza tasks, Rome first and Spain second, in
        // the order they were added.
        r = cli({"--json", "tasks", "list", "--keyword", "PIZZA"});
        QCOMPARE(r.code, 0);
        const QJsonArray pizza = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(pizza.size(), 2);
        QCOMPARE(pizza.at(0).toObject()["status"].toString(), QString("pending"));
        QVERIFY(pizza.at(1).toObject()["city"].isNull());

        r = cli({"--json", "tasks", "delete", "--country", "Spain"});
        QCOMPARE(lastEvent(r.out, "tasks deleted")["count"].toInt(), 1);
        r = cli({"tasks", "list", "--status", "pending"});
        // The plain list has one line per task and no heading: pizza, cafe and bar in Rome.
        QCOMPARE(r.out.count('\n'), 3);
        QVERIFY(!r.out.contains("Spain"));
        // Nothing has been searched yet, so there is no task to reset and the count is 0.
        r = cli({"--json", "tasks", "reset", "--status", "done"});
        QCOMPARE(lastEvent(r.out, "tasks reset")["count"].toInt(), 0);
        QCOMPARE(cli({"--json", "stats"}).code, 0);
        QCOMPARE(stats()["tasks_by_status"].toObject()["pending"].toInt(), 3);
    }

    // A list from a CSV file as Excel writes it in a semicolon locale, mined on the farm.
    void importMineStatsExport()
    {
        const QString list = m_dir.filePath("list.csv");
        // The three bytes in front are the UTF-8 byte order mark. They stand in a literal of their
        // own because the C of "Company" is a hex digit and would be read as part of the \xBF
        // escape. "Social; Ltd" holds the separator inside quotes, so a reader that splits at each
        // semicolon would get its website wrong.
        TestSupport::writeFile(list, "\xEF\xBB\xBF"
                                     "Company;Website\r\n"
                                     "Mail Links;http://maillinks.test/\r\n"
                                     "\"Social; Ltd\";http://social.test/\r\n"
                                     "Nobody;http://noemail.test/\r\n");
        Run r = cli({"--json", "import", list});
        QCOMPARE(r.code, 0);
        QCOMPARE(lastEvent(r.out, "records stored")["stored"].toInt(), 3);
        QCOMPARE(stats()["records_by_status"].toObject()["pending"].toInt(), 3);

        r = cli({"--json", "--connect-to", connectTo(), "mine", "--mode", "speed", "--workers", "2"});
        QVERIFY2(r.code == 0, r.err.constData());
        // A site without an address counts as mined too: three records give three events, and none
        // stays pending.
        QCOMPARE(eventCount(r.out, "site mined"), 3);
        QCOMPARE(lastEvent(r.out, "mining finished")["pending"].toInt(), 0);
        // Shows that the requests reached the farm, which --connect-to has to bring about for the
        // .test names.
        QVERIFY(m_farm->requestCount() > 0);

        const QJsonObject s = stats();
        QCOMPARE(s["records"].toInt(), 3);
        QCOMPARE(s["records_by_status"].toObject()["pending"].toInt(), 0);
        QVERIFY(s["with_email"].toInt() >= 1);

        r = cli({"export", "--format", "json", "--columns", "Website,Email,Status", "-"});
        QCOMPARE(r.code, 0);
        const QJsonArray records = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(records.size(), 3);
        // QJsonObject keeps its keys sorted, so the expected names are in alphabetical order, not
        // in the order given to --columns.
        QCOMPARE(records.at(0).toObject().keys(), QStringList({"Email", "Status", "Website"}));
        // Looks through the whole array, so the check does not depend on the order in which the
        // records are exported.
        bool mailFound = false;
        for (const auto& v : records)
            mailFound |= v.toObject()["Website"].toString() == "http://maillinks.test/" &&
                         v.toObject()["Email"].toString().contains("@");
        QVERIFY(mailFound);

        // The file was imported with semicolons, but the export uses commas. It starts with the
        // byte order mark, keeps the columns in the order asked for and ends its lines with CR LF.
        // The early --since date leaves the records in.
        r = cli({"export", "--columns", "Company,Website", "-", "--format", "csv", "--status", "done",
                 "--since", "2000-01-01"});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith("\xEF\xBB\xBF"
                                  "Company,Website\r\n"),
                 r.out.constData());
        // The quotes are kept around a name with a semicolon, although the separator here is a
        // comma.
        QVERIFY(r.out.contains("\"Social; Ltd\",http://social.test/\r\n"));
        const QString file = m_dir.filePath("out.xlsx");
        // No --format is given, just a file name; the check is that the file exists with some
        // content.
        QCOMPARE(cli({"export", file}).code, 0);
        QVERIFY(QFileInfo(file).size() > 0);
        // No record is that new, so the one line left is the heading.
        QCOMPARE(cli({"export", "--since", "2999-01-01", "--format", "csv", "-"}).out.count('\n'), 1);
    }

    // Smart mode: what the HTTP pass cannot settle goes to the website browsers, which --connect-to
    // sends to the farm as well.
    void smartModeMinesInTheBrowsers()
    {
        // A fresh folder holds just the one record imported below, so the run has no other site to
        // mine and the export returns a single row.
        const QString saved = m_data;
        m_data = m_dir.filePath("smart-data");
        const QString list = m_dir.filePath("scripted.csv");
        TestSupport::writeFile(list, "Company,Website\nHarbour Lights,http://scripted.test/\n");
        QCOMPARE(cli({"import", list}).code, 0);
        const Run r = cli({"--json", "--connect-to", connectTo(), "mine", "--mode", "smart"});
        // Put back ahead of the checks that follow: a failing QVERIFY2 returns from the test at
        // once, and later tests would then work in the wrong folder.
        m_data = saved;
        QVERIFY2(r.code == 0, r.err.right(3000).constData());
        // The event says how the site was settled; without this check the test would also pass if
        // the HTTP pass had found the address.
        QVERIFY2(lastEvent(r.out, "site mined")["browser"].toBool(), r.out.constData());
        QCOMPARE(lastEvent(r.out, "mining finished")["deep"].toInt(), 0);
        m_data = m_dir.filePath("smart-data");
        const QJsonArray records =
            QJsonDocument::fromJson(cli({"export", "--format", "json", "--columns", "Email,Status", "-"}).out)
                .array();
        m_data = saved;
        QCOMPARE(records.size(), 1);
        QVERIFY2(records.at(0).toObject()["Email"].toString().contains("orders@harbourlights-bakery.test"),
                 QJsonDocument(records).toJson().constData());
    }

    // While another process holds the lock, the commands that change data (tasks add, import,
    // mine, tasks reset) end with 1, and those that read it (stats, tasks list, export) go on.
    void sharesTheWindowsLock()
    {
        // The lock file needs its folder, which does not exist yet when this test is run alone.
        QVERIFY(QDir().mkpath(m_data));
        // The test process takes the lock itself and so stands in for the open window.
        SingleInstanceLock window(m_data + "/trevasko.lock");
        QVERIFY(window.TryAcquire());
        Run r = cli({"tasks", "add", "--keyword", "k", "--country", "Peru"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("in use by the Trevasko window"), r.err.constData());
        QCOMPARE(cli({"import", TestSupport::fixture("spreadsheets/import_list.xlsx")}).code, 1);
        QCOMPARE(cli({"--connect-to", connectTo(), "mine"}).code, 1);
        // A command line that holds it is named with its process.
        TestSupport::writeFile(m_data + "/trevasko.lock",
                               "trevasko-cli " + QByteArray::number(::getpid()) + "\n");
        // The lock was not released, just the text in its file was replaced, so the holder's name
        // in the message comes from that text: "trevasko-cli 4242" is reported as "trevasko-cli
        // (process 4242)".
        r = cli({"tasks", "reset"});
        QVERIFY2(r.err.contains(QString("trevasko-cli (process %1)").arg(::getpid()).toUtf8()),
                 r.err.constData());
        // Readers go on.
        QCOMPARE(cli({"stats"}).code, 0);
        QCOMPARE(cli({"tasks", "list"}).code, 0);
        QCOMPARE(cli({"export", "--format", "csv", "-"}).code, 0);
        window.Release();
        // The command refused above now succeeds, so the refusals came from the lock and not from
        // the data folder.
        QCOMPARE(cli({"tasks", "reset"}).code, 0);
    }

    // SIGINT mid-run stops like Stop: the records not mined stay pending, the next run takes them.
    void interruptedRunContinues()
    {
        QByteArray list = "Company,Website\n";
        for (int i = 0; i < 12; ++i)
            list += "Shop " + QByteArray::number(i) + ",http://shop" + QByteArray::number(i) + ".test/\n";
        TestSupport::writeFile(m_dir.filePath("shops.csv"), list);
        QCOMPARE(cli({"import", m_dir.filePath("shops.csv")}).code, 0);
        // Counts the records of the whole folder: the 12 shops and those left by earlier tests, 15
        // when importMineStatsExport() ran before.
        const int before = stats()["records"].toInt();

        // With slow answers and a single worker the 12 sites take several seconds, which leaves
        // some pending when the signal arrives. On a fast farm the run could be over first.
        m_farm->setLatencyMs(700);
        QProcess p;
        p.start(QStringLiteral(TREVASKO_CLI), withFolder({"--json", "--connect-to", connectTo(), "mine",
                                                          "--mode", "speed", "--workers", "1"}));
        QVERIFY(p.waitForStarted(10000));
        QByteArray out;
        QElapsedTimer t;
        t.start();
        // Waits for the first mined site, so that the signal meets a run in full progress and not
        // one still starting. Output is collected in pieces, and the 60 s limit ends the loop if
        // nothing comes.
        while (eventCount(out, "site mined") < 1 && t.elapsed() < 60000) {
            p.waitForReadyRead(200);
            out += p.readAllStandardOutput();
        }
        QVERIFY2(eventCount(out, "site mined") >= 1, out.constData());
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(60000));
        // Back to quick answers for the next run below.
        m_farm->setLatencyMs(0);
        // The closing events are printed after the loop has ended; without this read "mining
        // finished" would be missing.
        out += p.readAllStandardOutput();
        // A process ended by the signal itself would count as a crash. A normal exit shows that
        // the program caught SIGINT and shut down on its own, with 1 as its code.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("stopped"));
        const QJsonObject end = lastEvent(out, "mining finished");
        QVERIFY(end["stopped"].toBool());
        QVERIFY2(end["pending"].toInt() > 0, out.constData());

        QJsonObject s = stats();
        QCOMPARE(s["records"].toInt(), before); // nothing lost
        // What the run reported has to agree with what it stored.
        QCOMPARE(s["records_by_status"].toObject()["pending"].toInt(), end["pending"].toInt());

        const Run next = cli({"--json", "--connect-to", connectTo(), "mine", "--mode", "speed"});
        QCOMPARE(next.code, 0);
        // The next run takes exactly the rest: if 2 of the 12 were mined before the stop, 10 were
        // pending, and 10 events are expected here.
        QCOMPARE(eventCount(next.out, "site mined"), end["pending"].toInt());
        s = stats();
        QCOMPARE(s["records_by_status"].toObject()["pending"].toInt(), 0);
    }

    // The map search in the real map browser, offscreen, against the local map site.
    // Starts the local map site over `catalogue` in a folder of its own; returns its port, or
    // an empty text when it did not start.
    QByteArray startMapSite(QProcess& server, const QString& folder, const QJsonObject& catalogue) const
    {
        // The folder name must be new for each call, because QFile::copy() does not overwrite a
        // file and the function would then return an empty text. The caller owns the process and
        // has to stop it.
        const QString site = m_dir.filePath(folder);
        if (!QDir().mkpath(site) ||
            !QFile::copy(TestSupport::fixture("mapsite/mapsite.py"), site + "/mapsite.py"))
            return {};
        TestSupport::writeFile(site + "/catalogue.json", QJsonDocument(catalogue).toJson());
        server.start("python3", {site + "/mapsite.py"});
        if (!server.waitForStarted(5000))
            return {};
        QByteArray line;
        // The line can arrive in pieces, so output is added up until the line break, for at most
        // 100 waits of 100 ms, about 10 s.
        for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
            server.waitForReadyRead(100);
            line += server.readAllStandardOutput();
        }
        // "PORT 40123" gives "40123"; a different first line gives an empty text, as a failed
        // start does.
        return line.startsWith("PORT ") ? line.mid(5).trimmed() : QByteArray();
    }

    // A data folder whose searches go to the local map site at `port`, quickly paced.
    QString searchDataFolder(const QString& name, const QByteArray& port, const QByteArray& extra = {}) const
    {
        const QString data = m_dir.filePath(name);
        QDir().mkpath(data);
        // `extra` lands in the [FormSetting] section. It has to end with a line break, or the
        // [endpoints] heading would be joined to its last line and the map site's address would be
        // lost.
        TestSupport::writeFile(data + "/settings.ini",
                               "[FormSetting]\ndelay_min_searchbtn=0\ndelay_max_searchbtn=1\n" + extra +
                                   "[endpoints]\nmap_base=http://127.0.0.1:" + port + "\n");
        return data;
    }

    void searchStoresTheMapRecords()
    {
        // The local map site with a catalogue entry for a task that names its country.
        QJsonObject catalogue =
            QJsonDocument::fromJson(TestSupport::readFixture("mapsite/catalogue.json")).object();
        QJsonObject queries = catalogue["queries"].toObject();
        const QJsonObject pizza = queries["pizza in Springfield"].toObject();
        // Taken from the catalogue, so the counts expected below follow it when businesses are
        // added or removed.
        const int businesses = int(pizza["businesses"].toArray().size());
        QVERIFY(businesses > 0);
        // The search text for this task includes the country, and the catalogue is looked up by
        // that text, so the same businesses are entered under it.
        queries["pizza in Springfield, USA"] = pizza;
        catalogue["queries"] = queries;
        QProcess server;
        const QByteArray port = startMapSite(server, "mapsite", catalogue);
        QVERIFY2(!port.isEmpty(), "the local map site did not start");
        const QString data = searchDataFolder("search-data", port);
        const QString saved = m_data;
        m_data = data;
        QCOMPARE(
            cli({"tasks", "add", "--keyword", "pizza", "--country", "USA", "--city", "Springfield"}).code, 0);
        const Run r = cli({"--json", "search", "--max-tasks", "5"});
        const auto stopServer = qScopeGuard([&server] {
            server.kill();
            server.waitForFinished(3000);
        });
        QVERIFY2(r.code == 0, r.err.right(2000).constData());
        QCOMPARE(eventCount(r.out, "task started"), 1);
        QCOMPARE(eventCount(r.out, "task done"), 1);
        // A task's records may be reported in several portions, so the counts are added up. The
        // sum, the closing event, the statistics and the export must all give the same number.
        int stored = 0;
        for (const QByteArray& l : r.out.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(l).object();
            if (o["event"].toString() == "records stored")
                stored += o["count"].toInt();
        }
        QCOMPARE(stored, businesses);
        QCOMPARE(lastEvent(r.out, "search finished")["stored"].toInt(), businesses);
        QCOMPARE(stats()["records"].toInt(), businesses);
        QCOMPARE(stats()["tasks_by_status"].toObject()["done"].toInt(), 1);
        const QJsonArray records =
            QJsonDocument::fromJson(cli({"export", "--format", "json", "--columns", "Company", "-"}).out)
                .array();
        QCOMPARE(records.size(), businesses);
        // The searched task can be put back for another run.
        QCOMPARE(lastEvent(cli({"--json", "tasks", "reset", "--status", "done"}).out, "tasks reset")["count"]
                     .toInt(),
                 1);
        // Puts the task back to pending, which the blocked run below needs: with no task left
        // there would be nothing to search.
        QCOMPARE(stats()["tasks_by_status"].toObject()["pending"].toInt(), 1);

        // The site's unusual-traffic check: nobody can solve it here, so the run ends with status 3
        // and the banner, and the task keeps its tries.
        QTcpSocket mode;
        // The request is written by hand on a socket. Waiting for the answer makes sure the server
        // has handled it before the next search starts.
        mode.connectToHost(QStringLiteral("127.0.0.1"), quint16(port.toInt()));
        QVERIFY(mode.waitForConnected(3000));
        mode.write("GET /_mode?block_after=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QVERIFY(mode.waitForReadyRead(3000));
        const Run blocked = cli({"--json", "search"});
        QCOMPARE(blocked.code, 3);
        QVERIFY2(
            blocked.err.contains("The map site asks to confirm you are a person. Solve it in the map pane, "
                                 "then press Continue."),
            blocked.err.right(2000).constData());
        // Compares the first 12 characters, the length of "The map site"; the full text was
        // checked on standard error above.
        QCOMPARE(lastEvent(blocked.out, "blocked")["message"].toString().left(12),
                 QStringLiteral("The map site"));
        // The blocked task is neither done nor lost: a later search can take it up again.
        QCOMPARE(stats()["tasks_by_status"].toObject()["pending"].toInt(), 1);
        m_data = saved;
    }

    void searchSplitsACrowdedCity()
    {
        // A small crowded city whose list stops at 20 of its 30 places: the command line splits it
        // as the window does, under the same settings.
        QJsonObject catalogue =
            QJsonDocument::fromJson(TestSupport::readFixture("mapsite/catalogue.json")).object();
        QJsonObject queries = catalogue["queries"].toObject();
        QJsonObject crowded =
            queries["cafe in Austin, Texas, United States"].toObject()["crowded"].toObject();
        // The place has more businesses than one list shows, so 10 of the 30 cannot be reached by
        // a single search.
        crowded["count"] = 30;
        crowded["cap"] = 20;
        queries["cafe in Austin, Texas, United States"] = QJsonObject{{"crowded", crowded}};
        catalogue["queries"] = queries;
        QProcess server;
        const QByteArray port = startMapSite(server, "crowded-site", catalogue);
        QVERIFY2(!port.isEmpty(), "the local map site did not start");
        const auto stopServer = qScopeGuard([&server] {
            server.kill();
            server.waitForFinished(3000);
        });
        const QString saved = m_data;
        // The threshold equals the cap of 20 set above, so a list of 20 counts as full and makes
        // the search split the area. With a higher value the list would pass as complete and 10
        // places would be missing.
        m_data = searchDataFolder("split-data", port, "area_split_full=20\n");
        // A guard puts the folder back even when one of the checks below fails and returns early.
        const auto restore = qScopeGuard([&] { m_data = saved; });
        QCOMPARE(cli({"tasks", "add", "--keyword", "cafe", "--country", "United States", "--state", "Texas",
                      "--city", "Austin"})
                     .code,
                 0);
        const Run r = cli({"--json", "search"});
        QVERIFY2(r.code == 0, r.err.right(2000).constData());
        // Exactly 30: no place is missing, and one found in more than one part of the area is
        // stored once.
        QCOMPARE(stats()["records"].toInt(), 30);
        // The parts do not show up as tasks of their own; the city remains one task.
        QCOMPARE(stats()["tasks_by_status"].toObject()["done"].toInt(), 1);
    }

    void parsePrintsRecords()
    {
        const QString body = TestSupport::fixture("gmaps/gosom_search_tbm-map_2024-12_coffee-athens.json");
        // The same file is given twice, so the second array must equal the first, which also shows
        // that nothing carries over from one file to the next.
        const Run r = cli({"parse", body, body});
        QCOMPARE(r.code, 0);
        QJsonParseError error;
        // Two arrays, one per file; each a whole document.
        const QByteArray text = r.out;
        // Finds the seam between the two arrays. In "[1]\n[1]" it is at 2: the first 3 characters
        // are the first array, and the second starts at 4, after the line break.
        const qsizetype split = text.indexOf("]\n[");
        QVERIFY(split > 0);
        const QJsonArray first = QJsonDocument::fromJson(text.left(split + 1), &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(first.size() > 0);
        QCOMPARE(QJsonDocument::fromJson(text.mid(split + 2)).array(), first);
        QVERIFY(first.at(0).toObject()["Company"].isString());
        QVERIFY(first.at(0).toObject().contains("GoogleMapsUrl"));
        QCOMPARE(cli({"parse", "/nonexistent.json"}).code, 1);
    }
};

// A core application is enough for the test itself, since the browsers run inside the program it
// starts.
QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_Cli.moc"
