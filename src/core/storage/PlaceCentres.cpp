/*
 * Turns place names into starting coordinates by querying the encrypted catalogue through a
 * read-only connection that lasts for one call. ForPlace works at the finest level given: city,
 * then state, then country. readPoints binds the names and collects the rows. For a state or
 * country, an empty first result leads to a second query for the area's own centre. An unknown
 * place is not an error: it gives no points and an empty error text.
 */
#include "PlaceCentres.h"

#include "config/DataPaths.h"
#include "storage/DatabaseKey.h"
#include "storage/SqlCipherConnection.h"

#include <initializer_list>
#include <utility>

namespace PlaceCentres {

namespace {

using Step = SqlCipherStatement::StepResult;

// Runs one query whose rows are latitude, longitude; NULL centres are skipped by the queries.
bool readPoints(SqlCipherConnection& db, const char* sql,
                std::initializer_list<std::pair<const char*, QString>> params,
                QList<AreaCells::GeoPoint>* out, QString* error)
{
    // Rows are appended to out as they arrive, so a failure part way leaves some behind; ForPlace
    // clears them.
    auto st = db.prepare(QString::fromLatin1(sql));
    if (!st.isValid()) {
        *error = db.lastError();
        return false;
    }
    // Binding fails on a name the statement does not contain, so params must list only parameters
    // that appear in the SQL.
    for (const auto& [name, value] : params)
        if (!st.bind(name, value)) {
            *error = st.lastError();
            return false;
        }
    for (;;) {
        const Step r = st.step();
        if (r == Step::Done)
            return true;
        if (r == Step::Error) {
            *error = st.lastError();
            return false;
        }
        out->append(AreaCells::GeoPoint{st.columnDouble(0), st.columnDouble(1)});
    }
}

} // namespace

StartPoints ForPlace(const QString& path, const QString& keyHex, const QString& country, const QString& state,
                     const QString& city, QString* error)
{
    // Lets the code below write the error text without testing whether the caller asked for it.
    QString dummy;
    QString& err = error ? *error : dummy;
    err.clear();
    StartPoints out;
    SqlCipherConnection db;
    if (!db.open(path, keyHex, SqlCipherConnection::Mode::ReadOnly)) {
        err = db.lastError();
        return out;
    }
    // Bound as text, hence the quoted '1' and '0' in the SQL. With an empty state it is "1", and
    // the OR in the city query then accepts a state of any name.
    const QString anyState = state.trimmed().isEmpty() ? QStringLiteral("1") : QStringLiteral("0");
    const std::initializer_list<std::pair<const char*, QString>> place{
        {"@country", country.trimmed()}, {"@state", state.trimmed()}, {"@anystate", anyState}};
    bool ok = true;
    // Names are tested after trimming, so a city of blanks counts as not given: "  " with state
    // "Ohio" goes to the state branch.
    if (!city.trimmed().isEmpty()) {
        out.kind = AreaCells::PlaceKind::City;
        // With no state given, the name may occur in several states. ORDER BY with LIMIT 1 makes
        // the choice repeatable: of cities 40 and 95 the centre of 40 is taken. There is no
        // fallback, so a city without a centre yields no points.
        ok = readPoints(
            db,
            "SELECT ci.latitude, ci.longitude FROM tblCities ci "
            "JOIN tblStates s ON s.stateID = ci.stateID JOIN tblCountry c ON c.countryID = s.countryID "
            "WHERE c.name = @country AND (@anystate = '1' OR s.name = @state) AND ci.name = @city "
            "AND ci.latitude IS NOT NULL AND ci.longitude IS NOT NULL ORDER BY ci.cityID LIMIT 1",
            {{"@country", country.trimmed()},
             {"@state", state.trimmed()},
             {"@anystate", anyState},
             {"@city", city.trimmed()}},
            &out.points, &err);
    } else if (!state.trimmed().isEmpty()) {
        out.kind = AreaCells::PlaceKind::State;
        // The first query gives one point for each city with a centre. A read failure ends the
        // expression; success without rows goes on to the state's own centre. The test on
        // @anystate is always true in this branch, but it has to stay because place binds that
        // name, and binding a name absent from the SQL fails.
        ok = readPoints(
                 db,
                 "SELECT ci.latitude, ci.longitude FROM tblCities ci "
                 "JOIN tblStates s ON s.stateID = ci.stateID JOIN tblCountry c ON c.countryID = s.countryID "
                 "WHERE c.name = @country AND s.name = @state AND @anystate = '0' "
                 "AND ci.latitude IS NOT NULL AND ci.longitude IS NOT NULL ORDER BY ci.cityID",
                 place, &out.points, &err) &&
             (!out.points.isEmpty() ||
              readPoints(db,
                         "SELECT s.latitude, s.longitude FROM tblStates s JOIN tblCountry c ON c.countryID = "
                         "s.countryID WHERE c.name = @country AND s.name = @state AND @anystate = '0' "
                         "AND s.latitude IS NOT NULL AND s.longitude IS NOT NULL ORDER BY s.stateID LIMIT 1",
                         place, &out.points, &err));
    } else {
        out.kind = AreaCells::PlaceKind::Country;
        // The same two stages one level up: the centres of the states, then the country's own.
        // Only @country is bound, as neither statement has another parameter.
        ok = readPoints(db,
                        "SELECT s.latitude, s.longitude FROM tblStates s JOIN tblCountry c ON c.countryID = "
                        "s.countryID WHERE c.name = @country "
                        "AND s.latitude IS NOT NULL AND s.longitude IS NOT NULL ORDER BY s.stateID",
                        {{"@country", country.trimmed()}}, &out.points, &err) &&
             (!out.points.isEmpty() ||
              readPoints(db,
                         "SELECT latitude, longitude FROM tblCountry WHERE name = @country "
                         "AND latitude IS NOT NULL AND longitude IS NOT NULL ORDER BY countryID LIMIT 1",
                         {{"@country", country.trimmed()}}, &out.points, &err));
    }
    // Drops rows read before a failure, so the caller gets a whole set or none. The kind stays
    // set.
    if (!ok)
        out.points.clear();
    return out;
}

StartPoints ForPlace(const QString& country, const QString& state, const QString& city, QString* error)
{
    return ForPlace(DataPaths::catalogueDatabase(), DatabaseKey::hex(), country, state, city, error);
}

} // namespace PlaceCentres
