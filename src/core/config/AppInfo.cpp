/*
 * Answers fixed product facts from literals and the maker's addresses from one shared MakerSite
 * object. That object starts with the build's values, and the setters overwrite its fields one by
 * one without adjusting the others. Getters return copies, so a text fetched earlier does not
 * follow a later change.
 */
#include "AppInfo.h"

namespace {

struct MakerSite
{
    QString root = QStringLiteral(TREVASKO_SITE_ROOT);
    QString supportEmail = QStringLiteral(TREVASKO_SUPPORT_EMAIL);
    QString helpEn = QStringLiteral(TREVASKO_HELP_URL_EN);
    QString helpZh = QStringLiteral(TREVASKO_HELP_URL_ZH);
    QString homeEn = QStringLiteral(TREVASKO_HOME_URL_EN);
    QString homeZh = QStringLiteral(TREVASKO_HOME_URL_ZH);
    QString legalEn = QStringLiteral(TREVASKO_LEGAL_URL_EN);
    QString legalZh = QStringLiteral(TREVASKO_LEGAL_URL_ZH);
};

// Built on first use, so it is ready even when asked for during static initialisation elsewhere.
// Only that construction is guarded against threads; later reads and writes take no lock.
MakerSite& site()
{
    static MakerSite held;
    return held;
}

} // namespace

// Part of the data folder's path in OrnUtils: another value here would make the program look in a
// different folder.
QString AppInfo::companyName()
{
    return QStringLiteral("Brenhall");
}

QString AppInfo::productName()
{
    return QStringLiteral("trevasko");
}

QString AppInfo::displayName()
{
    return QStringLiteral("Trevasko");
}

QString AppInfo::version()
{
    return QStringLiteral("5.0.1");
}

QString AppInfo::makerName()
{
    return QStringLiteral("Brenhall");
}

QString AppInfo::updateManifestPath()
{
    return QStringLiteral("/updater/trevasko/update.xml");
}

QString AppInfo::siteRoot()
{
    return site().root;
}
// Stored as given. Pass the root without a trailing slash, because updateManifestPath() already
// begins with one.
void AppInfo::setSiteRoot(const QString& root)
{
    site().root = root;
}
QString AppInfo::supportEmail()
{
    return site().supportEmail;
}
void AppInfo::setSupportEmail(const QString& address)
{
    site().supportEmail = address;
}
QString AppInfo::helpUrlEn()
{
    return site().helpEn;
}
void AppInfo::setHelpUrlEn(const QString& url)
{
    site().helpEn = url;
}
QString AppInfo::helpUrlZh()
{
    return site().helpZh;
}
void AppInfo::setHelpUrlZh(const QString& url)
{
    site().helpZh = url;
}
QString AppInfo::homeUrlEn()
{
    return site().homeEn;
}
void AppInfo::setHomeUrlEn(const QString& url)
{
    site().homeEn = url;
}
QString AppInfo::homeUrlZh()
{
    return site().homeZh;
}
void AppInfo::setHomeUrlZh(const QString& url)
{
    site().homeZh = url;
}
QString AppInfo::legalUrlEn()
{
    return site().legalEn;
}
void AppInfo::setLegalUrlEn(const QString& url)
{
    site().legalEn = url;
}
QString AppInfo::legalUrlZh()
{
    return site().legalZh;
}
void AppInfo::setLegalUrlZh(const QString& url)
{
    site().legalZh = url;
}
