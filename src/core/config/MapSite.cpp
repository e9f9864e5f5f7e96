/*
 * Holds the map site's addresses as one shared set, handed out as copies and rebuilt together by
 * SetBase.
 */
#include "MapSite.h"

namespace {

// These defaults must keep the same endings that SetBase appends.
struct Addresses
{
    QString base = QStringLiteral("https://www.google.com");
    QString home = QStringLiteral("https://www.google.com/maps");
    QString search = QStringLiteral("https://www.google.com/maps/search/");
};

Addresses& addresses()
{
    static Addresses held;
    return held;
}

} // namespace

QString MapSite::base()
{
    return addresses().base;
}

QString MapSite::home()
{
    return addresses().home;
}

QString MapSite::searchPrefix()
{
    return addresses().search;
}

QString MapSite::queryMarker()
{
    return QStringLiteral("tbm=map&authuser=");
}

void MapSite::SetBase(const QString& base)
{
    QString b = base;
    // Slashes are dropped first because the endings bring their own: "x//" becomes "x", and home
    // becomes "x/maps".
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    Addresses& a = addresses();
    a.base = b;
    a.home = b + QStringLiteral("/maps");
    a.search = b + QStringLiteral("/maps/search/");
}
