#pragma once

#include <QString>

// Addresses of the map site. The base may be replaced by [endpoints] map_base or a test; the
// others are made from it. Changed only on the UI thread while no run is going on.
class MapSite
{
public:
    static QString base();         // scheme and host, no trailing slash
    static QString home();         // base + "/maps"
    static QString searchPrefix(); // base + "/maps/search/", followed by the search text
    // Marks the map page's own result requests among the page's traffic.
    static QString queryMarker();

    // Trailing slashes are dropped.
    static void SetBase(const QString& base);
};
