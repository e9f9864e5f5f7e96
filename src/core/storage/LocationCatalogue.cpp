/*
 * Loads the countries, states and cities of the catalogue database into memory and resolves ids to
 * names from there. A load fills a fresh Caches object without the lock, derives the reverse
 * indexes, and then swaps the shared pointer under s_mutex. Readers fetch a snapshot with
 * Current() and pass it to the look-ups, which need no lock because a published snapshot is no
 * longer changed. A later load replaces the pointer, while older snapshots live on until their
 * readers let go.
 */
#include "LocationCatalogue.h"

#include "config/DataPaths.h"
#include "storage/DatabaseKey.h"
#include "storage/SqlCipherConnection.h"

#include <QFileInfo>
#include <QMutex>

namespace {

// Guards the pointer below, not the maps it leads to.
QMutex s_mutex;
LocationCatalogue::CachesPtr s_caches;

} // namespace

// Call this once the lists are final: the indexes store positions, so reordering a list afterwards
// would make them point at the wrong item. Keys already present are kept, so a second call does
// not correct old entries.
void LocationCatalogue::BuildIndexes(Caches* c)
{
    // Reverse indexes follow the maps' order so that "first match" holds as for a walk.
    for (auto it = c->statesCache.cbegin(); it != c->statesCache.cend(); ++it) {
        for (int i = 0; i < it.value().size(); ++i) {
            const int sid = it.value().at(i).StateID;
            // The first match wins, and QMap walks its keys in ascending order. If state 7 is
            // listed under countries 2 and 5, it is recorded for country 2.
            if (!c->countryOfState.contains(sid)) {
                c->countryOfState.insert(sid, it.key());
                c->stateIndex.insert(sid, {it.key(), i});
            }
        }
    }
    for (auto it = c->statesCache.cbegin(); it != c->statesCache.cend(); ++it) {
        for (const StateItem& s : it.value()) {
            // A state without cities has no entry here. Cities whose state is missing from
            // statesCache are not visited at all, so CityStateAndCountry answers false for them.
            const auto cities = c->citiesCache.constFind(s.StateID);
            if (cities == c->citiesCache.cend())
                continue;
            for (const CityItem& city : *cities)
                if (!c->stateOfCity.contains(city.CityID))
                    c->stateOfCity.insert(city.CityID, s.StateID);
        }
    }
    for (int i = 0; i < c->countriesCache.size(); ++i)
        if (!c->countryIndex.contains(c->countriesCache.at(i).CountryID))
            c->countryIndex.insert(c->countriesCache.at(i).CountryID, i);
}

namespace {

void publish(const std::shared_ptr<LocationCatalogue::Caches>& c)
{
    LocationCatalogue::BuildIndexes(c.get());
    // The indexes are built before locking, so readers wait only for the pointer swap. Nothing may
    // modify the caches through c from here on.
    QMutexLocker lock(&s_mutex);
    s_caches = c;
}

} // namespace

QString LocationCatalogue::LoadAllLocationData(const QString& path, const QString& keyHex)
{
    auto c = std::make_shared<Caches>();
    QString error;
    // A return in here leaves only the lambda, so every outcome reaches publish() below. After a
    // missing file Current() is non-null but its caches are empty; the returned text, not
    // IsLoaded(), tells whether the load succeeded.
    [&] {
        if (!QFileInfo::exists(path)) {
            error = QStringLiteral("catalogue file not found: ") + path;
            return;
        }
        SqlCipherConnection db;
        if (!db.open(path, keyHex, SqlCipherConnection::Mode::ReadOnly)) {
            error = db.lastError();
            return;
        }
        // Runs one statement over all rows; false with `error` set when it fails part way.
        auto scan = [&](const char* sql, const auto& onRow) {
            auto st = db.prepare(QString::fromLatin1(sql));
            if (!st.isValid()) {
                error = db.lastError();
                return false;
            }
            for (;;) {
                switch (st.step()) {
                case SqlCipherStatement::StepResult::Row:
                    onRow(st);
                    // Continues the for loop, not the switch. The other two cases return, which is
                    // how the loop ends.
                    continue;
                case SqlCipherStatement::StepResult::Done:
                    return true;
                case SqlCipherStatement::StepResult::Error:
                    error = st.lastError();
                    return false;
                }
            }
        };
        c->countriesCache.reserve(256);
        c->citiesCache.reserve(8192);
        // The && chain stops at the first failing scan, which keeps its error text from being
        // overwritten. If tblStates fails part way, the countries are complete, the states partial
        // and the cities empty.
        scan("SELECT countryID,name,Short3Name FROM tblCountry",
             [&](const SqlCipherStatement& st) {
                 c->countriesCache.append({st.columnInt(0), st.columnText(1), QString(), st.columnText(2)});
             }) &&
            scan("SELECT stateID,countryID,name FROM tblStates",
                 [&](const SqlCipherStatement& st) {
                     // The index operator creates a country's list with its first state, so a
                     // country without states gets no key.
                     c->statesCache[st.columnInt(1)].append({st.columnInt(0), st.columnText(2)});
                 }) &&
            scan("SELECT cityID,stateID,name FROM tblCities", [&](const SqlCipherStatement& st) {
                c->citiesCache[st.columnInt(1)].append({st.columnInt(0), st.columnText(2)});
            });
    }();
    publish(c);
    return error;
}

QString LocationCatalogue::LoadAllLocationData()
{
    return LoadAllLocationData(DataPaths::catalogueDatabase(), DatabaseKey::hex());
}

LocationCatalogue::CachesPtr LocationCatalogue::Current()
{
    // Take the snapshot once for a piece of work: two calls can return different ones if a load
    // ends in between.
    QMutexLocker lock(&s_mutex);
    return s_caches;
}

bool LocationCatalogue::CountryName(const Caches& c, int countryId, QString* name)
{
    // The stored position is valid only for the Caches it was built from. Without BuildIndexes
    // every id is unknown here.
    const auto it = c.countryIndex.constFind(countryId);
    if (it == c.countryIndex.cend())
        return false;
    *name = c.countriesCache.at(*it).Name;
    return true;
}

bool LocationCatalogue::StateAndCountry(const Caches& c, int stateId, QString* state, QString* country)
{
    // An entry such as 7 -> (2, 0) leads to the first state in country 2's list, and then to the
    // name of country 2. The state name is written before the country is looked up, so it may be
    // set even when the answer is false.
    const auto it = c.stateIndex.constFind(stateId);
    if (it == c.stateIndex.cend())
        return false;
    *state = c.statesCache.value(it->first).at(it->second).Name;
    return CountryName(c, it->first, country);
}

bool LocationCatalogue::CityStateAndCountry(const Caches& c, int cityId, QString* city, QString* state,
                                            QString* country)
{
    const auto sit = c.stateOfCity.constFind(cityId);
    if (sit == c.stateOfCity.cend())
        return false;
    // Only the cities of the one state are searched. The index entry was made from this same list,
    // so the id is found in it.
    for (const CityItem& item : c.citiesCache.value(*sit)) {
        if (item.CityID == cityId) {
            *city = item.Name;
            break;
        }
    }
    return StateAndCountry(c, *sit, state, country);
}

void LocationCatalogue::ResetForTests()
{
    // Only the shared pointer is dropped; snapshots still held by readers stay valid.
    QMutexLocker lock(&s_mutex);
    s_caches.reset();
}
