#include "LocationCatalogue.h"

#include "config/MyGlobal.h"
#include "storage/CatalogueDb.h"

#include <QMutex>

namespace {

QMutex s_mutex;
LocationCatalogue::CachesPtr s_caches;

} // namespace

void LocationCatalogue::BuildIndexes(Caches* c)
{
    // Reverse indexes follow the maps' order so that "first match" holds as for a walk.
    for (auto it = c->statesCache.cbegin(); it != c->statesCache.cend(); ++it) {
        for (int i = 0; i < it.value().size(); ++i) {
            const int sid = it.value().at(i).StateID;
            if (!c->countryOfState.contains(sid)) {
                c->countryOfState.insert(sid, it.key());
                c->stateIndex.insert(sid, {it.key(), i});
            }
        }
    }
    for (auto it = c->statesCache.cbegin(); it != c->statesCache.cend(); ++it) {
        for (const StateItem& s : it.value()) {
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
    QMutexLocker lock(&s_mutex);
    s_caches = c;
}

} // namespace

QString LocationCatalogue::LoadAllLocationData(const QString& path, const QString& keyHex)
{
    auto c = std::make_shared<Caches>();
    QString error;
    [&] {
        CatalogueDb db(path, keyHex, CatalogueDb::Mode::ReadOnly);
        if (!db.isOpen()) {
            error = db.error();
            return;
        }
        {
            auto st = db.prepare("SELECT countryID,name,Short3Name FROM tblCountry");
            if (!st.isValid()) {
                error = db.error();
                return;
            }
            c->countriesCache.reserve(256);
            while (st.step())
                c->countriesCache.append({st.columnInt(0), st.columnText(1), QString(), st.columnText(2)});
        }
        if (!db.error().isEmpty()) {
            error = db.error();
            return;
        }
        {
            auto st = db.prepare("SELECT stateID,countryID,name FROM tblStates");
            if (!st.isValid()) {
                error = db.error();
                return;
            }
            while (st.step())
                c->statesCache[st.columnInt(1)].append({st.columnInt(0), st.columnText(2)});
        }
        if (!db.error().isEmpty()) {
            error = db.error();
            return;
        }
        {
            auto st = db.prepare("SELECT cityID,stateID,name FROM tblCities");
            if (!st.isValid()) {
                error = db.error();
                return;
            }
            c->citiesCache.reserve(8192);
            while (st.step())
                c->citiesCache[st.columnInt(1)].append({st.columnInt(0), st.columnText(2)});
        }
        if (!db.error().isEmpty())
            error = db.error();
    }();
    publish(c);
    return error;
}

QString LocationCatalogue::LoadAllLocationData()
{
    return LoadAllLocationData(MyGlobal::CountrydbPatch, MyGlobal::GmapdbChao);
}

LocationCatalogue::CachesPtr LocationCatalogue::Current()
{
    QMutexLocker lock(&s_mutex);
    return s_caches;
}

bool LocationCatalogue::CountryName(const Caches& c, int countryId, QString* name)
{
    const auto it = c.countryIndex.constFind(countryId);
    if (it == c.countryIndex.cend())
        return false;
    *name = c.countriesCache.at(*it).Name;
    return true;
}

bool LocationCatalogue::StateAndCountry(const Caches& c, int stateId, QString* state, QString* country)
{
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
    QMutexLocker lock(&s_mutex);
    s_caches.reset();
}
