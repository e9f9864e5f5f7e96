/*
 * Turns gzipped CSV tables of countries, states and cities into an SQLCipher database.
 * EnsureCatalogue hashes the source into a stamp, compares it with the one stored in the existing
 * database, and calls Build when they differ. Build unpacks and checks the tables in memory, fills
 * a temporary database in one transaction, writes the stamp last, and then renames the result over
 * the target path. A failure along the way leaves the previous catalogue where it was.
 */
#include "CatalogueBuilder.h"

#include "common/OrnUtils.h"
#include "config/DataPaths.h"
#include "storage/CatalogueCsv.h"
#include "storage/DatabaseKey.h"
#include "storage/SqlCipherConnection.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <system_error>

// Stays outside the anonymous namespace because Q_INIT_RESOURCE declares the resource initialiser
// in the scope where it is used; within a namespace the name would not match the one to link
// against.
static void initCatalogueResources()
{
    // The resources live in a static library; without this the linker drops them.
    Q_INIT_RESOURCE(catalogue);
}

namespace {

// Build writes the stamp under this name and StoredStamp looks it up, so changing it makes
// existing catalogues count as unstamped and be built again.
const char* const kStampKey = "data_stamp";

// An empty result stands for a resource that could not be opened as well as for one without
// content; Build refuses both for the three main tables.
QByteArray readResource(const QString& name)
{
    QFile f(QStringLiteral(":/catalogue/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Accepts decimal text that fits an int. On failure, for instance with letters or 4294967296, *id
// is set to 0, so callers must check the result before using it.
bool parseId(const QString& text, int* id)
{
    bool ok = false;
    *id = text.toInt(&ok);
    return ok;
}

// Unpacks and parses one table. An empty result fails only when a reason came with it, so the text
// in why decides, not the emptiness itself. The error is prefixed with the table's label, since
// Build loads up to six of them through one error string.
bool loadTable(const QByteArray& gz, const char* what, const QStringList& header, QList<QStringList>* rows,
               QString* error)
{
    QString why;
    const QByteArray text = CatalogueCsv::Gunzip(gz, &why);
    if (text.isEmpty() && !why.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(QLatin1String(what), why);
        return false;
    }
    *rows = CatalogueCsv::Parse(text, header, &why);
    if (rows->isEmpty() && !why.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(QLatin1String(what), why);
        return false;
    }
    return true;
}

// Inserts rows with one prepared statement whose parameters are @c0, @c1, ...; the first
// `intColumns` fields are ids.
bool insertRows(SqlCipherConnection& db, const char* sql, const QList<QStringList>& rows, int intColumns,
                const char* what, QString* error)
{
    static const char* const names[] = {"@c0", "@c1", "@c2"};
    auto st = db.prepare(QString::fromLatin1(sql));
    if (!st.isValid()) {
        *error = QStringLiteral("%1: %2").arg(QLatin1String(what), db.lastError());
        return false;
    }
    // Starts at 1 for the CSV header, which is not among the rows, so the first data row is
    // reported as record 2.
    qsizetype line = 1;
    for (const QStringList& row : rows) {
        ++line;
        // SQLite takes no new parameter values on a statement that has been stepped until it is
        // reset.
        st.reset();
        for (int c = 0; c < row.size() && c < 3; ++c) {
            // With intColumns 2, as for states, fields 0 and 1 (stateID and countryID) are bound
            // as integers and field 2, the name, as text. A bad id stops the whole build instead
            // of skipping the row.
            if (c < intColumns) {
                int v = 0;
                if (!parseId(row.at(c), &v)) {
                    *error = QStringLiteral("%1: record %2: \"%3\" is not an id")
                                 .arg(QLatin1String(what))
                                 .arg(line)
                                 .arg(row.at(c).left(40));
                    return false;
                }
                st.bind(names[c], static_cast<std::int64_t>(v));
            } else {
                st.bind(names[c], row.at(c));
            }
        }
        if (st.step() != SqlCipherStatement::StepResult::Done) {
            *error =
                QStringLiteral("%1: record %2: %3").arg(QLatin1String(what)).arg(line).arg(st.lastError());
            return false;
        }
    }
    return true;
}

// A coordinate field: decimal degrees within range; empty means the source has none.
bool parseDegrees(const QString& text, double limit, std::optional<double>* value)
{
    // A missing coordinate is a valid answer, told apart from a malformed one by the return value:
    // true with no value here, false below.
    if (text.trimmed().isEmpty()) {
        value->reset();
        return true;
    }
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < -limit || v > limit)
        return false;
    *value = v;
    return true;
}

// Sets the centre (and for countries the codes) of rows already inserted: `sql` has @id, @lat,
// @lng and optionally @iso2 and @phone; rows are id, [iso2, phone,] latitude, longitude.
bool updatePlaces(SqlCipherConnection& db, const char* sql, const QList<QStringList>& rows, bool withCodes,
                  const char* what, QString* error)
{
    auto st = db.prepare(QString::fromLatin1(sql));
    if (!st.isValid()) {
        *error = QStringLiteral("%1: %2").arg(QLatin1String(what), db.lastError());
        return false;
    }
    // With codes a row is id, iso2, phone, latitude, longitude, so latitude is field 3 and at
    // least 5 fields are needed; without them it is field 1 and 3 fields are enough.
    const int latColumn = withCodes ? 3 : 1;
    qsizetype line = 1;
    for (const QStringList& row : rows) {
        ++line;
        int id = 0;
        std::optional<double> lat, lng;
        if (row.size() < latColumn + 2 || !parseId(row.at(0), &id) ||
            !parseDegrees(row.at(latColumn), 90, &lat) || !parseDegrees(row.at(latColumn + 1), 180, &lng)) {
            *error = QStringLiteral("%1: record %2 is not an id with a latitude and a longitude")
                         .arg(QLatin1String(what))
                         .arg(line);
            return false;
        }
        st.reset();
        st.bind("@id", static_cast<std::int64_t>(id));
        // A centre needs both values; if either is empty, neither is stored.
        if (lat && lng) {
            st.bindDouble("@lat", *lat);
            st.bindDouble("@lng", *lng);
        } else {
            st.bind("@lat", QString());
            st.bind("@lng", QString());
        }
        if (withCodes) {
            st.bind("@iso2", row.at(1).trimmed().toUpper());
            st.bind("@phone", row.at(2).trimmed());
        }
        // An UPDATE whose id matches no row still ends as Done, so places for unknown ids change
        // nothing and raise no error.
        if (st.step() != SqlCipherStatement::StepResult::Done) {
            *error =
                QStringLiteral("%1: record %2: %3").arg(QLatin1String(what)).arg(line).arg(st.lastError());
            return false;
        }
    }
    return true;
}

} // namespace

// Hashes the compressed bytes of the source and nothing else. A change to the table layout in
// Build alone therefore leaves the stamp as it was, and EnsureCatalogue keeps the existing
// catalogue.
QString CatalogueBuilder::Source::Stamp() const
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QByteArray* part : {&countriesGz, &statesGz, &citiesGz}) {
        // The length before each part fixes where it ends. Without it, parts "ab" and "c" would
        // hash like "a" and "bc"; with it the input is "2:ab1:c" against "1:a2:bc".
        const QByteArray size = QByteArray::number(part->size()) + ':';
        h.addData(size);
        h.addData(*part);
    }
    // Files without centres keep the stamp of earlier versions, so their catalogue is not rebuilt.
    for (const QByteArray* part : {&countryPlacesGz, &statePlacesGz, &cityPlacesGz}) {
        if (part->isEmpty())
            continue;
        const QByteArray size = QByteArray::number(part->size()) + ':';
        h.addData(size);
        h.addData(*part);
    }
    return QString::fromLatin1(h.result().toHex());
}

// Registers the resources before each read, which Qt allows any number of times, so callers need
// no set-up of their own. A name containing a slash gives an empty result, which keeps lookups
// directly under the catalogue prefix.
QByteArray CatalogueBuilder::DeliveredFile(const QString& name)
{
    initCatalogueResources();
    if (name.contains(QLatin1Char('/')))
        return {};
    return readResource(name);
}

CatalogueBuilder::Source CatalogueBuilder::Delivered()
{
    Source s;
    s.countriesGz = DeliveredFile(QStringLiteral("countries.csv.gz"));
    s.statesGz = DeliveredFile(QStringLiteral("states.csv.gz"));
    s.citiesGz = DeliveredFile(QStringLiteral("cities.csv.gz"));
    s.countryPlacesGz = DeliveredFile(QStringLiteral("country_places.csv.gz"));
    s.statePlacesGz = DeliveredFile(QStringLiteral("state_places.csv.gz"));
    s.cityPlacesGz = DeliveredFile(QStringLiteral("city_places.csv.gz"));
    return s;
}

// Returns an empty string when the file is missing, does not open with this key, or has no stamp
// row. A real stamp is 64 hex digits, so an empty one never matches and each of these cases leads
// to a new build.
QString CatalogueBuilder::StoredStamp(const QString& path, const QString& keyHex)
{
    if (!QFileInfo::exists(path))
        return {};
    SqlCipherConnection db;
    // Read-only, so checking the stamp neither creates nor alters a database.
    if (!db.open(path, keyHex, SqlCipherConnection::Mode::ReadOnly))
        return {};
    auto st = db.prepare(QStringLiteral("SELECT value FROM tblCatalogueInfo WHERE name = @name"));
    if (!st.isValid() || !st.bind("@name", QString::fromLatin1(kStampKey)))
        return {};
    return st.step() == SqlCipherStatement::StepResult::Row ? st.columnText(0) : QString();
}

// Returns true only once the finished file is at path. All tables are loaded before the temporary
// database is created, so bad input costs no disk work. The error argument may be null.
bool CatalogueBuilder::Build(const Source& source, const QString& path, const QString& keyHex, QString* error)
{
    QString dummy;
    QString& err = error ? *error : dummy;
    if (path.isEmpty()) {
        err = QStringLiteral("no path for the catalogue");
        return false;
    }
    // These three tables are required; the place tables are optional.
    if (source.countriesGz.isEmpty() || source.statesGz.isEmpty() || source.citiesGz.isEmpty()) {
        err = QStringLiteral("the catalogue data is missing");
        return false;
    }
    QList<QStringList> countries, states, cities;
    if (!loadTable(source.countriesGz, "countries",
                   {QStringLiteral("countryID"), QStringLiteral("name"), QStringLiteral("Short3Name")},
                   &countries, &err) ||
        !loadTable(source.statesGz, "states",
                   {QStringLiteral("stateID"), QStringLiteral("countryID"), QStringLiteral("name")}, &states,
                   &err) ||
        !loadTable(source.citiesGz, "cities",
                   {QStringLiteral("cityID"), QStringLiteral("stateID"), QStringLiteral("name")}, &cities,
                   &err))
        return false;
    QList<QStringList> countryPlaces, statePlaces, cityPlaces;
    // Centres are used as a full set: if one of the three place files is empty, the other two are
    // ignored and the catalogue is built without coordinates, short codes or phone codes.
    const bool withPlaces = !source.countryPlacesGz.isEmpty() && !source.statePlacesGz.isEmpty() &&
                            !source.cityPlacesGz.isEmpty();
    if (withPlaces &&
        (!loadTable(source.countryPlacesGz, "country places",
                    {QStringLiteral("countryID"), QStringLiteral("iso2"), QStringLiteral("phonecode"),
                     QStringLiteral("latitude"), QStringLiteral("longitude")},
                    &countryPlaces, &err) ||
         !loadTable(source.statePlacesGz, "state places",
                    {QStringLiteral("stateID"), QStringLiteral("latitude"), QStringLiteral("longitude")},
                    &statePlaces, &err) ||
         !loadTable(source.cityPlacesGz, "city places",
                    {QStringLiteral("cityID"), QStringLiteral("latitude"), QStringLiteral("longitude")},
                    &cityPlaces, &err)))
        return false;

    // Lies beside the target so that the rename stays on one volume, where it can replace the file
    // without copying. The random number keeps separate builds from sharing a file.
    const QString tmp =
        path + QStringLiteral(".building-") + QString::number(OrnUtils::GetRandomInt(100000, 999999));
    // A leftover with the same number would make the CREATE TABLE statements fail.
    QFile::remove(tmp);
    bool ok = false;
    {
        // The enclosing block ends the life of the connection and its statements before the rename
        // below, which Windows may refuse while the file is open.
        SqlCipherConnection db;
        ok = db.open(tmp, keyHex, SqlCipherConnection::Mode::ReadWriteCreate) &&
             db.exec(QStringLiteral("PRAGMA journal_mode=DELETE;")) &&
             db.exec(QStringLiteral(
                 "CREATE TABLE tblCountry (countryID INTEGER PRIMARY KEY, name TEXT, Short2Name TEXT, "
                 "Short3Name TEXT, phonecode TEXT, latitude REAL, longitude REAL);"
                 "CREATE TABLE tblStates (stateID INTEGER PRIMARY KEY, countryID INTEGER, name TEXT, "
                 "latitude REAL, longitude REAL);"
                 "CREATE TABLE tblCities (cityID INTEGER PRIMARY KEY, stateID INTEGER, name TEXT, "
                 "latitude REAL, longitude REAL);"
                 "CREATE INDEX idxStatesCountry ON tblStates (countryID);"
                 "CREATE INDEX idxCitiesState ON tblCities (stateID);"
                 "CREATE TABLE tblCatalogueInfo (name TEXT PRIMARY KEY, value TEXT);")) &&
             db.exec(QStringLiteral("BEGIN;"));
        // Only open, schema and BEGIN failures are read from the connection here; insertRows and
        // updatePlaces write their own messages, naming table and record.
        if (!ok)
            err = db.lastError();
        ok = ok &&
             insertRows(db, "INSERT INTO tblCountry (countryID, name, Short3Name) VALUES (@c0, @c1, @c2)",
                        countries, 1, "countries", &err) &&
             insertRows(db, "INSERT INTO tblStates (stateID, countryID, name) VALUES (@c0, @c1, @c2)", states,
                        2, "states", &err) &&
             insertRows(db, "INSERT INTO tblCities (cityID, stateID, name) VALUES (@c0, @c1, @c2)", cities, 2,
                        "cities", &err);
        // Runs after the inserts because these are UPDATE statements and need the rows to exist.
        ok = ok &&
             (!withPlaces ||
              (updatePlaces(db,
                            "UPDATE tblCountry SET Short2Name = @iso2, phonecode = @phone, latitude = @lat, "
                            "longitude = @lng WHERE countryID = @id",
                            countryPlaces, true, "country places", &err) &&
               updatePlaces(db, "UPDATE tblStates SET latitude = @lat, longitude = @lng WHERE stateID = @id",
                            statePlaces, false, "state places", &err) &&
               updatePlaces(db, "UPDATE tblCities SET latitude = @lat, longitude = @lng WHERE cityID = @id",
                            cityPlaces, false, "city places", &err)));
        if (ok) {
            // The stamp goes in last and in the same transaction as the rows, so a database that
            // carries a stamp also holds all the data it stands for.
            auto st = db.prepare(
                QStringLiteral("INSERT INTO tblCatalogueInfo (name, value) VALUES (@name, @value)"));
            ok = st.isValid() && st.bind("@name", QString::fromLatin1(kStampKey)) &&
                 st.bind("@value", source.Stamp()) && st.step() == SqlCipherStatement::StepResult::Done;
            if (!ok)
                err = st.isValid() ? st.lastError() : db.lastError();
            ok = ok && db.exec(QStringLiteral("COMMIT;"));
            if (!ok && err.isEmpty())
                err = db.lastError();
        }
    }
    if (ok) {
        std::error_code ec;
        // Replaces an existing file in one step on every platform.
        std::filesystem::rename(QFile::encodeName(tmp).toStdString(), QFile::encodeName(path).toStdString(),
                                ec);
        if (ec) {
            err = QStringLiteral("could not put the catalogue in place: ") +
                  QString::fromStdString(ec.message());
            ok = false;
        }
    }
    if (!ok) {
        // Reached from any failure after the temporary name was chosen, the rename included. The
        // journal is removed too, since an interrupted transaction can leave one beside the
        // database.
        QFile::remove(tmp);
        QFile::remove(tmp + QStringLiteral("-journal"));
    }
    return ok;
}

// UpToDate rests on the stamp alone; the rows are not checked. After Failed, an older catalogue
// may still be at path, as Build does not touch it before the rename.
CatalogueBuilder::Outcome CatalogueBuilder::EnsureCatalogue(const Source& source, const QString& path,
                                                            const QString& keyHex, QString* error)
{
    if (QFileInfo::exists(path) && StoredStamp(path, keyHex) == source.Stamp())
        return Outcome::UpToDate;
    return Build(source, path, keyHex, error) ? Outcome::Built : Outcome::Failed;
}

CatalogueBuilder::Outcome CatalogueBuilder::EnsureCatalogue(QString* error)
{
    // Serialises threads of this process: one that waited here during a build then finds the new
    // stamp and returns UpToDate. The lock covers neither other processes nor direct calls to the
    // other overload or to Build.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    return EnsureCatalogue(Delivered(), DataPaths::catalogueDatabase(), DatabaseKey::hex(), error);
}

// The ODbL asks for a notice with publicly used data, so the text keeps both the database's name
// and the licence's.
QString CatalogueBuilder::AttributionText()
{
    return QStringLiteral(
        "Contains information from Countries States Cities Database "
        "(https://github.com/dr5hn/countries-states-cities-database), which is made available "
        "here under the Open Database License (ODbL) (https://opendatacommons.org/licenses/odbl/1-0/).");
}
