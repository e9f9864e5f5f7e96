#pragma once

#include <climits>
#include <QLatin1String>
#include <QString>
#include <span>

// Every entry of settings.ini the program reads or writes. The stored section and key spellings
// live only in the table of Settings.cpp, next to these names.
enum class SettingKey
{
    MapTimeout,     // seconds the map page may take to show its search button
    SearchDelayMin, // bounds, in seconds, of the random wait after a search and between keywords
    SearchDelayMax,
    SecondLevelLinkCount, // pages of a site's own links mined after its home page
    HttpTimeout,          // seconds for one web page
    WorkerCount,          // sites mined at once
    Language,             // language file name, "en-US" or "zh-CN"
    ExcludedEmailKeys,    // ';'-separated parts; an e-mail containing one is dropped
    VisibleColumns,       // ';'-separated column names shown and exported
    SmartMode,            // 1: deep analysis of sites without an e-mail; 0: speed mode
    ClearCacheOnStart,    // 1: wipe the browser cache at the next start
    MapSiteBase,          // replaces the built-in map site address (tests, local mirrors)
    MakerSiteBase,        // replaces the built-in maker site root
    AreaSplit,            // 1: a search whose list came back full is searched again in map cells
    AreaSplitFullCount,   // places that make a list full
    AreaSplitCityKm,      // side of the square searched around a city's centre
    AreaSplitMinCellM,    // a cell is not cut below this side, in metres
    AreaSplitMaxDepth,    // nor more often than this
    MapBrowsers,          // map browsers searching side by side, 1..4
    StoreKind,            // "local": the encrypted files of the data folder; "postgresql": a shared server
    StoreConnection,      // libpq connection string or postgresql:// URI, never with a password
    StoreTlsMode,         // prefer, require or verify-full
    StoreLeaseSeconds,    // how long a machine's claim on a task or batch lasts unless renewed
    ProxyKind,            // "none", "http" or "socks5"
    ProxyHost,
    ProxyPort,
    ProxyUser,       // the password is kept by SecretStore, never here
    ProxyForMap,     // 1: the map browser goes through the proxy
    ProxyForMining,  // 1: the website fetcher and browsers go through the proxy
    ProxyList,       // ';'-separated further proxies ("[http|socks5://]host:port"), used in turn
    ConsentAnswer,   // "reject" or "accept": the answer given on the map site's consent page
    BlockExtraDelay, // seconds added to the wait between keyword tasks after the map site blocked
};

// The sections of settings.ini.
namespace SettingSection {
inline constexpr QLatin1String General("FormSetting");
inline constexpr QLatin1String Engine("systemcef");
inline constexpr QLatin1String Endpoints("endpoints");
} // namespace SettingSection

struct SettingSpec
{
    enum class Kind
    {
        Number,
        Text
    };
    // What a read does when the file has no such key.
    enum class WhenMissing
    {
        KeepCurrent,
        UseDefault
    };
    QLatin1String section;
    QLatin1String name;
    QLatin1String defaultValue;
    Kind kind;
    int readBuffer; // characters, terminator included: a longer stored value is cut to readBuffer - 1
    WhenMissing whenMissing = WhenMissing::KeepCurrent;
    // The numbers a Number may hold, as the settings window allows them.
    int minimum = INT_MIN;
    int maximum = INT_MAX;
    // When not empty, the only texts a Text may hold; with listSeparator, each part of the list.
    std::span<const QLatin1String> choices = {};
    char listSeparator = 0;
};

struct SettingEntry
{
    SettingKey key;
    SettingSpec spec;
};

// The current settings of the process: one set of values, starting at the table's defaults and
// filled from settings.ini by SettingsLoader. Written only on the UI thread while no run is going
// on; workers only read. [endpoints] entries are not held here: they change MapSite and AppInfo.
class Settings
{
public:
    static std::span<const SettingEntry> table();
    static const SettingSpec& spec(SettingKey key);
    static QString name(SettingKey key) { return QString(spec(key).name); }

    static int number(SettingKey key);
    static QString text(SettingKey key);
    static void setNumber(SettingKey key, int value);
    static void setText(SettingKey key, const QString& value);
    // Every value back to the table's default.
    static void RestoreDefaults();

    // Whether a value may be held: a Number within its range, a Text one of its choices (for a
    // list, every non-empty part). Anything else stored falls back to the default when read.
    static bool accepts(SettingKey key, int value);
    static bool accepts(SettingKey key, const QString& value);

    static int mapTimeoutSeconds() { return number(SettingKey::MapTimeout); }
    static void setMapTimeoutSeconds(int seconds) { setNumber(SettingKey::MapTimeout, seconds); }
    static int searchDelayMinSeconds() { return number(SettingKey::SearchDelayMin); }
    static void setSearchDelayMinSeconds(int seconds) { setNumber(SettingKey::SearchDelayMin, seconds); }
    static int searchDelayMaxSeconds() { return number(SettingKey::SearchDelayMax); }
    static void setSearchDelayMaxSeconds(int seconds) { setNumber(SettingKey::SearchDelayMax, seconds); }
    static int secondLevelLinkCount() { return number(SettingKey::SecondLevelLinkCount); }
    static void setSecondLevelLinkCount(int count) { setNumber(SettingKey::SecondLevelLinkCount, count); }
    static int httpTimeoutSeconds() { return number(SettingKey::HttpTimeout); }
    static void setHttpTimeoutSeconds(int seconds) { setNumber(SettingKey::HttpTimeout, seconds); }
    static int workerCount() { return number(SettingKey::WorkerCount); }
    static void setWorkerCount(int count) { setNumber(SettingKey::WorkerCount, count); }
    // Only a stored 1 is smart mode; any other number reads as speed mode, as the dialog shows it.
    static bool smartMode() { return number(SettingKey::SmartMode) == 1; }
    static void setSmartMode(bool on) { setNumber(SettingKey::SmartMode, on ? 1 : 0); }
    static int clearCacheOnStart() { return number(SettingKey::ClearCacheOnStart); }
    static void setClearCacheOnStart(int flag) { setNumber(SettingKey::ClearCacheOnStart, flag); }

    static bool areaSplit() { return number(SettingKey::AreaSplit) == 1; }
    static void setAreaSplit(bool on) { setNumber(SettingKey::AreaSplit, on ? 1 : 0); }
    static int areaSplitFullCount() { return number(SettingKey::AreaSplitFullCount); }
    static int areaSplitCityKm() { return number(SettingKey::AreaSplitCityKm); }
    static int areaSplitMinCellMetres() { return number(SettingKey::AreaSplitMinCellM); }
    static int areaSplitMaxDepth() { return number(SettingKey::AreaSplitMaxDepth); }
    static int mapBrowsers() { return number(SettingKey::MapBrowsers); }

    static QString language() { return text(SettingKey::Language); }
    static void setLanguage(const QString& culture) { setText(SettingKey::Language, culture); }
    static QString excludedEmailKeys() { return text(SettingKey::ExcludedEmailKeys); }
    static void setExcludedEmailKeys(const QString& keys) { setText(SettingKey::ExcludedEmailKeys, keys); }
    static QString visibleColumns() { return text(SettingKey::VisibleColumns); }
    static void setVisibleColumns(const QString& columns) { setText(SettingKey::VisibleColumns, columns); }
    // The columns shown and exported when nothing is stored; the default of VisibleColumns.
    static QString allColumns() { return QString(spec(SettingKey::VisibleColumns).defaultValue); }
    // Every column the settings window offers, in its order: the default ones, then the place
    // details and search columns that start hidden.
    static QString offeredColumns();

    static bool sharedStore() { return text(SettingKey::StoreKind) == QLatin1String("postgresql"); }
    static QString storeConnection() { return text(SettingKey::StoreConnection); }
    static QString storeTlsMode() { return text(SettingKey::StoreTlsMode); }
    static int storeLeaseSeconds() { return number(SettingKey::StoreLeaseSeconds); }
};
