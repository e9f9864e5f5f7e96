/*
 * Holds the settings in memory and describes each by one row of a compile-time table. SettingKey
 * serves as the index into both the table and the array of current values, so a lookup needs no
 * search, and the static_asserts keep rows and enum in step. Values start as the table's defaults
 * on first use, and RestoreDefaults() brings these back. The setters store what they are given, so
 * a caller with outside input asks accepts() first. Nothing here locks, so a write must not
 * overlap reads from other threads, and nothing here touches settings.ini.
 */
#include "Settings.h"

#include <array>
#include <QStringList>

namespace {

using Kind = SettingSpec::Kind;
using WhenMissing = SettingSpec::WhenMissing;

// Read buffer sizes, terminator included.
constexpr int ShortBuffer = 100;
// For rows whose text can grow, such as lists, hosts and connection text: 5000 leaves room for
// 4999 characters, where a ShortBuffer row has 99.
constexpr int ListBuffer = 5000;

// The language tables delivered with the program.
constexpr std::array kStoreKinds{QLatin1String("local"), QLatin1String("postgresql")};
// The spellings are those of PostgreSQL's sslmode. accepts() compares exactly, so "Prefer" is
// refused.
constexpr std::array kTlsModes{QLatin1String("prefer"), QLatin1String("require"),
                               QLatin1String("verify-full")};
// The Language row has "en-US" as its default, so that entry must stay here or the default itself
// would fail accepts().
constexpr std::array kLanguages{QLatin1String("en-US"), QLatin1String("zh-CN")};
// The export columns by their stored names: the sixteen of the default, then those only a
// hand-edited list may name (ExcelExporter::ColumnTable()).
constexpr std::array kColumns{
    QLatin1String("Company"), QLatin1String("Website"), QLatin1String("Phone"), QLatin1String("Address"),
    QLatin1String("Categories"), QLatin1String("Email"), QLatin1String("Phone2"), QLatin1String("Whatsapp"),
    QLatin1String("Facebook"), QLatin1String("Linkedin"), QLatin1String("Twitter"),
    QLatin1String("Instagram"), QLatin1String("TikTok"), QLatin1String("Createdon"),
    QLatin1String("Updatedon"), QLatin1String("Status"), QLatin1String("Longitude"),
    QLatin1String("Latitude"), QLatin1String("GoogleMapsUrl"), QLatin1String("UniqueId"),
    // Place details and the keyword task that found a record.
    QLatin1String("Rating"), QLatin1String("ReviewCount"), QLatin1String("PriceLevel"),
    QLatin1String("MainCategory"), QLatin1String("OpenStatus"), QLatin1String("OpeningHours"),
    QLatin1String("Street"), QLatin1String("City"), QLatin1String("PostalCode"), QLatin1String("State"),
    QLatin1String("CountryCode"), QLatin1String("IntlPhone"), QLatin1String("TimeZone"),
    QLatin1String("PlaceId"), QLatin1String("KgId"), QLatin1String("ReviewsUrl"), QLatin1String("Unclaimed"),
    QLatin1String("SearchKeyword"), QLatin1String("SearchCountry"), QLatin1String("SearchState"),
    QLatin1String("SearchCity")};
// ProxyConfig::FromSettings() takes "none" and empty text as no proxy, "socks5" as SOCKS5 and
// anything else as HTTP. A kind added here needs its own branch there, or it would act as HTTP.
constexpr std::array kProxyKinds{QLatin1String("none"), QLatin1String("http"), QLatin1String("socks5")};
// "reject" is the row's default. Empty text is not among the choices, so accepts() refuses it.
constexpr std::array kConsentAnswers{QLatin1String("reject"), QLatin1String("accept")};
// The columns of the default that start hidden.
constexpr QLatin1String kHiddenOffered(
    "PriceLevel;MainCategory;OpenStatus;OpeningHours;Street;City;PostalCode;State;CountryCode;IntlPhone;"
    "TimeZone;PlaceId;KgId;ReviewsUrl;Unclaimed;SearchKeyword;SearchCountry;SearchState;SearchCity");

// The one place where the stored spellings of settings.ini meet the code names. The readers match
// keys without regard to case: earlier versions read "HTTPtimeout" and wrote "httptimeout".
constexpr std::array kTable{
    SettingEntry{SettingKey::MapTimeout,
                 {SettingSection::General, QLatin1String("gmaptimeout"), QLatin1String("10"), Kind::Number,
                  ShortBuffer, WhenMissing::KeepCurrent, 1, 50}},
    SettingEntry{SettingKey::SearchDelayMin,
                 {SettingSection::General, QLatin1String("delay_min_searchbtn"), QLatin1String("3"),
                  Kind::Number, ShortBuffer, WhenMissing::KeepCurrent, 0, 50}},
    SettingEntry{SettingKey::SearchDelayMax,
                 {SettingSection::General, QLatin1String("delay_max_searchbtn"), QLatin1String("5"),
                  Kind::Number, ShortBuffer, WhenMissing::KeepCurrent, 0, 50}},
    SettingEntry{SettingKey::SecondLevelLinkCount,
                 {SettingSection::General, QLatin1String("linke2count"), QLatin1String("10"), Kind::Number,
                  ShortBuffer, WhenMissing::KeepCurrent, 0, 50}},
    SettingEntry{SettingKey::HttpTimeout,
                 {SettingSection::General, QLatin1String("httptimeout"), QLatin1String("10"), Kind::Number,
                  ShortBuffer, WhenMissing::KeepCurrent, 1, 50}},
    SettingEntry{SettingKey::WorkerCount,
                 {SettingSection::General, QLatin1String("worker_count"), QLatin1String("5"), Kind::Number,
                  ShortBuffer, WhenMissing::KeepCurrent, 1, 10}},
    SettingEntry{SettingKey::Language,
                 {SettingSection::General, QLatin1String("langselectvalue"), QLatin1String("en-US"),
                  Kind::Text, ShortBuffer, WhenMissing::KeepCurrent, INT_MIN, INT_MAX, kLanguages}},
    SettingEntry{SettingKey::ExcludedEmailKeys,
                 {SettingSection::General, QLatin1String("forbidden_email_keys"),
                  QLatin1String("email@example.com;email@domain.com"), Kind::Text, ListBuffer}},
    SettingEntry{
        SettingKey::VisibleColumns,
        {SettingSection::General, QLatin1String("visible_columns"),
         QLatin1String("Company;Website;Phone;Address;Categories;Email;Phone2;Whatsapp;Facebook;Linkedin;"
                       "Twitter;Instagram;TikTok;Createdon;Updatedon;Status;Rating;ReviewCount"),
         Kind::Text, ListBuffer, WhenMissing::UseDefault, INT_MIN, INT_MAX, kColumns, ';'}},
    SettingEntry{SettingKey::SmartMode,
                 {SettingSection::General, QLatin1String("is_smart_mode"), QLatin1String("1"), Kind::Number,
                  ShortBuffer}},
    SettingEntry{
        SettingKey::ClearCacheOnStart,
        {SettingSection::Engine, QLatin1String("delcache"), QLatin1String("0"), Kind::Number, ShortBuffer}},
    SettingEntry{
        SettingKey::MapSiteBase,
        {SettingSection::Endpoints, QLatin1String("map_base"), QLatin1String(""), Kind::Text, ListBuffer}},
    SettingEntry{
        SettingKey::MakerSiteBase,
        {SettingSection::Endpoints, QLatin1String("site_base"), QLatin1String(""), Kind::Text, ListBuffer}},
    SettingEntry{SettingKey::AreaSplit,
                 {SettingSection::General, QLatin1String("area_split"), QLatin1String("1"), Kind::Number,
                  ShortBuffer, WhenMissing::UseDefault, 0, 1}},
    SettingEntry{SettingKey::AreaSplitFullCount,
                 {SettingSection::General, QLatin1String("area_split_full"), QLatin1String("100"),
                  Kind::Number, ShortBuffer, WhenMissing::UseDefault, 10, 1000}},
    SettingEntry{SettingKey::AreaSplitCityKm,
                 {SettingSection::General, QLatin1String("area_split_city_km"), QLatin1String("10"),
                  Kind::Number, ShortBuffer, WhenMissing::UseDefault, 1, 200}},
    SettingEntry{SettingKey::AreaSplitMinCellM,
                 {SettingSection::General, QLatin1String("area_split_min_cell_m"), QLatin1String("500"),
                  Kind::Number, ShortBuffer, WhenMissing::UseDefault, 50, 50000}},
    SettingEntry{SettingKey::AreaSplitMaxDepth,
                 {SettingSection::General, QLatin1String("area_split_max_depth"), QLatin1String("6"),
                  Kind::Number, ShortBuffer, WhenMissing::UseDefault, 1, 12}},
    SettingEntry{SettingKey::MapBrowsers,
                 {SettingSection::General, QLatin1String("map_browsers"), QLatin1String("1"), Kind::Number,
                  ShortBuffer, WhenMissing::UseDefault, 1, 4}},
    SettingEntry{SettingKey::StoreKind,
                 {SettingSection::General, QLatin1String("store_kind"), QLatin1String("local"), Kind::Text,
                  ShortBuffer, WhenMissing::UseDefault, INT_MIN, INT_MAX, kStoreKinds}},
    SettingEntry{SettingKey::StoreConnection,
                 {SettingSection::General, QLatin1String("store_connection"), QLatin1String(""), Kind::Text,
                  ListBuffer, WhenMissing::UseDefault}},
    SettingEntry{SettingKey::StoreTlsMode,
                 {SettingSection::General, QLatin1String("store_tls"), QLatin1String("prefer"), Kind::Text,
                  ShortBuffer, WhenMissing::UseDefault, INT_MIN, INT_MAX, kTlsModes}},
    SettingEntry{SettingKey::StoreLeaseSeconds,
                 {SettingSection::General, QLatin1String("store_lease_seconds"), QLatin1String("120"),
                  Kind::Number, ShortBuffer, WhenMissing::UseDefault, 2, 3600}},
    SettingEntry{SettingKey::ProxyKind,
                 {SettingSection::General, QLatin1String("proxy_type"), QLatin1String("none"), Kind::Text,
                  ShortBuffer, WhenMissing::UseDefault, INT_MIN, INT_MAX, kProxyKinds}},
    SettingEntry{SettingKey::ProxyHost,
                 {SettingSection::General, QLatin1String("proxy_host"), QLatin1String(""), Kind::Text,
                  ListBuffer, WhenMissing::UseDefault}},
    SettingEntry{SettingKey::ProxyPort,
                 {SettingSection::General, QLatin1String("proxy_port"), QLatin1String("8080"), Kind::Number,
                  ShortBuffer, WhenMissing::UseDefault, 1, 65535}},
    SettingEntry{SettingKey::ProxyUser,
                 {SettingSection::General, QLatin1String("proxy_user"), QLatin1String(""), Kind::Text,
                  ListBuffer, WhenMissing::UseDefault}},
    SettingEntry{SettingKey::ProxyForMap,
                 {SettingSection::General, QLatin1String("proxy_for_map"), QLatin1String("1"), Kind::Number,
                  ShortBuffer, WhenMissing::UseDefault, 0, 1}},
    SettingEntry{SettingKey::ProxyForMining,
                 {SettingSection::General, QLatin1String("proxy_for_mining"), QLatin1String("1"),
                  Kind::Number, ShortBuffer, WhenMissing::UseDefault, 0, 1}},
    SettingEntry{SettingKey::ProxyList,
                 {SettingSection::General, QLatin1String("proxy_list"), QLatin1String(""), Kind::Text,
                  ListBuffer, WhenMissing::UseDefault}},
    SettingEntry{SettingKey::ConsentAnswer,
                 {SettingSection::General, QLatin1String("consent_answer"), QLatin1String("reject"),
                  Kind::Text, ShortBuffer, WhenMissing::UseDefault, INT_MIN, INT_MAX, kConsentAnswers}},
    SettingEntry{SettingKey::BlockExtraDelay,
                 {SettingSection::General, QLatin1String("block_extra_delay"), QLatin1String("60"),
                  Kind::Number, ShortBuffer, WhenMissing::UseDefault, 0, 3600}},
};

// Evaluated at compile time: row i must carry the key whose enum value is i. Lookups rely on it,
// since two swapped rows would give each key the other's stored name, range and default.
constexpr bool tableInKeyOrder()
{
    for (std::size_t i = 0; i < kTable.size(); ++i)
        if (static_cast<std::size_t>(kTable[i].key) != i)
            return false;
    return true;
}
// A key inserted in the middle of the enum shifts the later ones, so the build stops until its row
// stands at the same place.
static_assert(tableInKeyOrder(), "one table row per SettingKey, in the enum's order");
// The order check looks only at rows that exist and would pass with the last ones missing.
// Counting up to the last key covers that, so a key appended after BlockExtraDelay must take its
// place here.
static_assert(kTable.size() == static_cast<std::size_t>(SettingKey::BlockExtraDelay) + 1);

// Both forms of one setting. A Number row keeps its digits in text too; a Text row starts with
// number at 0.
struct Value
{
    int number = 0;
    QString text;
};

// Slot i belongs to row i of kTable. The array takes its size from the table, so a new row gets
// its slot without a change here.
struct Values
{
    std::array<Value, kTable.size()> items;

    // Filling the slots at construction means a setting read before anything was loaded already
    // has its default.
    Values() { reset(); }
    void reset()
    {
        for (std::size_t i = 0; i < kTable.size(); ++i) {
            const SettingSpec& s = kTable[i].spec;
            items[i].text = QString(s.defaultValue);
            // toInt() gives 0 for text that is not a whole number, so the default of a Number row
            // must be plain digits: "10" for gmaptimeout becomes 10.
            items[i].number = s.kind == Kind::Number ? items[i].text.toInt() : 0;
        }
    }
};

Values& values()
{
    // Built on the first call, so it does not matter which source file asks first during program
    // start. C++ makes this construction thread-safe, but not the reads and writes that follow.
    static Values held;
    return held;
}

// There is no range check: the static_asserts vouch for the enum's own values, so a key must be a
// real enumerator and not a number cast to one.
std::size_t index(SettingKey key)
{
    return static_cast<std::size_t>(key);
}

} // namespace

// A view of the static table, not a copy. It stays valid for the whole run, and walking it meets
// the settings in enum order.
std::span<const SettingEntry> Settings::table()
{
    return kTable;
}

// The reference points into the constant table, so callers may keep it; changing or resetting a
// value does not affect it.
const SettingSpec& Settings::spec(SettingKey key)
{
    return kTable[index(key)].spec;
}

// Gives the number kept beside the text, with no parsing. It is meant for Number rows, as a Text
// row has 0 here after a reset.
int Settings::number(SettingKey key)
{
    return values().items[index(key)].number;
}

// Works for both kinds: a Number row gives its digits, such as "8080" for ProxyPort by default.
QString Settings::text(SettingKey key)
{
    return values().items[index(key)].text;
}

// Writes both forms so that number() and text() agree: 7 is held as 7 and as "7". The row's range
// is not looked at here; that is the work of accepts().
void Settings::setNumber(SettingKey key, int value)
{
    Value& v = values().items[index(key)];
    v.number = value;
    v.text = QString::number(value);
}

// Changes the text alone. A Number row must go through setNumber(), or number() would go on giving
// the earlier value.
void Settings::setText(SettingKey key, const QString& value)
{
    values().items[index(key)].text = value;
}

bool Settings::accepts(SettingKey key, int value)
{
    const SettingSpec& s = spec(key);
    // Both bounds are included: WorkerCount takes 1 to 10 and refuses 0 and 11. A Text row refuses
    // any number.
    return s.kind == Kind::Number && value >= s.minimum && value <= s.maximum;
}

// The row decides between three cases: without choices any text passes; with choices but no
// separator the whole text must be one of them; with a separator each part must be.
bool Settings::accepts(SettingKey key, const QString& value)
{
    const SettingSpec& s = spec(key);
    // Digits are refused as well for a Number row; convert them and ask the int overload.
    if (s.kind != Kind::Text)
        return false;
    // Free text such as ProxyHost, empty text included. Its form is checked where it is used, as
    // ProxyEndpoint::Parse() does for the host.
    if (s.choices.empty())
        return true;
    const auto known = [&s](const QString& t) {
        for (const QLatin1String& c : s.choices)
            if (t == c)
                return true;
        return false;
    };
    // Nothing is trimmed for a single choice, so "local" passes for StoreKind while " local" and
    // empty text do not.
    if (!s.listSeparator)
        return known(value);
    // Empty parts and blanks around a name are forgiven: "Company; Phone;" passes and so does an
    // empty list. "Company;phone" fails on its second part, and one unknown name refuses the whole
    // list.
    for (const QString& part : value.split(QLatin1Char(s.listSeparator), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty() && !known(part.trimmed()))
            return false;
    return true;
}

// Changes made since the start are lost for all rows, but only in this store: the settings that
// MyGlobal holds as its own members keep their values.
void Settings::RestoreDefaults()
{
    values().reset();
}

QString Settings::offeredColumns()
{
    // Joined with ';', the separator on which accepts() splits VisibleColumns. The hidden part
    // leaves out Longitude, Latitude, GoogleMapsUrl and UniqueId, which accepts() still lets a
    // list name.
    return allColumns() + QLatin1Char(';') + kHiddenOffered;
}
