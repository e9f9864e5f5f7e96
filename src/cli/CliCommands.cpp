/*
 * Runs one command of the command-line program. Run takes the options common to all commands off
 * the line, loads the data folder's settings and passes the remaining arguments to that command's
 * function. A command checks its arguments first, then opens the store if it needs one, does its
 * work and prints either a JSON event or a line of text. Commands that change the store take the
 * data folder lock before opening it; list, export and stats only open it, and parse uses no
 * store. Bad arguments leave as Usage and failing operations as Failed, and nothing here catches
 * either.
 */
#include "CliCommands.h"

#include "CliSupport.h"
#ifdef TREVASKO_CLI_SEARCH
#include "CliSearch.h"
#include "webmine/DeepSearchPass.h"
#endif
#include "common/Lang.h"
#include "common/OrnUtils.h"
#include "config/AppInfo.h"
#include "config/DataPaths.h"
#include "config/Settings.h"
#include "config/SettingsLoader.h"
#include "DataFolderLock.h"
#include "export/CsvSheetReader.h"
#include "export/ExcelExporter.h"
#include "export/LeadTextExport.h"
#include "mapsearch/MapResultParser.h"
#include "model/ShownLeads.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadBackend.h"
#include "storage/LeadStore.h"
#include "storage/pg/PgLeadStore.h"
#include "storage/pg/TeamStore.h"
#include "webmine/ClaimedMining.h"
#include "webmine/EmailFilter.h"
#include "webmine/HttpClient.h"
#include "webmine/WebsiteListImporter.h"
#include "webmine/WebsiteMiner.h"

#include <algorithm>
#include <mutex>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

using Cli::Failed;
using Cli::Usage;

namespace {

// Callers fill in %1, %2 and so on after the look-up, so a translation has to carry the same
// markers as its fallback text.
QString T(const char* key, const char* fallback)
{
    return Lang::T(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// The options common to all commands. Run fills it once, and the commands only read it.
struct Global
{
    // Empty keeps the default data folder.
    QString dataDir;
    // Kept in the order given; each entry has passed validConnectTo.
    QStringList connectTo;
    bool json = false;
    bool help = false;
    bool version = false;
};

// --- help -----------------------------------------------------------------------------------

const char* MainHelp =
    R"(Usage: trevasko-cli [--data-dir DIR] [--json] [--verbose] [--connect-to H1:P1:H2:P2] COMMAND ...

Works on the data folder of the window (or DIR): the same store, settings and key.

Commands:
  tasks add|list|reset|delete   keyword tasks of the map search
  search [--max-tasks N]        runs the pending keyword tasks in the map browser
  import FILE                   website list from an .xlsx, .xls or .csv file
  mine [--workers N] [--mode smart|speed]
                                mines the pending records' websites
  export --format xlsx|csv|json [--columns C,...] [--status S] [--since DATE] OUT
  parse FILE...                 prints the records of saved map responses as JSON
  stats                         counts by status and the contact hit rates

Options:
  --data-dir DIR      use DIR as the data folder
  --json              one JSON object per event on standard output
  --verbose           the diagnostic lines of the run on standard error
  --connect-to H1:P1:H2:P2
                      send requests for H1:P1 to H2:P2 instead (repeatable; mining)
  --help              help of any command, e.g. trevasko-cli export --help
  --version           the program's version

Exit status: 0 success, 1 failure, 2 usage error, 3 blocked by the map site.)";

const char* TasksHelp = R"(Usage:
  trevasko-cli tasks add --keyword K [--keyword K...] --country C [--state S] [--city C]
  trevasko-cli tasks list [--status pending|done|failed|all] [filters]
  trevasko-cli tasks reset [--status ...] [filters]     puts the tasks back to pending
  trevasko-cli tasks delete [--status ...] [filters]

Filters (exact, case-insensitive): --keyword K, --country C, --state S, --city C.
reset and delete take every task the filters match; --status defaults to all.)";

const char* SearchHelp = R"(Usage: trevasko-cli search [--max-tasks N]

Runs the pending keyword tasks in the map browser, with the window's driver, pacing and capture,
on the offscreen platform unless QT_QPA_PLATFORM names another. --max-tasks stops after N tasks.
SIGINT or SIGTERM stops the run as Stop does: what was captured is stored, the rest stays pending.)";

const char* ImportHelp = R"(Usage: trevasko-cli import FILE

Adds the rows of the first sheet of FILE (.xlsx, .xls or .csv, UTF-8, comma or semicolon) as
pending records. The first row names the columns; Company and Website are required.)";

const char* MineHelp = R"(Usage: trevasko-cli mine [--workers N] [--mode smart|speed]

Mines the websites of the pending records over HTTP, as the window does. --workers and --mode
apply to this run only; the settings file is not changed. Records the HTTP pass cannot settle in
smart mode stay in deep analysis for the window's browser pass.
SIGINT or SIGTERM stops the run as Stop does: what is cut off stays pending for the next run.)";

const char* ExportHelp =
    R"(Usage: trevasko-cli export [--format xlsx|csv|json] [--columns C,...] [--status S] [--since DATE] OUT

Writes the records to OUT ("-": standard output, csv and json only). The format defaults to OUT's
extension. --columns names the columns in the order wanted (default: the columns chosen in the
settings); --status is pending, done, deep, failed or all; --since keeps the records created on or
after DATE (yyyy-MM-dd or yyyy-MM-ddTHH:mm:ss).)";

const char* ParseHelp = R"(Usage: trevasko-cli parse FILE...

Reads saved map response bodies and prints their records as JSON, one array per file, with the
export's column names. Nothing is stored.)";

const char* StatsHelp = R"(Usage: trevasko-cli stats

Counts of records and keyword tasks by status, and the share of records with an e-mail, a phone
and a social link.)";

const char* StoreHelp = R"(Usage: trevasko-cli store copy --to URL [--tls prefer|require|verify-full]

Copies the records and keyword tasks of the local store into the shared PostgreSQL store at URL
(a postgresql:// address or a libpq connection string), creating its tables. A record or task the
server already holds is left alone, so a second copy adds nothing. Keep the password out of URL:
libpq reads it from its password file (~/.pgpass, or the file PGPASSFILE names).)";

// Picks the help text by command name. An empty or unknown name gets the main help, because Run
// answers --help before it checks the command.
QString helpFor(const QString& command)
{
    if (command == QLatin1String("store"))
        return T("Cli_help_store", StoreHelp);
    if (command == QLatin1String("tasks"))
        return T("Cli_help_tasks", TasksHelp);
    if (command == QLatin1String("search"))
        return T("Cli_help_search", SearchHelp);
    if (command == QLatin1String("import"))
        return T("Cli_help_import", ImportHelp);
    if (command == QLatin1String("mine"))
        return T("Cli_help_mine", MineHelp);
    if (command == QLatin1String("export"))
        return T("Cli_help_export", ExportHelp);
    if (command == QLatin1String("parse"))
        return T("Cli_help_parse", ParseHelp);
    if (command == QLatin1String("stats"))
        return T("Cli_help_stats", StatsHelp);
    return T("Cli_help", MainHelp);
}

// --- set-up ---------------------------------------------------------------------------------

// curl's HOST1:PORT1:HOST2:PORT2; either host may be empty, ports are numbers or empty.
bool validConnectTo(const QString& entry)
{
    const QStringList parts = entry.split(QLatin1Char(':'));
    if (parts.size() != 4)
        return false;
    // Parts 1 and 3 are the two ports; an empty port is allowed.
    for (int i : {1, 3}) {
        if (parts.at(i).isEmpty())
            continue;
        bool ok = false;
        const int port = parts.at(i).toInt(&ok);
        // Refuses text, 0 and numbers such as 70000 that do not fit a port.
        if (!ok || port < 1 || port > 65535)
            return false;
    }
    return true;
}

// Loads everything the commands rely on, each step building on the one before: the folder override
// has to be in place before a path is asked for, the settings file is known only after Init, and
// the team store and the language depend on loaded settings.
void openDataFolder(const Global& g)
{
    if (!g.dataDir.isEmpty())
        OrnUtils::SetAppDataFolderOverride(g.dataDir);
    // An empty path means that the folder could not be had. The message names the folder given, or
    // the default root if none was.
    if (OrnUtils::GetAppDataFullPath().isEmpty())
        throw Failed(T("Cli_no_data_folder", "the data folder %1 cannot be created")
                         .arg(g.dataDir.isEmpty() ? OrnUtils::LocalAppDataRoot() : g.dataDir));
    DataPaths::Init();
    SettingsLoader::Load(DataPaths::settingsFile());
    TeamStore::ApplySettings();
    // Any stored language other than zh-CN falls back to en-US.
    const QString culture =
        Settings::language() == QLatin1String("zh-CN") ? QStringLiteral("zh-CN") : QStringLiteral("en-US");
    Lang::Load(culture);
    HttpClient::SetConnectTo(g.connectTo);
}

// Opens the store the settings choose. It needs openDataFolder to have run, and throws Failed
// instead of returning a state to check.
void openStore()
{
    // The key comes first, so a missing or damaged key is reported as such and the database is not
    // touched.
    if (!DatabaseKey::EnsureLoaded()) {
        const DatabaseKey::Problem p = DatabaseKey::LastProblem();
        throw Failed(T("Cli_key_failed", "the database key %1 cannot be used: %2")
                         .arg(DatabaseKey::KeyFilePath(),
                              p.detail.isEmpty() ? T("Cli_key_missing", "missing or damaged") : p.detail));
    }
    const StoreResult r = LeadStore::InitializeDatabase();
    if (!r)
        throw Failed(T("Cli_store_failed", "the database cannot be opened: %1").arg(r.error));
}

// The lock object belongs to the caller and is passed in by reference, because it has to live as
// long as the command's work and not just as long as this call.
void takeLock(DataFolderLock& lock)
{
    QString error;
    if (!lock.TryAcquire(&error))
        throw Failed(error);
}

// These names are printed, used as keys in the stats and compared with --status, so changing one
// changes what the command line accepts as well as what it prints.
QString leadStatusName(LeadStatus s)
{
    // With no default label, a compiler that checks switches can point out a status added later.
    switch (s) {
    case LeadStatus::Pending:
        return QStringLiteral("pending");
    case LeadStatus::Done:
        return QStringLiteral("done");
    case LeadStatus::DeepAnalysis:
        return QStringLiteral("deep");
    case LeadStatus::Failed:
        return QStringLiteral("failed");
    case LeadStatus::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// The same for keyword tasks, which have no deep state.
QString taskStatusName(TaskStatus s)
{
    switch (s) {
    case TaskStatus::Pending:
        return QStringLiteral("pending");
    case TaskStatus::Done:
        return QStringLiteral("done");
    case TaskStatus::Failed:
        return QStringLiteral("failed");
    case TaskStatus::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Turns --status into a filter. No value means no filter, which is what "all" and a missing option
// give.
std::optional<LeadStatus> leadStatusOption(const Cli::Options& o)
{
    const QString v = o.Value(QStringLiteral("status"), QStringLiteral("all")).toLower();
    // Compares with the printed names, so "DEEP" is lowered to "deep" and selects DeepAnalysis.
    // Unknown is not in the list and cannot be asked for.
    for (LeadStatus s : {LeadStatus::Pending, LeadStatus::Done, LeadStatus::DeepAnalysis, LeadStatus::Failed})
        if (v == leadStatusName(s))
            return s;
    if (v == QLatin1String("all"))
        return std::nullopt;
    throw Usage(T("Cli_bad_status", "--status must be one of %1, not \"%2\"")
                    .arg(QStringLiteral("pending, done, deep, failed, all"), v));
}

// --- tasks ----------------------------------------------------------------------------------

QJsonObject taskJson(const KeywordTask& t)
{
    // A field that was never filled appears as null and not as an empty string.
    auto orNull = [](const QString& s) { return s.isEmpty() ? QJsonValue() : QJsonValue(s); };
    return {{"id", t.Id()},
            {"keyword", t.Keyword()},
            {"city", orNull(t.City())},
            {"state", orNull(t.State())},
            {"country", orNull(t.Country())},
            {"status", taskStatusName(t.status())},
            {"errors", t.Errcount()},
            {"created", orNull(t.Createdon())},
            {"updated", orNull(t.Updatedon())}};
}

// Returns the tasks that pass the filters on the command line. The store filters by status;
// keyword and place are compared here. The store has to be open, and a bad --status or a failed
// read throws.
KeywordTaskList matchingTasks(const Cli::Options& o)
{
    // Stays empty for "all", and the query below then takes tasks of every status.
    std::optional<TaskStatus> status;
    const QString v = o.Value(QStringLiteral("status"), QStringLiteral("all")).toLower();
    if (v == QLatin1String("pending"))
        status = TaskStatus::Pending;
    else if (v == QLatin1String("done"))
        status = TaskStatus::Done;
    else if (v == QLatin1String("failed"))
        status = TaskStatus::Failed;
    else if (v != QLatin1String("all"))
        throw Usage(T("Cli_bad_status", "--status must be one of %1, not \"%2\"")
                        .arg(QStringLiteral("pending, done, failed, all"), v));
    const StoreRead<KeywordTaskList> read =
        LeadStore::SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, status);
    if (!read.ok())
        throw Failed(T("Cli_store_failed", "the database cannot be opened: %1").arg(read.error()));
    const QStringList keywords = o.Values(QStringLiteral("keyword"));
    auto same = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    // An option that was not given lets a task pass. A given one has to equal the whole field
    // apart from case, so --city york does not match New York.
    auto matches = [&](const QString& option, const QString& value) {
        return !o.Has(option) || same(o.Value(option), value);
    };
    KeywordTaskList out;
    for (const KeywordTaskPtr& t : read.rows) {
        // Several keywords are alternatives, while the other filters must all hold: --keyword bar
        // --keyword cafe --country France takes French tasks for either word.
        const bool keywordOk =
            keywords.isEmpty() || std::any_of(keywords.begin(), keywords.end(),
                                              [&](const QString& k) { return same(k, t->Keyword()); });
        if (keywordOk && matches(QStringLiteral("country"), t->Country()) &&
            matches(QStringLiteral("state"), t->State()) && matches(QStringLiteral("city"), t->City()))
            out.append(t);
    }
    return out;
}

// Adds one pending task per keyword, all for the same place, and skips those already waiting.
// Arguments are checked before the lock is taken, so a usage error leaves the store alone.
int tasksAdd(const Global& g, const Cli::Options& o)
{
    QStringList keywords;
    // Blank keywords are dropped and repeats merged after trimming: "bar", " bar " and "" leave
    // one keyword. The comparison is case-sensitive.
    for (const QString& k : o.Values(QStringLiteral("keyword")))
        if (!k.trimmed().isEmpty() && !keywords.contains(k.trimmed()))
            keywords.append(k.trimmed());
    const QString country = o.Value(QStringLiteral("country")).trimmed();
    if (keywords.isEmpty())
        throw Usage(T("Cli_tasks_no_keyword", "tasks add needs at least one --keyword"));
    if (country.isEmpty())
        throw Usage(T("Cli_tasks_no_country", "tasks add needs --country"));
    const QString state = o.Value(QStringLiteral("state")).trimmed();
    const QString city = o.Value(QStringLiteral("city")).trimmed();

    DataFolderLock lock;
    takeLock(lock);
    openStore();
    // Holds the ids of pending tasks only, so a keyword whose earlier task is done or has failed
    // is not skipped by this check. It is read under the lock, after the store is open.
    QSet<QString> pending;
    const StoreRead<KeywordTaskList> read =
        LeadStore::SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, TaskStatus::Pending);
    // Going on after a failed read would treat each keyword as new.
    if (!read.ok())
        throw Failed(T("Cli_store_failed", "the database cannot be opened: %1").arg(read.error()));
    for (const KeywordTaskPtr& t : read.rows)
        pending.insert(t->Uniqueid());

    KeywordTaskList added;
    const QString now = OrnUtils::GetLocalTimeString();
    for (const QString& k : keywords) {
        auto t = std::make_shared<KeywordTask>();
        t->setKeyword(k);
        t->setCountry(country);
        t->setState(state);
        t->setCity(city);
        // The id joins keyword and place in the order city, state, country, which differs from the
        // order of the setters above. Both sides of the comparison below are such ids, so the
        // order has to stay the same.
        t->setUniqueid(KeywordTask::MakeUniqueid(k, city, state, country));
        t->setCreatedon(now);
        t->setStatus(TaskStatus::Pending);
        if (pending.contains(t->Uniqueid()))
            continue;
        // Entering the new id at once also stops a later keyword of this call that yields the same
        // id.
        pending.insert(t->Uniqueid());
        added.append(t);
    }
    // The whole list goes to the store in one call; if all keywords were already pending there is
    // nothing to write, and the command still succeeds.
    if (!added.isEmpty()) {
        const StoreResult r = LeadStore::AddKeywordTasks(added);
        if (!r)
            throw Failed(T("Cli_store_failed", "the database cannot be opened: %1").arg(r.error));
    }
    // Counted against the merged list: with "bar", "bar", "cafe" and "pub" given and "pub"
    // pending, keywords has 3 entries, 2 are added and 1 is skipped.
    const int skipped = int(keywords.size() - added.size());
    if (g.json)
        Cli::Event({{"event", "tasks added"}, {"added", int(added.size())}, {"skipped", skipped}});
    else
        Cli::WriteOut(T("Cli_tasks_added", "%1 tasks added, %2 already pending")
                          .arg(added.size())
                          .arg(skipped)
                          .toUtf8() +
                      '\n');
    return Cli::Success;
}

// Handles the four subcommands, which share one set of options. The options are parsed before the
// subcommand is looked at, so an unknown option is met first.
int tasks(const Global& g, const QStringList& args)
{
    // value(0) gives an empty string when nothing follows "tasks", which the last throw reports in
    // its own words.
    const QString sub = args.value(0);
    const Cli::Options o(args.mid(1), {"keyword", "country", "state", "city", "status"}, {});
    if (!o.Positional().isEmpty())
        throw Usage(T("Cli_extra_argument", "unexpected argument \"%1\"").arg(o.Positional().first()));
    if (sub == QLatin1String("add"))
        return tasksAdd(g, o);
    if (sub == QLatin1String("list")) {
        // Listing only reads, so it takes no lock and can run next to a command that holds it.
        openStore();
        const KeywordTaskList list = matchingTasks(o);
        if (g.json) {
            QJsonArray a;
            for (const KeywordTaskPtr& t : list)
                a.append(taskJson(*t));
            Cli::WriteOut(QJsonDocument(a).toJson(QJsonDocument::Compact) + '\n');
        } else {
            // One line per task with six tab-separated fields: id, status, keyword, city, state,
            // country. Empty fields keep their tab, so the columns stay in place for scripts.
            QByteArray out;
            for (const KeywordTaskPtr& t : list)
                out += QStringList{QString::number(t->Id()),
                                   taskStatusName(t->status()),
                                   t->Keyword(),
                                   t->City(),
                                   t->State(),
                                   t->Country()}
                           .join(QLatin1Char('\t'))
                           .toUtf8() +
                       '\n';
            Cli::WriteOut(out);
        }
        return Cli::Success;
    }
    if (sub == QLatin1String("reset") || sub == QLatin1String("delete")) {
        DataFolderLock lock;
        // Locked before the tasks are matched, so that other holders of the lock cannot change
        // them between the look-up and the write.
        takeLock(lock);
        openStore();
        QList<int> ids;
        for (const KeywordTaskPtr& t : matchingTasks(o))
            ids.append(t->Id());
        // With no match the store is not called and a count of 0 is reported as success.
        if (!ids.isEmpty()) {
            const StoreResult r = sub == QLatin1String("reset") ? LeadStore::ResetKeywordTasks(ids)
                                                                : LeadStore::DeleteKeywordTasks(ids);
            if (!r)
                throw Failed(T("Cli_store_failed", "the database cannot be opened: %1").arg(r.error));
        }
        if (g.json)
            Cli::Event({{"event", sub == QLatin1String("reset") ? "tasks reset" : "tasks deleted"},
                        {"count", int(ids.size())}});
        else
            Cli::WriteOut((sub == QLatin1String("reset") ? T("Cli_tasks_reset", "%1 tasks reset to pending")
                                                         : T("Cli_tasks_deleted", "%1 tasks deleted"))
                              .arg(ids.size())
                              .toUtf8() +
                          '\n');
        return Cli::Success;
    }
    throw Usage(sub.isEmpty()
                    ? T("Cli_tasks_no_sub", "tasks needs add, list, reset or delete")
                    : T("Cli_unknown_command", "unknown command \"%1\"").arg(QStringLiteral("tasks ") + sub));
}

// --- import, export, parse, stats --------------------------------------------------------------

int import(const Global& g, const QStringList& args)
{
    // The argument count, the file type and the file's existence are settled before the lock and
    // the store are touched.
    const Cli::Options o(args, {}, {});
    if (o.Positional().size() != 1)
        throw Usage(T("Cli_import_one_file", "import needs exactly one FILE"));
    const QString path = o.Positional().first();
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The suffix was lowered above, so LIST.XLSX is accepted. The type is judged by name only.
    if (suffix != QLatin1String("xlsx") && suffix != QLatin1String("xls") && !CsvSheetReader::IsCsvPath(path))
        throw Usage(T("Cli_import_type", "import reads .xlsx, .xls and .csv files, not \"%1\"").arg(path));
    // isFile is false for a folder as well as for a path that does not exist.
    if (!QFileInfo(path).isFile())
        throw Failed(T("Cli_no_file", "the file %1 does not exist").arg(path));
    DataFolderLock lock;
    takeLock(lock);
    openStore();
    const WebsiteListImporter::Result r = WebsiteListImporter::Import(path);
    // A column error has a fixed text of its own; any other outcome except Imported explains
    // itself in message.
    if (r.outcome == WebsiteListImporter::Outcome::ColumnError)
        throw Failed(WebsiteListImporter::ColumnErrorText);
    if (r.outcome != WebsiteListImporter::Outcome::Imported)
        throw Failed(r.message);
    // The two counts can differ: rows is what the file held as records, stored is what was
    // inserted.
    if (g.json)
        Cli::Event({{"event", "records stored"},
                    {"rows", int(r.records.size())},
                    {"stored", int(r.inserted.size())},
                    {"skipped_long_websites", r.skippedLongWebsites}});
    else
        Cli::WriteOut(T("Cli_imported", "%1 rows read, %2 new records stored")
                          .arg(r.records.size())
                          .arg(r.inserted.size())
                          .toUtf8() +
                      '\n');
    return Cli::Success;
}

int exportLeads(const Global& g, const QStringList& args)
{
    // Format, columns, status and date are checked before the store is opened. Only the default
    // columns wait until after that.
    const Cli::Options o(args, {"format", "columns", "status", "since"}, {});
    if (o.Positional().size() != 1)
        throw Usage(
            T("Cli_export_one_out", "export needs exactly one OUT (a file, or - for standard output)"));
    const QString out = o.Positional().first();
    const bool toStdout = out == QLatin1String("-");
    // A given --format wins over the file name: "--format csv out.json" writes CSV into out.json.
    std::optional<LeadTextExport::Format> format =
        o.Has(QStringLiteral("format")) ? LeadTextExport::FormatOfName(o.Value(QStringLiteral("format")))
                                        : LeadTextExport::FormatOfPath(out);
    // The message depends on whether a bad name was given or the path did not tell the format.
    if (!format)
        throw Usage(
            o.Has(QStringLiteral("format"))
                ? T("Cli_bad_format", "--format must be xlsx, csv or json, not \"%1\"")
                      .arg(o.Value(QStringLiteral("format")))
                : T("Cli_export_no_format", "export needs --format, or OUT ending in .xlsx, .csv or .json"));
    if (toStdout && *format == LeadTextExport::Format::Xlsx)
        throw Usage(T("Cli_xlsx_stdout", "xlsx cannot be written to standard output; name a file"));

    QList<LeadTextExport::Column> columns;
    if (o.Has(QStringLiteral("columns"))) {
        QStringList names;
        // Blank entries are skipped, so "Company, ,Email" names two columns.
        for (const QString& n : o.Value(QStringLiteral("columns")).split(QLatin1Char(',')))
            if (!n.trimmed().isEmpty())
                names.append(n.trimmed());
        QStringList unknown;
        // Names that are not columns come back in unknown. One of them is enough to refuse the
        // command, which keeps a typing error from silently dropping a column.
        columns = LeadTextExport::ColumnsInOrder(names, &unknown);
        if (!unknown.isEmpty()) {
            QStringList known;
            for (const auto& c : ExcelExporter::ColumnTable())
                known.append(c.name);
            throw Usage(T("Cli_unknown_columns", "unknown column %1; the columns are %2")
                            .arg(unknown.join(QStringLiteral(", ")), known.join(QLatin1Char(','))));
        }
        if (columns.isEmpty())
            throw Usage(ExcelExporter::NoColumnChosenMessage);
    }
    const std::optional<LeadStatus> status = leadStatusOption(o);
    // Empty means no lower limit on the creation date.
    std::optional<QDateTime> since;
    if (o.Has(QStringLiteral("since"))) {
        const QString text = o.Value(QStringLiteral("since"));
        QDateTime t = QDateTime::fromString(text, Qt::ISODate);
        // A bare date stands for the start of that day: 2024-05-01 keeps records from 00:00 local
        // time on. For text that is no date, startOfDay is invalid as well, so the check below
        // catches both failures.
        if (!t.isValid())
            t = QDate::fromString(text, Qt::ISODate).startOfDay();
        if (!t.isValid())
            throw Usage(T("Cli_bad_date", "--since needs a date as yyyy-MM-dd, not \"%1\"").arg(text));
        since = t;
    }

    openStore();
    // Without --columns the saved choice decides. An empty result has two causes with separate
    // messages: nothing is chosen, or no chosen name is a known column.
    if (!o.Has(QStringLiteral("columns"))) {
        const QStringList chosen = ExcelExporter::GetVisibleColumns();
        columns = ExcelExporter::SelectColumns(chosen);
        if (columns.isEmpty())
            throw Failed(chosen.isEmpty() ? ExcelExporter::NoColumnChosenMessage
                                          : ExcelExporter::NoKnownColumnMessage);
    }
    // Only since and status narrow the search; the other filters are left open.
    const StoreRead<LeadList> read = LeadStore::SearchLeads(since, std::nullopt, {}, {}, {}, {}, {}, status);
    if (!read.ok())
        throw Failed(T("Cli_store_failed", "the database cannot be opened: %1").arg(read.error()));
    QString error;
    // Standard output carries the data alone: this branch returns before the summary, with --json
    // as well, so the output can be piped into another program.
    if (toStdout) {
        QFile file;
        if (!file.open(Cli::Out(), QIODevice::WriteOnly))
            throw Failed(file.errorString());
        // Xlsx was refused above, so whatever is not CSV here is JSON.
        const bool ok = *format == LeadTextExport::Format::Csv
                            ? LeadTextExport::WriteCsv(read.rows, columns, file, &error)
                            : LeadTextExport::WriteJson(read.rows, columns, file, &error);
        // Closing flushes QFile's buffer. A QFile opened on an existing stream leaves that stream
        // open, so Cli::Out() stays usable.
        file.close();
        if (!ok)
            throw Failed(error);
        return Cli::Success;
    }
    if (!LeadTextExport::WriteFile(read.rows, columns, *format, out, &error))
        throw Failed(T("Cli_export_failed", "the export to %1 failed: %2").arg(out, error));
    if (g.json)
        Cli::Event({{"event", "records exported"}, {"count", int(read.rows.size())}, {"file", out}});
    else
        Cli::WriteOut(T("Cli_exported", "%1 records written to %2").arg(read.rows.size()).arg(out).toUtf8() +
                      '\n');
    return Cli::Success;
}

int parse(const QStringList& args)
{
    // Works on the files alone: it takes no lock and opens no store, so it can run during a search
    // or mining run.
    const Cli::Options o(args, {}, {});
    if (o.Positional().isEmpty())
        throw Usage(T("Cli_parse_no_file", "parse needs at least one FILE"));
    QList<LeadTextExport::Column> columns;
    // Takes the full column table and not the choice in the settings, so the output does not vary
    // with the user's configuration.
    for (const auto& c : ExcelExporter::ColumnTable())
        columns.append(c);
    // The files are handled one by one. If the third cannot be read, the arrays of the first two
    // are already printed when the error is thrown.
    for (const QString& path : o.Positional()) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw Failed(T("Cli_cannot_read", "%1 cannot be read: %2").arg(path, f.errorString()));
        const LeadList records = MapResultParser::Instance().ProcessData(f.readAll());
        // The array is built in memory first and then written through WriteOut in one piece.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QString error;
        LeadTextExport::WriteJson(records, columns, buffer, &error);
        Cli::WriteOut(buffer.data());
    }
    return Cli::Success;
}

// A field may be empty or hold the Lead::NoValue text; both count as having nothing.
bool present(const QString& v)
{
    return !v.isEmpty() && v != QLatin1String(Lead::NoValue);
}

// Reads all records and tasks and counts them in one pass each. It changes nothing and so takes no
// lock.
int stats(const Global& g, const QStringList& args)
{
    const Cli::Options o(args, {}, {});
    if (!o.Positional().isEmpty())
        throw Usage(T("Cli_extra_argument", "unexpected argument \"%1\"").arg(o.Positional().first()));
    openStore();
    const StoreRead<LeadList> leads = LeadStore::SearchLeads();
    const StoreRead<KeywordTaskList> tasks = LeadStore::SearchKeywordTasks();
    // The first failing read supplies the reason: the records' error if they failed, otherwise the
    // tasks'.
    if (!leads.ok() || !tasks.ok())
        throw Failed(T("Cli_store_failed", "the database cannot be opened: %1")
                         .arg(leads.ok() ? tasks.error() : leads.error()));
    // Starting from zeros makes these four keys appear even when no record has the status.
    // "unknown" is added only if such a record turns up.
    QJsonObject byStatus{{"pending", 0}, {"done", 0}, {"deep", 0}, {"failed", 0}};
    int email = 0;
    int phone = 0;
    int social = 0;
    for (const LeadPtr& m : leads.rows) {
        const QString s = leadStatusName(m->status());
        byStatus[s] = byStatus[s].toInt() + 1;
        // Each test adds 0 or 1 per record, so a record with two phone numbers or three social
        // links still counts once.
        email += present(m->Email());
        phone += present(m->Phone()) || present(m->Phone2());
        social += present(m->Facebook()) || present(m->Linkedin()) || present(m->Twitter()) ||
                  present(m->Instagram()) || present(m->Tiktok());
    }
    QJsonObject taskStatus{{"pending", 0}, {"done", 0}, {"failed", 0}};
    for (const KeywordTaskPtr& t : tasks.rows) {
        const QString s = taskStatusName(t->status());
        taskStatus[s] = taskStatus[s].toInt() + 1;
    }
    const int n = int(leads.rows.size());
    // An empty store gives 0.0 instead of a division by zero. 3 of 8 gives 0.375 in the JSON event
    // and 37.5% in the text.
    auto rate = [n](int k) { return n ? double(k) / n : 0.0; };
    if (g.json) {
        Cli::Event({{"event", "stats"},
                    {"records", n},
                    {"records_by_status", byStatus},
                    {"tasks", int(tasks.rows.size())},
                    {"tasks_by_status", taskStatus},
                    {"with_email", email},
                    {"with_phone", phone},
                    {"with_social", social},
                    {"email_rate", rate(email)},
                    {"phone_rate", rate(phone)},
                    {"social_rate", rate(social)}});
        return Cli::Success;
    }
    auto counts = [](const QJsonObject& table) {
        QStringList parts;
        // QJsonObject keeps its keys sorted, so the text reads deep, done, failed, pending
        // whatever order the table was written in.
        for (auto it = table.begin(); it != table.end(); ++it)
            parts.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value().toInt()));
        return parts.join(QStringLiteral(", "));
    };
    auto percent = [&](int k) { return QString::number(rate(k) * 100, 'f', 1) + QLatin1Char('%'); };
    // The first call fills markers %1 to %9 together, so a "%" sign inside an inserted percentage
    // is not taken for a marker. %10 is the one left for the second call.
    const QString text =
        T("Cli_stats",
          "records: %1 (%2)\ntasks: %3 (%4)\nwith e-mail: %5 (%6)\nwith phone: %7 (%8)\nwith social "
          "link: %9 (%10)")
            .arg(QString::number(n), counts(byStatus), QString::number(tasks.rows.size()), counts(taskStatus),
                 QString::number(email), percent(email), QString::number(phone), percent(phone),
                 QString::number(social))
            .arg(percent(social));
    Cli::WriteOut(text.toUtf8() + '\n');
    return Cli::Success;
}

// --- mine -----------------------------------------------------------------------------------

// The passes report their progress as "done/total".
void showDoneOfTotal(Cli::Progress& progress, const QString& doneOfTotal, const QString& text)
{
    // "12/40" gives 12 and 40. If a part is missing, value() returns an empty string, which reads
    // as 0.
    const QStringList parts = doneOfTotal.split(QLatin1Char('/'));
    progress.Show(parts.value(0).toInt(), parts.value(1).toInt(), text);
}

int mine(const Global& g, const QStringList& args)
{
    // Mines in this process and blocks in the event loop until the run ends. The steps are: apply
    // the options, lock and open the store, wire the miner's signals, start, wait, then count and
    // report.
    const Cli::Options o(args, {"workers", "mode"}, {});
    if (!o.Positional().isEmpty())
        throw Usage(T("Cli_extra_argument", "unexpected argument \"%1\"").arg(o.Positional().first()));
    if (o.Has(QStringLiteral("workers"))) {
        // Number limits the value to 1 to 1000000; the settings then apply their own range, which
        // may be narrower.
        const int n = o.Number(QStringLiteral("workers"), 0, 1, 1000000);
        if (!Settings::accepts(SettingKey::WorkerCount, n))
            throw Usage(T("Cli_bad_workers", "--workers %1 is outside the range the settings allow").arg(n));
        Settings::setWorkerCount(n); // this run only; the settings file keeps its value
    }
    if (o.Has(QStringLiteral("mode"))) {
        const QString mode = o.Value(QStringLiteral("mode")).toLower();
        if (mode != QLatin1String("smart") && mode != QLatin1String("speed"))
            throw Usage(T("Cli_bad_mode", "--mode must be smart or speed, not \"%1\"").arg(mode));
        // "speed" switches smart mode off for this run, and with it the browser pass that is set
        // up further down.
        Settings::setSmartMode(mode == QLatin1String("smart"));
    }
    DataFolderLock lock;
    takeLock(lock);
    openStore();
    // On a shared server the run takes its merchants in small claimed batches, so that machines
    // mining at once never fetch the same site (ClaimedMining); the local store's run works from
    // every record, shown as in the window.
    const auto team = std::dynamic_pointer_cast<PgLeadStore>(LeadStore::Backend());
    // Website by record id, for the events. It is filled for the local store only; with a shared
    // store the claimed rounds answer instead.
    QHash<int, QString> websites;
    if (!team) {
        const StoreRead<LeadList> read = LeadStore::SearchLeads();
        if (!read.ok())
            throw Failed(T("Cli_store_failed", "the database cannot be opened: %1").arg(read.error()));
        // These are the records the local run works on, and the ones whose statuses are counted at
        // the end.
        ShownLeads::Load(read.rows);
        for (const LeadPtr& m : read.rows)
            websites.insert(m->Id(), m->Website());
    }

    Cli::InstallStopHandlers();
    // Built once, after the settings were read, as the window does.
    EmailFilter::Init();
    WebsiteMiner miner;
    // With --json there is no progress display, only events.
    Cli::Progress progress(!g.json);
    // A record settled by the browser pass was stored by the HTTP pass first: counted once.
    std::mutex minedMutex;
    QSet<int> mined;
    // Called from the passes' own threads, hence the lock. The set makes a second report of the
    // same id harmless to the count.
    auto countMined = [&](int id) {
        std::lock_guard guard(minedMutex);
        mined.insert(id);
    };
    std::shared_ptr<ClaimedMining> rounds;
    // rounds is captured by reference and is still null here. It is set before the run starts, so
    // the handlers see the final value when they call this.
    const auto websiteOf = [&](int id) { return rounds ? rounds->WebsiteOf(id) : websites.value(id); };
    // The last status of each record the run settled, for the counts at the end.
    QHash<int, LeadStatus> settled;
    const auto noteSettled = [&](const MinedBatch& batch) {
        // insert replaces an earlier entry, so the last report wins: a record left as DeepAnalysis
        // by the HTTP pass and then finished by the browser pass ends as Done.
        for (const MinedContacts& m : batch)
            settled.insert(m.id, m.status);
    };
    // Without a direct connection the handler runs in the thread of miner, which is this one, so
    // settled needs no lock.
    QObject::connect(&miner, &WebsiteMiner::recordsMined, &miner, noteSettled);
    bool cancelled = false;
    QString error;
    // Delivered in this thread as well, so progress is touched by one thread only.
    QObject::connect(&miner, &WebsiteMiner::progressTextChanged, &miner, [&](const QString& text) {
        showDoneOfTotal(progress, text, T("Cli_mine_progress", "mining websites %1").arg(text));
    });
    // On the miner's threads, after the record was stored.
    QObject::connect(
        &miner, &WebsiteMiner::recordStored, &miner,
        [&](int id) {
            // Runs in the emitting thread, before the signal call returns, so each stored record
            // is counted even if this thread's event loop is busy.
            countMined(id);
            if (g.json)
                Cli::Event({{"event", "site mined"}, {"id", id}, {"website", websiteOf(id)}});
        },
        Qt::DirectConnection);
#ifdef TREVASKO_CLI_SEARCH
    // Smart mode follows the HTTP pass with the browser pass over what it could not settle.
    std::unique_ptr<CliSearch::BrowserPass> browsers;
    if (Settings::smartMode()) {
        browsers = std::make_unique<CliSearch::BrowserPass>();
        QString why;
        // A browser pass that cannot be attached ends the command before any website is fetched,
        // instead of quietly mining without it.
        if (!browsers->Attach(miner, &why))
            throw Failed(why);
        QObject::connect(
            browsers->Pass(), &DeepSearchPass::recordStored, &miner,
            [&](int id) {
                // The HTTP pass may have reported this id already. The set still counts it once,
                // but with --json a second event follows, marked "browser".
                countMined(id);
                if (g.json)
                    Cli::Event(
                        {{"event", "site mined"}, {"id", id}, {"website", websiteOf(id)}, {"browser", true}});
            },
            Qt::DirectConnection);
        QObject::connect(browsers->Pass(), &DeepSearchPass::recordsMined, &miner, noteSettled);
        QObject::connect(
            browsers->Pass(), &DeepSearchPass::progressTextChanged, &miner, [&](const QString& text) {
                showDoneOfTotal(progress, text, T("Cli_mine_browser_progress", "browser pass %1").arg(text));
            });
    }
#endif
    // Only notes the outcome and leaves the event loop. The error is thrown later in mine itself,
    // because an exception must not pass through a Qt signal.
    QObject::connect(&miner, &WebsiteMiner::runFinished, &miner, [&](bool wasCancelled, const QString& why) {
        cancelled = wasCancelled;
        error = why;
        QCoreApplication::quit();
    });
    // The stop request is polled from the event loop, so StopMining is called in this thread and
    // not from a signal handler.
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &miner, [&] {
        // Until the run has ended, each tick after a request calls StopMining again, so repeated
        // calls have to be harmless.
        if (Cli::StopRequested() && miner.isRunning())
            miner.StopMining();
    });
    stopPoll.start(100);
    // The second argument is twice the worker count but at least 4: 1 worker gives 4, 10 workers
    // give 20. The rounds have to be set before StartRun.
    if (team) {
        // With a browser pass, the records waiting for it are claimed as well.
        rounds = std::make_shared<ClaimedMining>(team, std::max(2 * Settings::workerCount(), 4),
                                                 Settings::smartMode() && miner.hasBrowserPass());
        miner.setRounds(rounds);
    }
    if (g.json)
        Cli::Event({{"event", "mining started"}});
    // A run that did not start is reported at once; entering the event loop would leave the
    // command waiting for an end that may not come.
    if (!miner.StartRun())
        throw Failed(T("Cli_mine_not_started", "the mining run could not start"));
    QCoreApplication::exec();
    // The direct handlers use locals of this function from other threads, so the miner has to be
    // finished before those locals are read below or go out of scope.
    miner.waitForEnd();
    progress.Done();

    int deep = 0;
    int pending = 0;
    // Adds one to the matching counter; records that are done or failed change neither.
    const auto count = [&](LeadStatus status) {
        deep += status == LeadStatus::DeepAnalysis;
        pending += status == LeadStatus::Pending;
    };
    // A claimed record the run never settled keeps the status it was claimed with, so one that was
    // pending when a stop came is counted as pending.
    if (rounds) {
        // What this machine was handed; the rest of the shared list is other machines' to count.
        for (const MiningTask& t : rounds->Claimed())
            count(settled.value(t.id, t.status));
    } else {
        for (const LeadPtr& m : ShownLeads::Current()->Items())
            count(m->status());
    }
    // The summary comes before the error checks, so what was stored is reported even when the run
    // failed or was stopped.
    if (g.json)
        Cli::Event({{"event", "mining finished"},
                    {"stored", int(mined.size())},
                    {"pending", pending},
                    {"deep", deep},
                    {"stopped", cancelled}});
    else
        Cli::WriteOut(T("Cli_mined", "%1 websites mined, %2 pending, %3 wait for the browser pass")
                          .arg(mined.size())
                          .arg(pending)
                          .arg(deep)
                          .toUtf8() +
                      '\n');
    if (!error.isEmpty())
        throw Failed(error);
    // A stopped run returns Failure, so a script can tell it from a complete one.
    if (cancelled) {
        Cli::Error(T("Cli_stopped", "stopped; the records not mined stay pending for the next run"));
        return Cli::Failure;
    }
    return Cli::Success;
}

int search(const Global& g, const QStringList& args)
{
    // The arguments are checked in builds without the browser layer too, so a usage error is
    // reported the same way in both.
    const Cli::Options o(args, {"max-tasks"}, {});
    if (!o.Positional().isEmpty())
        throw Usage(T("Cli_extra_argument", "unexpected argument \"%1\"").arg(o.Positional().first()));
    // 0 stands for "not given". It cannot be typed, as the allowed range starts at 1.
    const int maxTasks = o.Number(QStringLiteral("max-tasks"), 0, 1, 1000000);
#ifdef TREVASKO_CLI_SEARCH
    DataFolderLock lock;
    takeLock(lock);
    openStore();
    return CliSearch::Run(g.json, maxTasks);
#else
    (void)g;
    (void)maxTasks;
    throw Failed(T("Cli_search_not_built", "this build has no browser layer, so it cannot search"));
#endif
}

// --- moving to a team ------------------------------------------------------------------------
int storeCommand(const Global& g, const QStringList& args)
{
    // The subcommand has to come first; the options are read from what follows it.
    if (args.isEmpty() || args.first() != QLatin1String("copy"))
        throw Usage(T("Cli_store_no_sub", "store needs the subcommand copy"));
    const Cli::Options o(args.mid(1), {"to", "tls"}, {});
    const QString to = o.Value(QStringLiteral("to"));
    if (to.isEmpty())
        throw Usage(T("Cli_store_no_target", "store copy needs --to URL"));
    const QString tls = o.Value(QStringLiteral("tls"), QStringLiteral("prefer"));
    // Uses the rule of the stored setting, so the command line and the settings file accept the
    // same modes.
    if (!Settings::accepts(SettingKey::StoreTlsMode, tls))
        throw Usage(T("Cli_store_tls", "--tls is prefer, require or verify-full, not \"%1\"").arg(tls));
    // Held for the whole copy, so other holders of the lock cannot change the local store while it
    // is read.
    DataFolderLock lock;
    takeLock(lock);
    // openStore is not used here, because it opens the store the settings choose, which may itself
    // be a shared one. This command always reads the local files.
    if (!DatabaseKey::EnsureLoaded())
        throw Failed(T("Cli_key_failed", "the database key %1 cannot be used: %2")
                         .arg(DatabaseKey::KeyFilePath(), DatabaseKey::LastProblem().detail));
    // The local files, whatever store the settings choose.
    LeadBackend& local = *LeadStore::LocalBackend();
    if (const StoreResult r = local.InitializeDatabase(); !r)
        throw Failed(T("Cli_store_failed", "the database cannot be opened: %1").arg(r.error));
    PgLeadStore server({to, tls});
    // The address may hold a password: errors show libpq's reason only, never the address.
    if (const StoreResult r = server.InitializeDatabase(); !r)
        throw Failed(T("Cli_store_server_failed", "the shared store cannot be used: %1").arg(r.error));
    // Records and tasks are both read completely before the first one is written, so a local read
    // error leaves the server without a partial copy.
    const StoreRead<LeadList> leads = local.SearchLeads({}, nullptr);
    if (!leads.ok())
        throw Failed(T("Cli_store_failed", "the database cannot be opened: %1").arg(leads.error()));
    const StoreRead<KeywordTaskList> tasks =
        local.SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, std::nullopt);
    if (!tasks.ok())
        throw Failed(T("Cli_store_failed", "the database cannot be opened: %1").arg(tasks.error()));
    const StoreRead<int> copiedLeads = server.CopyLeads(leads.rows);
    if (!copiedLeads.ok())
        throw Failed(
            T("Cli_store_server_failed", "the shared store cannot be used: %1").arg(copiedLeads.error()));
    // Runs after the records have been copied. If it fails, nothing here takes them back; a
    // repeated copy can then go on from there, as existing entries are not added twice.
    const StoreRead<int> copiedTasks = server.CopyKeywordTasks(tasks.rows);
    if (!copiedTasks.ok())
        throw Failed(
            T("Cli_store_server_failed", "the shared store cannot be used: %1").arg(copiedTasks.error()));
    // "records" and "tasks" are what the local store holds, the "_added" counts what was new to
    // the server. A second copy of unchanged data shows 0 added.
    if (g.json)
        Cli::Event({{"event", "store copied"},
                    {"records", int(leads.rows.size())},
                    {"records_added", copiedLeads.rows},
                    {"tasks", int(tasks.rows.size())},
                    {"tasks_added", copiedTasks.rows}});
    else
        Cli::WriteOut(T("Cli_store_copied", "%1 of %2 records and %3 of %4 keyword tasks added")
                          .arg(copiedLeads.rows)
                          .arg(leads.rows.size())
                          .arg(copiedTasks.rows)
                          .arg(tasks.rows.size())
                          .toUtf8() +
                      '\n');
    return Cli::Success;
}

} // namespace

// Parses the whole line once for the common options, which may stand before or after the command,
// and keeps everything else in order for the command. Returns the exit status; usage errors and
// failures leave as exceptions.
int CliCommands::Run(const QStringList& all)
{
    Global g;
    QStringList rest;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QString& a = all.at(i);
        // Accepts both spellings: "--data-dir /d" takes two arguments and moves i on,
        // "--data-dir=/d" takes one. The separate form takes the next argument whatever it looks
        // like, even if it begins with dashes.
        auto valueOf = [&](const QString& name, QString* value) {
            if (a == name) {
                // mid(2) cuts the leading dashes, because the message text already has them.
                if (i + 1 >= all.size())
                    throw Usage(T("Cli_missing_value", "option --%1 needs a value").arg(name.mid(2)));
                *value = all.at(++i);
                return true;
            }
            if (a.startsWith(name + QLatin1Char('='))) {
                *value = a.mid(name.size() + 1);
                return true;
            }
            return false;
        };
        QString value;
        if (a == QLatin1String("--")) {
            // The marker is passed on with the rest, so the command's own parsing sees it. In
            // "parse -- --json" the second word therefore does not switch JSON output on.
            rest += all.mid(i);
            break;
        } else if (valueOf(QStringLiteral("--data-dir"), &value)) {
            g.dataDir = value;
        } else if (valueOf(QStringLiteral("--connect-to"), &value)) {
            // Checked while the line is read, so a bad entry is refused before the data folder is
            // opened.
            if (!validConnectTo(value))
                throw Usage(T("Cli_bad_connect_to", "--connect-to needs HOST1:PORT1:HOST2:PORT2, not \"%1\"")
                                .arg(value));
            g.connectTo.append(value);
        } else if (a == QLatin1String("--json")) {
            g.json = true;
        } else if (a == QLatin1String("--verbose")) {
            // taken at the start: the diagnostic lines go to standard error
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Only noted here: the command may follow later on the line, and the help text is
            // looked up once the language is loaded.
            g.help = true;
        } else if (a == QLatin1String("--version") || a == QLatin1String("-V")) {
            g.version = true;
        } else {
            // Options this loop does not know are kept as well; the command decides about them.
            rest.append(a);
        }
    }
    // Answered before the data folder is opened, so the version can be printed even where that
    // folder cannot be created.
    if (g.version) {
        Cli::WriteOut(QStringLiteral("trevasko-cli %1\n").arg(AppInfo::version()).toUtf8());
        return Cli::Success;
    }
    // The settings first: every text after this is in the user's language.
    openDataFolder(g);
    // Empty when the line holds nothing but common options.
    const QString command = rest.value(0);
    // Comes before the command is checked, so --help alone works and prints the main help.
    if (g.help) {
        Cli::WriteOut(helpFor(command).toUtf8() + '\n');
        return Cli::Success;
    }
    // Keep this list in step with the branches below. A name listed here without a branch of its
    // own would fall through to the last line and start mining.
    static const QStringList commands = {"tasks",  "search", "import", "mine",
                                         "export", "parse",  "stats",  "store"};
    if (command.isEmpty())
        throw Usage(T("Cli_no_command", "no command given"));
    if (!commands.contains(command))
        throw Usage(T("Cli_unknown_command", "unknown command \"%1\"").arg(command));
    const QStringList args = rest.mid(1);
    if (command == QLatin1String("tasks"))
        return tasks(g, args);
    if (command == QLatin1String("search"))
        return search(g, args);
    if (command == QLatin1String("import"))
        return import(g, args);
    if (command == QLatin1String("export"))
        return exportLeads(g, args);
    if (command == QLatin1String("parse"))
        return parse(args);
    if (command == QLatin1String("stats"))
        return stats(g, args);
    if (command == QLatin1String("store"))
        return storeCommand(g, args);
    // Only "mine" is left at this point, since the list above let no other name through.
    return mine(g, args);
}
