#include "SettingsLoader.h"

#include "common/Diag.h"
#include "MyGlobal.h"

#include <limits>
#include <QUrl>

namespace {

bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

void readInt(const QString& key, int& member, const QString& iniPath)
{
    const QString text =
        MyGlobal::cf_mer.ReadConfig(SettingsLoader::Section_FormSetting, key, QString::number(member),
                                    SettingsLoader::ShortBuffer, iniPath);
    int parsed = 0;
    if (SettingsLoader::ParseInt(text, &parsed))
        member = parsed;
}

void readText(const QString& key, QString& member, const QString& defaultValue, int buffer,
              const QString& iniPath)
{
    member =
        MyGlobal::cf_mer.ReadConfig(SettingsLoader::Section_FormSetting, key, defaultValue, buffer, iniPath);
}

// An absolute http(s) address with a host, without its trailing slashes; empty when it is not one.
QString baseAddress(const QString& text)
{
    QString t = text.trimmed();
    while (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    const QUrl url(t, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return {};
    return t;
}

} // namespace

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
    const qint64 limit = negative ? -static_cast<qint64>(std::numeric_limits<int>::min())
                                  : static_cast<qint64>(std::numeric_limits<int>::max());
    for (qsizetype i = b; i < e; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > limit)
            return false;
    }
    *out = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

void SettingsLoader::GetGlobalValue(const QString& iniPath)
{
    readInt(QStringLiteral("gmaptimeout"), MyGlobal::gmaptimeout, iniPath);
    readInt(QStringLiteral("delay_min_searchbtn"), MyGlobal::delay_min_searchbtn, iniPath);
    readInt(QStringLiteral("delay_max_searchbtn"), MyGlobal::delay_max_searchbtn, iniPath);
    readInt(QStringLiteral("linke2count"), MyGlobal::linke2count, iniPath);
    // Written as "httptimeout"; the key match is case-blind, so both are the same entry.
    readInt(QStringLiteral("HTTPtimeout"), MyGlobal::httptimeout, iniPath);
    readInt(QStringLiteral("worker_count"), MyGlobal::worker_count, iniPath);
    readText(QStringLiteral("langselectvalue"), MyGlobal::langselectvalue, MyGlobal::langselectvalue,
             ShortBuffer, iniPath);
    readText(QStringLiteral("forbidden_email_keys"), MyGlobal::forbidden_email_keys,
             MyGlobal::forbidden_email_keys, ListBuffer, iniPath);
    readText(QStringLiteral("visible_columns"), MyGlobal::visible_columns, MyGlobal::all_columns, ListBuffer,
             iniPath);
    readInt(QStringLiteral("is_smart_mode"), MyGlobal::is_smart_mode, iniPath);
    ApplyEndpoints(iniPath);
}

void SettingsLoader::ApplyEndpoints(const QString& iniPath)
{
    const QString map = MyGlobal::cf_mer.ReadConfig(Section_endpoints, QStringLiteral("map_base"), QString(),
                                                    ListBuffer, iniPath);
    if (!map.isEmpty()) {
        const QString base = baseAddress(map);
        if (base.isEmpty())
            Diag::Line(
                QStringLiteral("ApplyEndpoints: map_base is not an http(s) address, kept the built-in one"));
        else
            MyGlobal::SetMapBase(base);
    }
    const QString site = MyGlobal::cf_mer.ReadConfig(Section_endpoints, QStringLiteral("site_base"),
                                                     QString(), ListBuffer, iniPath);
    siteBaseOverride.clear();
    if (!site.isEmpty()) {
        const QString base = baseAddress(site);
        if (base.isEmpty())
            Diag::Line(
                QStringLiteral("ApplyEndpoints: site_base is not an http(s) address, kept the built-in one"));
        else
            MyGlobal::base_u = siteBaseOverride = base;
    }
}

int SettingsLoader::ReadDelCache(const QString& iniPath)
{
    const QString text =
        MyGlobal::cf_mer.ReadConfig(Section_systemcef, QStringLiteral("delcache"),
                                    QString::number(MyGlobal::delcache), ShortBuffer, iniPath);
    int parsed = 0;
    if (ParseInt(text, &parsed))
        MyGlobal::delcache = parsed;
    return MyGlobal::delcache;
}

void SettingsLoader::WriteDelCache(int value, const QString& iniPath)
{
    MyGlobal::cf_mer.WriteConfig(Section_systemcef, QStringLiteral("delcache"), QString::number(value),
                                 iniPath);
    MyGlobal::delcache = value;
}
