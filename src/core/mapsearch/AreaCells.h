#pragma once

#include <QList>
#include <QString>

// Splitting a crowded search into map cells. The map lists at most about 120 places per search, so
// a search whose list came back full is searched again cell by cell, and a cell whose list is full
// again is cut in four, until the cells are small enough or deep enough.
namespace AreaCells {

struct GeoPoint
{
    double latitude = 0;
    double longitude = 0;
};

// A square of the map, `sideKm` wide, around its centre. Depth 0 is a first cell.
struct Cell
{
    GeoPoint centre;
    double sideKm = 0;
    int depth = 0;
};

struct Options
{
    int fullThreshold = 100;  // a list with at least this many places counts as full
    double citySideKm = 10;   // the square searched around a city's centre
    double minSideKm = 0.5;   // a cell smaller than this is not cut again
    int maxDepth = 6;         // nor one this deep
    int viewportPixels = 800; // the narrower side of the map view, for the zoom of a cell
};

// What a task names as its place: the smallest part given.
enum class PlaceKind
{
    City,
    State,
    Country
};

// Side of the first cells: a quarter of the city square for a city; the city square around each
// city of a state; four city squares around each state of a country.
double FirstSideKm(PlaceKind kind, const Options& options);

// The first cells of a full search: a city's square cut in four; one cell per catalogue point for
// a state (its cities) or a country (its states). Points repeated within a metre are kept once.
QList<Cell> FirstCells(PlaceKind kind, const QList<GeoPoint>& points, const Options& options);

// The four quarters of a full cell, or none when they would be smaller than the minimum side or
// deeper than the maximum depth.
QList<Cell> Split(const Cell& cell, const Options& options);

// The largest zoom (3..21) at which the whole cell fits a view of viewportPixels, in the map's
// Web Mercator scale at the cell's latitude.
int ZoomFor(const Cell& cell, int viewportPixels);

// The address of a cell search: searchPrefix + encoded search text + "/@LAT,LNG,ZOOMz".
QString SearchAddress(const QString& searchPrefix, const QString& encodedSearchText, const Cell& cell,
                      int viewportPixels);

// Whether a search that listed `placeCount` places was full.
inline bool IsFull(int placeCount, const Options& options)
{
    return options.fullThreshold > 0 && placeCount >= options.fullThreshold;
}

// Distance in kilometres along the earth's surface (haversine, mean radius).
double DistanceKm(const GeoPoint& a, const GeoPoint& b);

} // namespace AreaCells
