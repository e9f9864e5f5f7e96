/*
 * Fills the process-wide Settings from an ini file, checking each stored value before it is held.
 * Load walks the table for the General section and hands each entry to Read, which gets the text
 * from ConfigManager and either stores it or lets fallBack put the default in its place. Only when
 * all these entries are in can the two search delays be compared. ApplyEndpoints runs last and
 * passes its addresses to MapSite and AppInfo, not to Settings. The clear-cache flag has its own
 * read and write methods, which use the same table.
 */
#include "SettingsLoader.h"

#include "AppInfo.h"
#include "common/Diag.h"
#include "ConfigManager.h"
#include "MapSite.h"

#include <limits>
#include <QUrl>

namespace {

// Space and the range from tab to carriage return count as blanks; a no-break space does not, so a
// number padded with one is refused.
bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// An absolute http(s) address with a host, without its trailing slashes; empty when it is not one.
QString baseAddress(const QString& text)
{
    QString t = text.trimmed();
    // A loop, because several slashes may stand at the end; text made only of slashes becomes
    // empty here and is refused below as an invalid URL.
    while (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    const QUrl url(t, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A port and a path may stay, but a query, a fragment or a user name refuses the whole
    // address. The caller sees an empty string and keeps the address in use.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return {};
    return t;
}

} // namespace

// Returns false for empty text, a lone sign, any character that is not a digit and any value
// outside int; *out is written only on success.
bool SettingsLoader::ParseInt(const QString& text, int* out)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isSpace(text.at(b)))
        ++b;
    while (e > b && isSpace(text.at(e - 1)))
        --e;
    bool negative = false;
    if (b < e && (text.at(b) == QLatin1Char('+') || text.at(b) == QLatin1Char('-'))) {
        negative = text.at(b) == QLatin1Char('-');
        ++b;
    }
    if (b == e)
        return false;
    qint64 magnitude = 0;
    // The negative limit is one larger than the positive one, so "-2147483648" is read while
    // "2147483648" is refused. The minimum is widened to 64 bits before it is negated, because its
    // negation does not fit an int.
    const qint64 limit = negative ? -static_cast<qint64>(std::numeric_limits<int>::min())
                                  : static_cast<qint64>(std::numeric_limits<int>::max());
    for (qsizetype i = b; i < e; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        magnitude = magnitude * 10 + (c - u'0');
        // Checked after each digit, so the magnitude stays far inside 64 bits however many digits
        // the text has.
        if (magnitude > limit)
            return false;
    }
    *out = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

void SettingsLoader::Read(SettingKey key, const QString& iniPath)
{
    const SettingSpec& spec = Settings::spec(key);
    if (spec.kind == SettingSpec::Kind::Number) {
        // Numbers pass the current value as the fallback whatever whenMissing says; only texts
        // look at that field.
        const QString text = ConfigManager::ReadConfig(
            spec.section, spec.name, QString::number(Settings::number(key)), spec.readBuffer, iniPath);
        int parsed = 0;
        if (ParseInt(text, &parsed) && Settings::accepts(key, parsed))
            Settings::setNumber(key, parsed);
        else
            fallBack(key, text);
        return;
    }
    const QString fallback = spec.whenMissing == SettingSpec::WhenMissing::UseDefault
                                 ? QString(spec.defaultValue)
                                 : Settings::text(key);
    const QString text =
        ConfigManager::ReadConfig(spec.section, spec.name, fallback, spec.readBuffer, iniPath);
    if (Settings::accepts(key, text))
        Settings::setText(key, text);
    else
        fallBack(key, text);
}

void SettingsLoader::fallBack(SettingKey key, const QString& stored)
{
    const SettingSpec& spec = Settings::spec(key);
    constexpr qsizetype Shown = 60; // a damaged list can be thousands of characters long
    const QString shown = stored.size() > Shown ? stored.left(Shown) + QStringLiteral("...") : stored;
    // One arg() call with all four strings replaces the markers in a single pass, so a "%4" inside
    // the damaged value is printed as it stands.
    Diag::Line(QStringLiteral("Settings: %1/%2=\"%3\" is not valid, the default \"%4\" is used")
                   .arg(spec.section, spec.name, shown, spec.defaultValue));
    if (spec.kind == SettingSpec::Kind::Number)
        Settings::setNumber(key, QString(spec.defaultValue).toInt());
    else
        Settings::setText(key, QString(spec.defaultValue));
}

void SettingsLoader::Load(const QString& iniPath)
{
    for (const SettingEntry& entry : Settings::table())
        if (entry.spec.section == SettingSection::General)
            Read(entry.key, iniPath);
    // A search waits a random time between the two; bounds the wrong way round cannot be used.
    if (Settings::searchDelayMinSeconds() > Settings::searchDelayMaxSeconds()) {
        Diag::Line(QStringLiteral("Settings: delay_min_searchbtn=%1 is above delay_max_searchbtn=%2, the "
                                  "defaults are used")
                       .arg(Settings::searchDelayMinSeconds())
                       .arg(Settings::searchDelayMaxSeconds()));
        // Both bounds are reset together: one default beside the other stored value could still be
        // the wrong way round.
        for (SettingKey k : {SettingKey::SearchDelayMin, SettingKey::SearchDelayMax})
            Settings::setNumber(k, QString(Settings::spec(k).defaultValue).toInt());
    }
    ApplyEndpoints(iniPath);
}

void SettingsLoader::ApplyEndpoints(const QString& iniPath)
{
    const SettingSpec& mapSpec = Settings::spec(SettingKey::MapSiteBase);
    // The fallback is an empty string, not the table's default, so a missing key and an empty one
    // both leave MapSite untouched.
    const QString map =
        ConfigManager::ReadConfig(mapSpec.section, mapSpec.name, QString(), mapSpec.readBuffer, iniPath);
    if (!map.isEmpty()) {
        const QString base = baseAddress(map);
        if (base.isEmpty())
            Diag::Line(
                QStringLiteral("ApplyEndpoints: map_base is not an http(s) address, kept the built-in one"));
        else
            MapSite::SetBase(base);
    }
    const SettingSpec& siteSpec = Settings::spec(SettingKey::MakerSiteBase);
    const QString site =
        ConfigManager::ReadConfig(siteSpec.section, siteSpec.name, QString(), siteSpec.readBuffer, iniPath);
    // Cleared before the check, so an override from an earlier call does not survive when the
    // entry is now empty or malformed.
    siteBaseOverride.clear();
    if (!site.isEmpty()) {
        const QString base = baseAddress(site);
        if (base.isEmpty())
            Diag::Line(
                QStringLiteral("ApplyEndpoints: site_base is not an http(s) address, kept the built-in one"));
        else {
            siteBaseOverride = base;
            AppInfo::setSiteRoot(base);
        }
    }
}

int SettingsLoader::ReadClearCacheOnStart(const QString& iniPath)
{
    // Read sends text that does not parse, or is out of range, to fallBack, so the value returned
    // may be the table's default.
    Read(SettingKey::ClearCacheOnStart, iniPath);
    return Settings::clearCacheOnStart();
}

void SettingsLoader::WriteClearCacheOnStart(int value, const QString& iniPath)
{
    const SettingSpec& spec = Settings::spec(SettingKey::ClearCacheOnStart);
    // File and held value change together, so later reads in this process agree with what was
    // stored.
    ConfigManager::WriteConfig(spec.section, spec.name, QString::number(value), iniPath);
    Settings::setClearCacheOnStart(value);
}
