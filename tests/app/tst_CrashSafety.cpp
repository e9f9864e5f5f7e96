// SIGKILL to the built program itself at the worst moments: while settings are saved, in the middle
// of an HTTP mining run over the farm, in the middle of a map search against the local map site, and
// at random moments of a large import and of an export. The program runs on a virtual X display of
// its own and is driven as a user drives it, through its keys (and the mouse where a command has no
// key); it works on a data folder in a temporary directory. After each kill it starts again, its
// database passes the integrity check, every record stored before the kill keeps each of its fields,
// records cut off in mining are pending and the next run mines them, an export target is the old file
// or a whole new one, and settings.ini is one whole save.
#include "../browser/MapSiteServer.h"
#include "config/ConfigManager.h"
#include "config/DataPaths.h"
#include "config/IniFile.h"
#include "export/WorkbookSheetReader.h"
#include "export/XlsxTableWriter.h"
#include "FixtureSiteServer.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"
#include "storage/SqlCipherConnection.h"
#include "TestSupport.h"
#include "webmine/WebsiteListImporter.h"

#include <csignal>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/types.h>
#include <unistd.h>

namespace {

using TestSupport::readFile;

constexpr int FarmSites = 300;
constexpr int BaseKeys = 150;
constexpr int ImportRows = 40000;
const char* const FormSettingKeys[] = {
    "gmaptimeout", "delay_min_searchbtn", "delay_max_searchbtn",  "is_smart_mode",   "worker_count",
    "linke2count", "httptimeout",         "forbidden_email_keys", "visible_columns", "langselectvalue"};

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// An X server of our own, so that key presses reach only the program under test.
class VirtualDisplay
{
public:
    ~VirtualDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate(); // lets it remove its lock file
            if (!m_server.waitForFinished(5000)) {
                m_server.kill();
                m_server.waitForFinished(5000);
            }
        }
    }

    bool start()
    {
        const QString xvfb = tool("Xvfb");
        if (xvfb.isEmpty())
            return false;
        // The server picks a free display number itself and writes it to its standard output.
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1600x1000x24")});
        if (!m_server.waitForStarted(5000))
            return false;
        QByteArray said;
        QElapsedTimer t;
        t.start();
        while (!said.contains('\n') && t.elapsed() < 20000 && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(200);
            said += m_server.readAllStandardOutput();
        }
        bool ok = false;
        const int n = said.trimmed().toInt(&ok);
        if (!ok)
            return false;
        m_name = QStringLiteral(":%1").arg(n);
        return true;
    }

    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// The program binary, started in a process group of its own so that its engine helpers go with it.
class Program
{
public:
    Program(const VirtualDisplay& display, const QString& logFile) : m_display(display.name())
    {
        m_process.setStandardOutputFile(logFile, QIODevice::Append);
        m_errorFile = logFile + QStringLiteral(".err");
    }
    ~Program() { killAll(); }

    void start(const QStringList& extraEnv = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        for (const QString& kv : extraEnv)
            env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // What the program says when it aborts (a fatal message) is kept apart from its lines.
        m_process.setStandardErrorFile(m_errorFile, QIODevice::Truncate);
        m_process.setChildProcessModifier([] { ::setsid(); });
        // --verbose: the diagnostic lines stay on the output that a failure prints.
        m_process.start(QStringLiteral(TREVASKO_PROGRAM), {QStringLiteral("--verbose")});
        m_process.waitForStarted(10000);
        m_pid = pid_t(m_process.processId());
        m_window.clear();
    }

    // Waits for the main window to be shown; its id is kept for the key presses.
    // A loaded machine (a build beside the tests) has taken over a minute to show the first window.
    bool waitForWindow(int ms = 150000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && m_process.state() == QProcess::Running) {
            const QByteArray found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--name"), QStringLiteral("^Trevasko")});
            if (!found.trimmed().isEmpty()) {
                m_window = QString::fromLatin1(found.split('\n').first().trimmed());
                QTest::qWait(500); // let the first paint and the focus settle
                return true;
            }
            QTest::qWait(250);
        }
        // Says whether the window was slow or the program ended, for the failure that follows.
        if (m_process.state() == QProcess::Running)
            qInfo("no window after %lld ms; the program still runs", static_cast<long long>(t.elapsed()));
        else
            qInfo("the program ended after %lld ms with exit code %d (%s)",
                  static_cast<long long>(t.elapsed()), m_process.exitCode(),
                  m_process.exitStatus() == QProcess::CrashExit ? "crashed" : "exited");
        QFile err(m_errorFile);
        if (err.open(QIODevice::ReadOnly))
            for (const QByteArray& line : err.readAll().right(2000).split('\n'))
                qInfo("  stderr: %s", line.constData());
        return false;
    }

    // Keys for the main window (commands) or for whatever window has the focus (an open dialog).
    void keyToMain(const QString& keys)
    {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window});
        key(keys);
    }
    void key(const QString& keys)
    {
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    }

    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(m_pid, SIGKILL);
        m_process.waitForFinished(10000);
        killAll();
    }

    bool running() const { return m_process.state() == QProcess::Running; }

    // The menu bar has no keys of its own: its first menu is opened with the mouse, as a user does,
    // and the entry is picked with the arrow keys.
    void chooseFromFirstMenu(int entry)
    {
        keyToMain(QStringLiteral("Escape")); // a menu left open by an earlier try would close on the click
        QTest::qWait(200);
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window, QStringLiteral("15"),
                 QStringLiteral("10"), QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(600);
        for (int i = 0; i <= entry; ++i)
            key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
    }

    // A shown window with exactly this title, or an empty id.
    QString windowTitled(const QString& title) const
    {
        const QByteArray ids =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                     QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
        return QString::fromLatin1(ids.split('\n').first().trimmed());
    }

    void focus(const QString& window)
    {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }

    // A shown window other than the main window and those given, or an empty id.
    QString otherWindow(const QStringList& known = {}) const
    {
        const QByteArray ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral(".")});
        for (const QByteArray& raw : ids.split('\n')) {
            const QString id = QString::fromLatin1(raw.trimmed());
            if (!id.isEmpty() && id != m_window && !known.contains(id))
                return id;
        }
        return {};
    }

    // Text typed into the focused field of a window (a file dialog opens with its name field focused).
    void typeInto(const QString& window, const QString& text)
    {
        focus(window);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text});
    }

    // Enter on every other window shown (messages, dialogs). With no window manager on the display
    // a new dialog does not always get the focus, so it is given it first.
    void answerDialogs()
    {
        const QByteArray ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral(".")});
        for (const QByteArray& raw : ids.split('\n')) {
            const QString id = QString::fromLatin1(raw.trimmed());
            if (id.isEmpty() || id == m_window)
                continue;
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
            key(QStringLiteral("Return"));
        }
    }

    // Escape on every other window: cancels a file dialog, closes a message.
    void dismissDialogs()
    {
        for (int i = 0; i < 4; ++i) {
            const QString id = otherWindow();
            if (id.isEmpty())
                return;
            focus(id);
            key(QStringLiteral("Escape"));
            QTest::qWait(300);
        }
    }

    // Closes open messages with Enter and quits with Ctrl+Q, as a user would at the end of a run.
    bool quit()
    {
        for (int attempt = 0; attempt < 8 && running(); ++attempt) {
            answerDialogs();
            QTest::qWait(300);
            keyToMain(QStringLiteral("ctrl+q"));
            m_process.waitForFinished(4000);
        }
        if (running()) {
            qWarning("still running after Enter and Ctrl+Q; windows shown:\n%s", windows().constData());
            return false;
        }
        if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
            qWarning("ended with status %d, code %d", int(m_process.exitStatus()), m_process.exitCode());
            return false;
        }
        return true;
    }

    // The visible windows with their titles, for failure messages.
    QByteArray windows() const
    {
        QByteArray out;
        const QByteArray ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral(".")});
        for (const QByteArray& id : ids.split('\n'))
            if (!id.trimmed().isEmpty())
                out += id + ' ' + xdotool({QStringLiteral("getwindowname"), QString::fromLatin1(id)});
        return out;
    }

private:
    QByteArray xdotool(const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        p.setProcessEnvironment(env);
        p.start(tool("xdotool"), args);
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished();
        }
        return p.readAllStandardOutput();
    }

    // The engine's helpers outlive a killed program for a while; left running, they held the
    // display's connections and the profile when the next start came. The process id is kept from
    // the start: QProcess forgets it once the program has ended.
    void killAll()
    {
        if (m_pid > 0)
            ::kill(-m_pid, SIGKILL);
        if (m_process.state() != QProcess::NotRunning)
            m_process.waitForFinished(10000);
    }

    QString m_display;
    QString m_window;
    QProcess m_process;
    pid_t m_pid = 0;
    QString m_errorFile;
};

// Each shop is a host of its own under .localhost, which resolves to 127.0.0.1 without any name
// service; the farm tells them apart by the Host header.
QString shopSite(int i, quint16 port)
{
    return QStringLiteral("http://shop%1.localhost:%2/").arg(i).arg(port);
}

QString shopEmail(int i)
{
    return QStringLiteral("sales%1@shop%1.test").arg(i);
}

// What mining finds on shop i's page, by column: each mined record must hold these.
QMap<QString, QString> shopContacts(int i)
{
    const QString n = QString::number(i);
    const QString phone = QStringLiteral("+1555%1").arg(i, 4, 10, QLatin1Char('0'));
    return {{QStringLiteral("email"), shopEmail(i)},
            {QStringLiteral("phone2"), phone},
            {QStringLiteral("whatsapp"), QStringLiteral("https://wa.me/") + phone.mid(1)},
            {QStringLiteral("facebook"), QStringLiteral("https://facebook.com/shop") + n},
            {QStringLiteral("linkedin"), QStringLiteral("https://linkedin.com/company/shop") + n},
            {QStringLiteral("twitter"), QStringLiteral("https://twitter.com/shop") + n},
            {QStringLiteral("instagram"), QStringLiteral("https://instagram.com/shop") + n},
            {QStringLiteral("tiktok"), QStringLiteral("https://tiktok.com/@shop") + n}};
}

void serveFarm(FixtureSiteServer& server)
{
    server.setHandler([](const QByteArray& host,
                         const QByteArray& path) -> std::optional<FixtureSiteServer::Response> {
        FixtureSiteServer::Response r;
        const QByteArray name = host.split(':').first();
        if (name.startsWith("shop") && name.endsWith(".localhost") && (path == "/" || path.isEmpty())) {
            const int i = name.mid(4, name.indexOf('.') - 4).toInt();
            const QMap<QString, QString> c = shopContacts(i);
            QString page = QStringLiteral("<html><body><h1>Shop %1</h1><p>Write to %2</p>"
                                          "<a href=\"tel:%3\">Call us</a>")
                               .arg(i)
                               .arg(c[QStringLiteral("email")], c[QStringLiteral("phone2")]);
            for (const char* social : {"whatsapp", "facebook", "linkedin", "twitter", "instagram", "tiktok"})
                page += QStringLiteral(" <a href=\"%1\">%2</a>")
                            .arg(c[QString::fromLatin1(social)], QString::fromLatin1(social));
            r.body = (page + QStringLiteral("</body></html>")).toUtf8();
        } else {
            r.status = 404;
        }
        return r;
    });
    server.setLatencyMs(60);
}

// Every column of a stored record but its id, by name; a NULL reads as NullText so that it differs from ''.
const char* const RecordColumns[] = {"company",   "website",   "phone",         "address",  "categories",
                                     "longitude", "latitude",  "googlemapsurl", "uniqueId", "isdo",
                                     "createdon", "updatedon", "email",         "phone2",   "whatsapp",
                                     "facebook",  "linkedin",  "twitter",       "tiktok",   "instagram",
                                     "custom1",   "custom2",   "custom3",       "custom4",  "custom5"};
const char* const MinedColumns[] = {"email",    "phone2",  "whatsapp", "facebook",
                                    "linkedin", "twitter", "tiktok",   "instagram"};
const QString NullText = QStringLiteral("<null>");

using Row = QMap<QString, QString>;

QHash<int, Row> readRows(QString* integrity)
{
    QHash<int, Row> rows;
    SqlCipherConnection db;
    if (!db.open(DataPaths::leadDatabase(), DatabaseKey::hex())) {
        *integrity = db.lastError();
        return rows;
    }
    SqlCipherStatement check = db.prepare(QStringLiteral("PRAGMA integrity_check"));
    *integrity = check.step() == SqlCipherStatement::StepResult::Row ? check.columnText(0) : db.lastError();
    QStringList names;
    for (const char* c : RecordColumns)
        names << QString::fromLatin1(c);
    SqlCipherStatement st =
        db.prepare(QStringLiteral("SELECT id, %1 FROM shangjiainfo").arg(names.join(QStringLiteral(", "))));
    while (st.step() == SqlCipherStatement::StepResult::Row) {
        Row row;
        for (int c = 0; c < names.size(); ++c)
            row.insert(names.at(c), st.columnIsNull(c + 1) ? NullText : st.columnText(c + 1));
        rows.insert(st.columnInt(0), row);
    }
    return rows;
}

// The first column in which two records differ, for failure messages; empty when they are equal.
QString difference(const Row& was, const Row& now)
{
    for (auto it = was.begin(); it != was.end(); ++it)
        if (now.value(it.key(), NullText) != it.value())
            return QStringLiteral("%1 was '%2', is '%3'")
                .arg(it.key(), it.value(), now.value(it.key(), NullText));
    return {};
}

// Each record of `was` is in `now` with every field unchanged.
bool keptAsTheyWere(const QHash<int, Row>& was, const QHash<int, Row>& now, const char* when)
{
    for (auto it = was.begin(); it != was.end(); ++it) {
        if (!now.contains(it.key())) {
            qWarning("%s: record %d (%s) lost", when, it.key(),
                     qPrintable(it->value(QStringLiteral("uniqueId"))));
            return false;
        }
        const QString diff = difference(*it, now[it.key()]);
        if (!diff.isEmpty()) {
            qWarning("%s: record %d (%s): %s", when, it.key(),
                     qPrintable(it->value(QStringLiteral("uniqueId"))), qPrintable(diff));
            return false;
        }
    }
    return true;
}

int countOf(const QString& sql)
{
    SqlCipherConnection db;
    if (!db.open(DataPaths::leadDatabase(), DatabaseKey::hex()))
        return -1;
    SqlCipherStatement st = db.prepare(sql);
    return st.step() == SqlCipherStatement::StepResult::Row ? st.columnInt(0) : -1;
}

} // namespace

class tst_CrashSafety : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<MapSiteServer> m_map;

    // Presses a command key until the run shows on the given sign; a message that a first press
    // raised too early (window still loading) is closed first.
    bool startRun(Program& program, const QString& key, const std::function<bool()>& started)
    {
        for (int attempt = 0; attempt < 6; ++attempt) {
            program.keyToMain(key);
            if (QTest::qWaitFor(started, 10000))
                return true;
            program.answerDialogs();
        }
        return false;
    }

    // The program's own diagnostic lines, shown when a case fails.
    QString programLog() const { return m_data->filePath(QStringLiteral("program.log")); }

    // How often the map panel has loaded the map site's start page.
    qsizetype mapLoads() const
    {
        const QByteArray log = mapLog();
        return log.count("/maps\n") + log.count("/maps/\n");
    }

    // Every request the map site has answered, one path per line.
    QByteArray mapLog() const { return m_map->requestLog() + '\n'; }

private slots:
    void init()
    {
        QVERIFY2(!tool("xdotool").isEmpty() && !tool("Xvfb").isEmpty(), "xdotool and Xvfb are needed");
        QVERIFY(TestSupport::useTemporaryDatabase(m_data));
        qputenv("XDG_CONFIG_HOME", (m_data->path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_CACHE_HOME", (m_data->path() + QStringLiteral("/cache")).toUtf8());
        m_display = std::make_unique<VirtualDisplay>();
        QVERIFY2(m_display->start(), "the virtual display did not start");
        // Every case points the map panel at the local map site: nothing leaves this machine.
        m_map = std::make_unique<MapSiteServer>();
        QVERIFY2(m_map->start(), "the local map site did not start");
        const ConfigManager config;
        config.WriteConfig(QStringLiteral("endpoints"), QStringLiteral("map_base"), m_map->base(),
                           DataPaths::settingsFile());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            const QList<QByteArray> lines = readFile(programLog()).split('\n');
            qInfo("last lines of the program's output:");
            for (qsizetype i = std::max<qsizetype>(0, lines.size() - 60); i < lines.size(); ++i)
                qInfo("  %s", lines.at(i).left(300).constData());
        }
        m_map.reset();
        m_display.reset();
        m_data.reset();
    }

    void killedWhileSavingSettings_data()
    {
        QTest::addColumn<QString>("point");
        QTest::newRow("before the new file is in place") << QStringLiteral("before");
        QTest::newRow("just after it is in place") << QStringLiteral("after");
    }

    void killedWhileSavingSettings()
    {
        QFETCH(QString, point);
        {
            IniFile ini;
            QVERIFY(ini.Load(DataPaths::settingsFile()) == IniFile::LoadResult::Loaded);
            for (int k = 0; k < BaseKeys; ++k)
                QVERIFY(ini.SetValue(QStringLiteral("Base"), QStringLiteral("key%1").arg(k),
                                     QStringLiteral("value %1").arg(k)));
            QVERIFY(ini.SetValue(QStringLiteral("FormSetting"), QStringLiteral("httptimeout"),
                                 QStringLiteral("17")));
            QVERIFY(ini.Save(DataPaths::settingsFile()));
        }
        const QByteArray old = readFile(DataPaths::settingsFile());
        const QString marker = m_data->filePath(QStringLiteral("held"));
        LeadList records;
        for (int i = 0; i < 3; ++i) {
            auto m = std::make_shared<Lead>();
            m->setCompany(QStringLiteral("Kept %1").arg(i));
            m->setUniqueId(QStringLiteral("kept-%1").arg(i));
            records << m;
        }
        QCOMPARE(LeadStore::InsertNewLeads(records).size(), 3);

        Program program(*m_display, programLog());
        program.start({QStringLiteral("LD_PRELOAD=") + QStringLiteral(CRASHPOINT_LIBRARY),
                       QStringLiteral("CRASHPOINT=") + point, QStringLiteral("CRASHPOINT_MARKER=") + marker});
        QVERIFY2(program.waitForWindow(), "the main window did not come up");
        // Settings window, then Enter on its save button.
        bool held = false;
        for (int attempt = 0; attempt < 5 && !held; ++attempt) {
            program.keyToMain(QStringLiteral("ctrl+comma"));
            QTest::qWait(1500);
            program.answerDialogs();
            held = QTest::qWaitFor([&] { return QFile::exists(marker); }, 5000);
        }
        QVERIFY2(held, "the save never reached settings.ini");
        program.kill();

        QString integrity;
        QCOMPARE(readRows(&integrity).size(), 3);
        QCOMPARE(integrity, QStringLiteral("ok"));
        const QByteArray now = readFile(DataPaths::settingsFile());
        const IniFile back = IniFile::FromBytes(now);
        for (int k = 0; k < BaseKeys; ++k)
            QCOMPARE(back.Value(QStringLiteral("Base"), QStringLiteral("key%1").arg(k)),
                     std::optional<QString>(QStringLiteral("value %1").arg(k)));
        if (point == QLatin1String("before")) {
            QCOMPARE(now, old);
        } else {
            // The new file holds every entry of the dialog, not some of them.
            for (const char* key : FormSettingKeys)
                QVERIFY2(back.Value(QStringLiteral("FormSetting"), QString::fromLatin1(key)).has_value(),
                         key);
            QCOMPARE(back.Value(QStringLiteral("FormSetting"), QStringLiteral("httptimeout")),
                     std::optional<QString>(QStringLiteral("17")));
        }

        // It starts again on that file and quits normally.
        Program again(*m_display, programLog());
        again.start();
        QVERIFY2(again.waitForWindow(), "the program did not start again");
        QVERIFY2(again.quit(), "the program did not quit normally");
        QCOMPARE(readFile(DataPaths::settingsFile()), now);
    }

    void killedWhileMining()
    {
        FixtureSiteServer farm;
        serveFarm(farm);
        const ConfigManager config;
        QVERIFY(config.WriteConfigs(QStringLiteral("FormSetting"),
                                    {{QStringLiteral("worker_count"), QStringLiteral("5")},
                                     {QStringLiteral("linke2count"), QStringLiteral("0")},
                                     {QStringLiteral("httptimeout"), QStringLiteral("10")},
                                     {QStringLiteral("is_smart_mode"), QStringLiteral("0")}},
                                    DataPaths::settingsFile()));
        LeadList records;
        for (int i = 0; i < FarmSites; ++i) {
            auto m = std::make_shared<Lead>();
            m->setCompany(QStringLiteral("Shop %1").arg(i));
            m->setWebsite(shopSite(i, farm.port()));
            m->setUniqueId(QStringLiteral("shop-%1").arg(i));
            m->setCreatedon(QStringLiteral("2026-01-01 00:00:00"));
            records << m;
        }
        QCOMPARE(LeadStore::InsertNewLeads(records).size(), FarmSites);
        QString integrity;
        const QHash<int, Row> before = readRows(&integrity);
        QCOMPARE(before.size(), FarmSites);

        // A record is either pending with nothing mined, or done with every contact of its shop.
        auto verify = [&](const QHash<int, Row>& now, bool allMined) -> int {
            int pending = 0;
            for (auto it = before.begin(); it != before.end(); ++it) {
                if (!now.contains(it.key())) {
                    qWarning("record %d lost", it.key());
                    return -1;
                }
                const Row& r = now[it.key()];
                for (const char* kept : {"company", "website", "uniqueId", "createdon"})
                    if (r[QString::fromLatin1(kept)] != it->value(QString::fromLatin1(kept))) {
                        qWarning("record %d: %s changed to '%s'", it.key(), kept,
                                 qPrintable(r[QString::fromLatin1(kept)]));
                        return -1;
                    }
                bool nothingMined = true;
                for (const char* column : MinedColumns) {
                    const QString v = r[QString::fromLatin1(column)];
                    nothingMined = nothingMined && (v.isEmpty() || v == NullText);
                }
                if (r[QStringLiteral("isdo")] == QLatin1String("0") && nothingMined && !allMined) {
                    ++pending;
                    continue;
                }
                if (r[QStringLiteral("isdo")] != QLatin1String("1")) {
                    qWarning("record %d: isdo %s", it.key(), qPrintable(r[QStringLiteral("isdo")]));
                    return -1;
                }
                const QMap<QString, QString> contacts =
                    shopContacts(r[QStringLiteral("uniqueId")].mid(5).toInt());
                for (auto c = contacts.begin(); c != contacts.end(); ++c)
                    if (!r[c.key()].contains(c.value())) {
                        qWarning("record %d: %s is '%s', lacks %s", it.key(), qPrintable(c.key()),
                                 qPrintable(r[c.key()]), qPrintable(c.value()));
                        return -1;
                    }
            }
            return pending;
        };
        const QString doneCount = QStringLiteral("SELECT count(*) FROM shangjiainfo WHERE isdo = '1'");

        Program first(*m_display, programLog());
        first.start();
        QVERIFY2(first.waitForWindow(), "the main window did not come up");
        QVERIFY2(startRun(first, QStringLiteral("F6"), [&] { return farm.requestCount() > 0; }),
                 "the mining run did not start");
        QVERIFY(QTest::qWaitFor([&] { return countOf(doneCount) >= FarmSites / 6; }, 60000));
        first.kill();

        // What the store held at the kill: the records mined by then must keep every field from now on.
        const QHash<int, Row> atKill = readRows(&integrity);
        QCOMPARE(integrity, QStringLiteral("ok"));
        const int pending = verify(atKill, false);
        QVERIFY2(pending > 0, "the run was not cut off; nothing to prove");
        QVERIFY(pending < FarmSites);
        QHash<int, Row> minedAtKill;
        for (auto it = atKill.begin(); it != atKill.end(); ++it)
            if (it->value(QStringLiteral("isdo")) == QLatin1String("1"))
                minedAtKill.insert(it.key(), *it);
        QCOMPARE(int(minedAtKill.size()), FarmSites - pending);
        qInfo("killed with %d of %d records mined", FarmSites - pending, FarmSites);

        Program second(*m_display, programLog());
        second.start();
        QVERIFY2(second.waitForWindow(), "the program did not start again");
        QVERIFY2(keptAsTheyWere(minedAtKill, readRows(&integrity), "after the restart"),
                 "a record mined before the kill changed when the program started again");
        const int served = farm.requestCount();
        QVERIFY2(startRun(second, QStringLiteral("F6"), [&] { return farm.requestCount() > served; }),
                 "the second mining run did not start");
        QVERIFY2(QTest::qWaitFor([&] { return countOf(doneCount) == FarmSites; }, 120000),
                 qPrintable(QStringLiteral("%1 of %2 mined").arg(countOf(doneCount)).arg(FarmSites)));
        QVERIFY2(second.quit(), "the program did not quit normally");
        const QHash<int, Row> after = readRows(&integrity);
        QCOMPARE(integrity, QStringLiteral("ok"));
        QCOMPARE(verify(after, true), 0);
        // Not mined again either: the time of mining is the one stored before the kill.
        QVERIFY2(keptAsTheyWere(minedAtKill, after, "after the second run"),
                 "a record mined before the kill changed in the second run");
    }

    void killedAtRandomDuringImportOrExport()
    {
        bool given = false;
        quint32 seed = qEnvironmentVariable("TREVASKO_CRASH_SEED").toUInt(&given);
        if (!given)
            seed = QRandomGenerator::system()->generate();
        qInfo("kill moments from seed %u (TREVASKO_CRASH_SEED=%u replays them)", seed, seed);
        QRandomGenerator random(seed);

        // Records mined earlier, which no import may touch.
        LeadList kept;
        for (int i = 0; i < 3; ++i) {
            auto m = std::make_shared<Lead>();
            m->setCompany(QStringLiteral("Kept %1").arg(i));
            m->setWebsite(QStringLiteral("http://kept%1.localhost/").arg(i));
            m->setUniqueId(QStringLiteral("kept-%1").arg(i));
            m->setCreatedon(QStringLiteral("2026-01-01 00:00:00"));
            kept << m;
        }
        QCOMPARE(LeadStore::InsertNewLeads(kept).size(), 3);
        for (const LeadPtr& m : kept) {
            m->setEmail(QStringLiteral("office@%1.test").arg(m->UniqueId()));
            m->setPhone2(QStringLiteral("+15550199"));
            m->setFacebook(QStringLiteral("https://www.facebook.com/") + m->UniqueId());
            m->setStatus(LeadStatus::Done);
            m->setUpdatedon(QStringLiteral("2026-01-02 00:00:00"));
            LeadStore::UpdateLead(*m);
        }
        QString integrity;
        const QHash<int, Row> keptRows = readRows(&integrity);
        QCOMPARE(keptRows.size(), 3);
        QVERIFY(IniFile::FromBytes(readFile(DataPaths::settingsFile()))
                    .Value(QStringLiteral("endpoints"), QStringLiteral("map_base")));
        const QByteArray settings = readFile(DataPaths::settingsFile());

        const QString book = m_data->filePath(QStringLiteral("leads.xlsx"));
        QString error;
        QElapsedTimer writing;
        writing.start();
        QVERIFY2(XlsxTableWriter::Write(
                     book, {QStringLiteral("Company"), QStringLiteral("Website")}, ImportRows,
                     [](qsizetype row, QStringList& cells) {
                         cells = {QStringLiteral("Import %1").arg(row),
                                  QStringLiteral("http://import%1.localhost/").arg(row)};
                     },
                     &error),
                 qPrintable(error));
        const qint64 writeMs = writing.elapsed();
        // The rows as the program reads them, and how long reading and writing such a sheet take here:
        // the kills fall within a few times that, most of them before the work is through.
        QElapsedTimer reading;
        reading.start();
        const WebsiteListImporter::Result read = WebsiteListImporter::ReadRecords(book);
        const qint64 readMs = reading.elapsed();
        QCOMPARE(read.records.size(), ImportRows);
        QHash<QString, Row> wanted;
        for (const LeadPtr& r : read.records)
            wanted.insert(r->UniqueId(), {{QStringLiteral("company"), r->Company()},
                                          {QStringLiteral("website"), r->Website()},
                                          {QStringLiteral("isdo"), QStringLiteral("0")}});
        const int importSpan = int(std::min<qint64>(readMs * 2 + 1500, 15000));
        const int exportSpan = int(std::min<qint64>(writeMs * 4 + 1000, 15000));
        qInfo("%d rows written in %lld ms and read in %lld ms here; kills within %d ms of an import, %d of "
              "an export",
              ImportRows, static_cast<long long>(writeMs), static_cast<long long>(readMs), importSpan,
              exportSpan);

        // An earlier export is the target: after a kill it is either still that file or a whole new one.
        QVERIFY(QDir(m_data->path()).mkpath(QStringLiteral("out")));
        const QString target = m_data->filePath(QStringLiteral("out/leads-export.xlsx"));
        QVERIFY(XlsxTableWriter::Write(
            target, {QStringLiteral("Company")}, 2,
            [](qsizetype row, QStringList& cells) { cells = {QStringLiteral("Earlier %1").arg(row)}; },
            &error));
        const QByteArray earlier = readFile(target);

        auto importedCount = [&]() -> int {
            const QHash<int, Row> now = readRows(&integrity);
            return integrity == QLatin1String("ok") ? int(now.size() - keptRows.size()) : -1;
        };

        QElapsedTimer budget;
        budget.start();
        int imported = 0, exportKills = 0, replaced = 0;
        for (int kill = 1; kill <= 5 && (kill <= 3 || budget.elapsed() < 45000); ++kill) {
            const QByteArray targetBefore = readFile(target);
            const qsizetype loads = mapLoads();
            Program program(*m_display, programLog());
            program.start();
            QVERIFY2(program.waitForWindow(), "the program did not start");
            // Commands once the map panel has loaded, as a user would wait for it.
            QVERIFY2(QTest::qWaitFor([&] { return mapLoads() > loads; }, 30000),
                     "the map panel never loaded");
            // Imports until the whole sheet is in; from the third kill on, an export of it is cut off.
            const bool exporting = imported == ImportRows || kill >= 3;
            if (imported != ImportRows) {
                QString dialog;
                for (int attempt = 0; attempt < 5 && dialog.isEmpty(); ++attempt) {
                    // The import's key first; the menu, as a user would click it, on the later tries.
                    if (attempt % 2 == 0)
                        program.keyToMain(QStringLiteral("ctrl+o"));
                    else
                        program.chooseFromFirstMenu(0);
                    if (!QTest::qWaitFor(
                            [&] {
                                dialog = program.windowTitled(WebsiteListImporter::DialogTitle);
                                return !dialog.isEmpty();
                            },
                            10000))
                        program.answerDialogs(); // a message raised while the window was still loading
                }
                if (dialog.isEmpty())
                    qWarning("windows shown:\n%s", program.windows().constData());
                QVERIFY2(!dialog.isEmpty(), "the import dialog did not open");
                program.typeInto(dialog, book);
                program.key(QStringLiteral("Return"));
                QVERIFY2(QTest::qWaitFor([&] { return program.otherWindow() != dialog; }, 5000),
                         "the import dialog did not take the file");
                if (exporting) {
                    QVERIFY2(QTest::qWaitFor([&] { return importedCount() == ImportRows; }, 60000),
                             "the import did not store the sheet");
                    QTest::qWait(2000); // the table shows the new rows
                    program.answerDialogs();
                }
            }
            int delay = 0;
            if (exporting) {
                // Pressed until the save dialog takes the name and asks before it replaces the file; a
                // message the window raised meanwhile is dismissed and the press repeated.
                bool asked = false;
                for (int attempt = 0; attempt < 4 && !asked; ++attempt) {
                    program.dismissDialogs();
                    program.keyToMain(QStringLiteral("ctrl+e")); // Export
                    QString dialog;
                    if (!QTest::qWaitFor([&] { return !(dialog = program.otherWindow()).isEmpty(); }, 10000))
                        continue;
                    QTest::qWait(300);
                    program.focus(dialog);
                    program.key(QStringLiteral("ctrl+a")); // over the proposed name
                    program.typeInto(dialog, target);
                    program.key(QStringLiteral("Return"));
                    QString question;
                    if (!QTest::qWaitFor(
                            [&] { return !(question = program.otherWindow({dialog})).isEmpty(); }, 10000))
                        continue;
                    program.typeInto(question, QStringLiteral("y")); // Yes
                    asked = QTest::qWaitFor(
                        [&] {
                            const QString shown = program.otherWindow();
                            return shown != dialog && shown != question;
                        },
                        15000);
                }
                QVERIFY2(asked, qPrintable(QStringLiteral("the export did not start; windows shown:\n") +
                                           QString::fromLatin1(program.windows())));
                delay = int(random.bounded(quint32(exportSpan)));
                ++exportKills;
            } else {
                delay = int(random.bounded(quint32(importSpan)));
            }
            QTest::qWait(delay);
            QVERIFY2(program.running(), "the program ended before the kill");
            program.kill();

            // The store opens whole, the records from before are as they were, and each imported row
            // stored is the whole row of the sheet.
            const QHash<int, Row> now = readRows(&integrity);
            QCOMPARE(integrity, QStringLiteral("ok"));
            QVERIFY2(keptAsTheyWere(keptRows, now, "after the kill"),
                     "a record from before the import changed");
            imported = 0;
            for (auto it = now.begin(); it != now.end(); ++it) {
                if (keptRows.contains(it.key()))
                    continue;
                const QString key = it->value(QStringLiteral("uniqueId"));
                QVERIFY2(wanted.contains(key), qPrintable(QStringLiteral("a row not in the sheet: ") + key));
                const QString diff = difference(wanted[key], *it);
                QVERIFY2(diff.isEmpty(), qPrintable(key + QStringLiteral(": ") + diff));
                QVERIFY2(!it->value(QStringLiteral("createdon")).isEmpty(), qPrintable(key));
                for (const char* column : MinedColumns)
                    QVERIFY2(it->value(QString::fromLatin1(column), NullText) == NullText, qPrintable(key));
                ++imported;
            }
            QCOMPARE(readFile(DataPaths::settingsFile()), settings);

            // The target is the earlier file or a whole workbook of every record; beside it at most
            // the cut-off file of an export, named as such.
            const QByteArray exported = readFile(target);
            QVERIFY2(!exported.isEmpty(), "the export target is gone");
            if (exported != earlier) {
                int rows = 0;
                QString readError;
                QVERIFY2(WorkbookSheetReader::ReadFirstSheet(
                             target, [&](const SheetRow&) { return ++rows, true; }, &readError),
                         qPrintable(QStringLiteral("the export target does not read: ") + readError));
                QCOMPARE(rows, 1 + int(now.size()));
            }
            replaced += exported != targetBefore;
            int parts = 0;
            const QDir out(m_data->filePath(QStringLiteral("out")));
            for (const QString& name : out.entryList(QDir::Files | QDir::Hidden)) {
                const bool part = name.startsWith(QLatin1String("leads-export.xlsx.")) &&
                                  name.endsWith(QLatin1String(".part"));
                QVERIFY2(name == QLatin1String("leads-export.xlsx") || part,
                         qPrintable(QStringLiteral("left beside the export target: ") + name));
                parts += part;
            }
            qInfo(
                "kill %d, %d ms into %s: %d of %d rows stored, export target %s, %d cut-off files beside it",
                kill, delay, exporting ? "an export" : "an import", imported, ImportRows,
                exported == targetBefore ? "as before" : "replaced by a whole workbook", parts);
        }
        QVERIFY(exportKills > 0);
        qInfo("%d exports cut off, %d after the new file was in place", exportKills, replaced);

        // It starts on what the kills left and quits normally.
        Program last(*m_display, programLog());
        last.start();
        QVERIFY2(last.waitForWindow(), "the program did not start after the kills");
        QVERIFY2(last.quit(), "the program did not quit normally");
        QCOMPARE(importedCount(), imported);
        QCOMPARE(readFile(DataPaths::settingsFile()), settings);
    }

    void killedDuringMapSearch()
    {
        const ConfigManager config;
        QVERIFY(config.WriteConfigs(QStringLiteral("FormSetting"),
                                    {{QStringLiteral("delay_min_searchbtn"), QStringLiteral("1")},
                                     {QStringLiteral("delay_max_searchbtn"), QStringLiteral("1")}},
                                    DataPaths::settingsFile()));
        KeywordTaskList tasks;
        for (const char* keyword : {"pizza", "coffee", "bakery"}) {
            auto t = std::make_shared<KeywordTask>();
            t->setKeyword(QString::fromLatin1(keyword));
            t->setCity(QStringLiteral("Springfield"));
            t->setState(QString());
            t->setCountry(QString());
            t->setUniqueid(KeywordTask::MakeUniqueid(t->Keyword(), t->City(), {}, {}));
            t->setStatus(TaskStatus::Pending);
            t->setCreatedon(QStringLiteral("2026-01-01 00:00:00"));
            tasks << t;
        }
        LeadStore::AddKeywordTasks(tasks);
        const QString pendingTasks = QStringLiteral("SELECT count(*) FROM keywordlist WHERE isdo = '0'");
        const QString stored = QStringLiteral("SELECT count(*) FROM shangjiainfo");
        QCOMPARE(countOf(pendingTasks), 3);

        Program first(*m_display, programLog());
        first.start();
        QVERIFY2(first.waitForWindow(), "the main window did not come up");
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QByteArray log = mapLog();
                         return log.contains("/maps\n") || log.contains("/maps/\n");
                     },
                     60000),
                 "the map panel never loaded the map site");
        QVERIFY2(startRun(first, QStringLiteral("F5"), [&] { return mapLog().contains("/maps/search/"); }),
                 "the map search did not start");
        // Killed once the first results are stored and while tasks are still to do.
        QVERIFY(QTest::qWaitFor([&] { return countOf(stored) > 0; }, 90000));
        QVERIFY(countOf(pendingTasks) > 0);
        first.kill();

        QString integrity;
        const QHash<int, Row> before = readRows(&integrity);
        QCOMPARE(integrity, QStringLiteral("ok"));
        QVERIFY(!before.isEmpty());
        qInfo("killed with %lld records stored and %d tasks pending", static_cast<long long>(before.size()),
              countOf(pendingTasks));

        Program second(*m_display, programLog());
        second.start();
        QVERIFY2(second.waitForWindow(), "the program did not start again");
        QVERIFY2(keptAsTheyWere(before, readRows(&integrity), "after the restart"),
                 "a record stored before the kill changed when the program started again");
        auto searchCount = [&] { return int(mapLog().count("/maps/search/")); };
        const int searches = searchCount();
        QVERIFY2(startRun(second, QStringLiteral("F5"), [&] { return searchCount() > searches; }),
                 "the second map search did not start");
        QVERIFY2(QTest::qWaitFor([&] { return countOf(pendingTasks) == 0; }, 180000), "tasks left undone");
        QVERIFY2(second.quit(), "the program did not quit normally");

        const QHash<int, Row> after = readRows(&integrity);
        QCOMPARE(integrity, QStringLiteral("ok"));
        // Every business stored before the kill keeps each of its fields through the second search.
        QVERIFY2(keptAsTheyWere(before, after, "after the second search"),
                 "a record stored before the kill changed in the second search");
        // Each business once, and the run after the kill found more.
        QCOMPARE(countOf(QStringLiteral("SELECT count(DISTINCT uniqueId) FROM shangjiainfo")),
                 int(after.size()));
        QVERIFY(after.size() > before.size());
    }
};

QTEST_GUILESS_MAIN(tst_CrashSafety)
#include "tst_CrashSafety.moc"
