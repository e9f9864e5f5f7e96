/*
 * Gives the fixed names their values and builds the paths and addresses made from them.
 * InitPaths() turns three file names into full paths, which stay empty until it has run.
 * SetMapBase() rebuilds the map addresses together from one base, so they cannot point at
 * different sites.
 */
#include "MyGlobal.h"

#include "common/OrnUtils.h"

const QString MyGlobal::CompanyName = QStringLiteral("Brenhall");
const QString MyGlobal::ProductName = QStringLiteral("trevasko");
const QString MyGlobal::Cef_CachePath = QStringLiteral("Gmap_Cache");
const QString MyGlobal::SettingsFileName = QStringLiteral("settings.ini");
const QString MyGlobal::CountrydbFileName = QStringLiteral("Country.db");
const QString MyGlobal::GmapdbFileName = QStringLiteral("DEvaVere.db");
const QString MyGlobal::KeyFileName = QStringLiteral("db.key");

const QString MyGlobal::Display_name = QStringLiteral("Trevasko");
const QString MyGlobal::v_bb = QStringLiteral("5.0.1");
const QString MyGlobal::about_Displayname = QStringLiteral("Brenhall");
const QString MyGlobal::v_check_xml_u = QStringLiteral("/updater/trevasko/update.xml");

void MyGlobal::InitPaths()
{
    SettingsPath = OrnUtils::GetAppDataFullPathByFileName(SettingsFileName);
    CountrydbPatch = OrnUtils::GetAppDataFullPathByFileName(CountrydbFileName);
    GmapdbPatch = OrnUtils::GetAppDataFullPathByFileName(GmapdbFileName);
}

void MyGlobal::SetMapBase(const QString& base)
{
    QString b = base;
    // All trailing slashes go, so the suffixes below join with exactly one: a base ending in "//"
    // still gives the bare base plus "/maps".
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    url_googlemap_base = b;
    url_googlemap_home = b + QStringLiteral("/maps");
    url_googlemap_search = b + QStringLiteral("/maps/search/");
}
