/*
 * Turns a place into square map cells, cuts a crowded cell into quarters and builds the search
 * address that shows a cell. FirstCells gives the depth 0 cells, Split cuts one until the side or
 * depth limit stops it, and SearchAddress takes its zoom from ZoomFor. Results depend on the
 * arguments alone, so no state is shared between calls.
 */
#include "AreaCells.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace AreaCells {

namespace {

constexpr double EarthRadiusKm = 6371.0088;
// Metres per pixel at zoom 0 on the equator: the earth's circumference over a 256-pixel tile.
constexpr double MetresPerPixelAtZoom0 = 156543.03392;
constexpr double KmPerDegreeLatitude = 111.32;
// Side of a country's first cells (one per state), in city squares: a state's centre with room around it.
constexpr double StateCellFactor = 4;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// Shifts a point by kilometres north and east; near the poles east is capped so the longitude stays sane.
GeoPoint offset(const GeoPoint& p, double northKm, double eastKm)
{
    // A degree of longitude shrinks with the cosine of the latitude; the floor of 0.01 avoids
    // dividing by almost zero.
    const double cosLat = std::max(std::cos(radians(p.latitude)), 0.01);
    GeoPoint out;
    out.latitude = std::clamp(p.latitude + northKm / KmPerDegreeLatitude, -85.0, 85.0);
    out.longitude = p.longitude + eastKm / (KmPerDegreeLatitude * cosLat);
    // One turn is enough for a small shift from a valid longitude: 180.02 becomes -179.98.
    if (out.longitude > 180)
        out.longitude -= 360;
    if (out.longitude < -180)
        out.longitude += 360;
    return out;
}

// Each new centre lies a quarter side from the old one on both axes, so a 10 km square gives four
// 5 km cells centred 2.5 km north or south and 2.5 km east or west.
QList<Cell> quarters(const GeoPoint& centre, double sideKm, int depth)
{
    const double half = sideKm / 2;
    const double quarter = sideKm / 4;
    QList<Cell> out;
    for (const auto& [north, east] : {std::pair{quarter, -quarter}, std::pair{quarter, quarter},
                                      std::pair{-quarter, -quarter}, std::pair{-quarter, quarter}})
        out.append(Cell{offset(centre, north, east), half, depth});
    return out;
}

} // namespace

double FirstSideKm(PlaceKind kind, const Options& options)
{
    switch (kind) {
    case PlaceKind::City:
        return options.citySideKm / 2;
    case PlaceKind::State:
        return options.citySideKm;
    case PlaceKind::Country:
        return options.citySideKm * StateCellFactor;
    }
    return options.citySideKm;
}

QList<Cell> FirstCells(PlaceKind kind, const QList<GeoPoint>& points, const Options& options)
{
    QList<Cell> out;
    if (points.isEmpty() || options.citySideKm <= 0)
        return out;
    // A city uses its first point alone.
    if (kind == PlaceKind::City)
        return quarters(points.first(), options.citySideKm, 0);
    const double side = FirstSideKm(kind, options);
    for (const GeoPoint& p : points) {
        const bool repeated = std::any_of(out.cbegin(), out.cend(),
                                          [&p](const Cell& c) { return DistanceKm(c.centre, p) < 0.001; });
        if (!repeated)
            out.append(Cell{p, side, 0});
    }
    return out;
}

QList<Cell> Split(const Cell& cell, const Options& options)
{
    const double half = cell.sideKm / 2;
    // The tolerance keeps rounding from refusing a half exactly at the minimum. With the default
    // options a city's sides run 5, 2.5, 1.25 and 0.625 km; the last is not cut, as 0.3125 is
    // below 0.5.
    if (half + 1e-9 < options.minSideKm || cell.depth + 1 > options.maxDepth)
        return {};
    return quarters(cell.centre, cell.sideKm, cell.depth + 1);
}

int ZoomFor(const Cell& cell, int viewportPixels)
{
    const double cosLat = std::max(std::cos(radians(cell.centre.latitude)), 0.01);
    const double sideMetres = std::max(cell.sideKm, 0.01) * 1000.0;
    const double pixels = std::max(viewportPixels, 64);
    // Rounding down makes the cell fit: 5 km at the equator in 800 pixels gives log2 of about
    // 25047, or 14.6, so zoom 14.
    const double zoom = std::floor(std::log2(MetresPerPixelAtZoom0 * cosLat * pixels / sideMetres));
    return std::clamp(static_cast<int>(zoom), 3, 21);
}

QString SearchAddress(const QString& searchPrefix, const QString& encodedSearchText, const Cell& cell,
                      int viewportPixels)
{
    // QString::number writes a decimal point whatever the locale, so the commas only separate the
    // fields.
    return searchPrefix + encodedSearchText + QStringLiteral("/@") +
           QString::number(cell.centre.latitude, 'f', 7) + QLatin1Char(',') +
           QString::number(cell.centre.longitude, 'f', 7) + QLatin1Char(',') +
           QString::number(ZoomFor(cell, viewportPixels)) + QLatin1Char('z');
}

double DistanceKm(const GeoPoint& a, const GeoPoint& b)
{
    const double dLat = radians(b.latitude - a.latitude);
    const double dLng = radians(b.longitude - a.longitude);
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(radians(a.latitude)) *
                                                                   std::cos(radians(b.latitude)) *
                                                                   std::sin(dLng / 2) * std::sin(dLng / 2);
    // Rounding can lift the root just above 1, where asin would give NaN.
    return 2 * EarthRadiusKm * std::asin(std::min(1.0, std::sqrt(h)));
}

} // namespace AreaCells
