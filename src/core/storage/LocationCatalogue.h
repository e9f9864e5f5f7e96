#pragma once

#include "model/CityItem.h"
#include "model/CountryItem.h"
#include "model/StateItem.h"

#include <memory>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

// The process-wide location caches: every country, state and city of Country.db, read once.
//
// LoadAllLocationData runs on a pool thread; the caches it fills are published as one immutable
// snapshot when it ends, so readers on the UI thread never see a half-built map.
class LocationCatalogue
{
public:
    struct Caches
    {
        QList<CountryItem> countriesCache;       // table order
        QMap<int, QList<StateItem>> statesCache; // country id -> states, table order
        QHash<int, QList<CityItem>> citiesCache; // state id -> cities, table order

        // Reverse look-ups derived from the two maps, for resolving a place quickly. They give the
        // same answer as walking statesCache in order and taking the first match.
        QHash<int, int> countryOfState;         // state id -> country id
        QHash<int, int> stateOfCity;            // city id -> state id
        QHash<int, int> countryIndex;           // country id -> index in countriesCache
        QHash<int, QPair<int, int>> stateIndex; // state id -> (country id, index in its list)
    };
    using CachesPtr = std::shared_ptr<const Caches>;

    // Reads the three tables of the file. The empty caches are created first; on a failure the
    // caches keep what was read so far, and the error text is returned (empty on success).
    static QString LoadAllLocationData(const QString& path, const QString& keyHex);
    // DataPaths::catalogueDatabase() with DatabaseKey::hex().
    static QString LoadAllLocationData();

    // Null until the first load of the process.
    static CachesPtr Current();
    static bool IsLoaded() { return Current() != nullptr; }

    // Found places, for building tasks. Each answers false when the id is unknown.
    static bool CountryName(const Caches& c, int countryId, QString* name);
    static bool StateAndCountry(const Caches& c, int stateId, QString* state, QString* country);
    static bool CityStateAndCountry(const Caches& c, int cityId, QString* city, QString* state,
                                    QString* country);

    // Fills the reverse look-ups of caches built by hand.
    static void BuildIndexes(Caches* c);

    // Forgets the caches (tests and benchmarks only).
    static void ResetForTests();
};
