#pragma once

#include "mapsearch/AreaCells.h"

#include <QList>
#include <QString>

// The catalogue's place centres (Country.db), as the area split needs them: the points its first
// cells start from.
namespace PlaceCentres {

struct StartPoints
{
    AreaCells::PlaceKind kind = AreaCells::PlaceKind::City;
    QList<AreaCells::GeoPoint> points; // empty when the place is unknown or has no centre
};

// A city: its centre. A state: the centres of its cities, else its own. A country: the centres of
// its states, else its own. Names are matched exactly, as the keyword window writes them; an empty
// state matches any state of the country. A failure to read leaves the points empty and says why.
StartPoints ForPlace(const QString& path, const QString& keyHex, const QString& country, const QString& state,
                     const QString& city, QString* error = nullptr);
// DataPaths::catalogueDatabase() with DatabaseKey::hex().
StartPoints ForPlace(const QString& country, const QString& state, const QString& city,
                     QString* error = nullptr);

} // namespace PlaceCentres
