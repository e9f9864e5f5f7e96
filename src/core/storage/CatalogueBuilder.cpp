#include "CatalogueBuilder.h"

#include "common/OrnUtils.h"
#include "config/MyGlobal.h"
#include "storage/CatalogueCsv.h"
#include "storage/CatalogueDb.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <filesystem>
#include <system_error>

static void initCatalogueResources()
{
    // The resources live in a static library; without this the linker drops them.
    Q_INIT_RESOURCE(catalogue);
}

namespace {

const char* const kStampKey = "data_stamp";

QByteArray readResource(const QString& name)
{
    QFile f(QStringLiteral(":/catalogue/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool parseId(const QString& text, int* id)
{
    bool ok = false;
    *id = text.toInt(&ok);
    return ok;
}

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

// Inserts rows of (integer id, integer parent id or name, name...) with one prepared statement.
bool insertRows(CatalogueDb& db, const char* sql, const QList<QStringList>& rows, int intColumns, const char* what,
                QString* error)
{
    auto st = db.prepare(sql);
    if (!st.isValid()) {
        *error = QStringLiteral("%1: %2").arg(QLatin1String(what), db.error());
        return false;
    }
    qsizetype line = 1;
    for (const QStringList& row : rows) {
        ++line;
        st.reset();
        for (int c = 0; c < row.size(); ++c) {
            if (c < intColumns) {
                int v = 0;
                if (!parseId(row.at(c), &v)) {
                    *error = QStringLiteral("%1: record %2: \"%3\" is not an id")
                                 .arg(QLatin1String(what))
                                 .arg(line)
                                 .arg(row.at(c).left(40));
                    return false;
                }
                st.bindInt(c + 1, v);
            } else {
                st.bindText(c + 1, row.at(c));
            }
        }
        st.step();
        if (!db.error().isEmpty()) {
            *error = QStringLiteral("%1: record %2: %3").arg(QLatin1String(what)).arg(line).arg(db.error());
            return false;
        }
    }
    return true;
}

} // namespace

QString CatalogueBuilder::Source::Stamp() const
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QByteArray* part : {&countriesGz, &statesGz, &citiesGz}) {
        const QByteArray size = QByteArray::number(part->size()) + ':';
        h.addData(size);
        h.addData(*part);
    }
    return QString::fromLatin1(h.result().toHex());
}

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
    return s;
}

QString CatalogueBuilder::StoredStamp(const QString& path, const QString& keyHex)
{
    CatalogueDb db(path, keyHex, CatalogueDb::Mode::ReadOnly);
    if (!db.isOpen())
        return {};
    auto st = db.prepare("SELECT value FROM tblCatalogueInfo WHERE name = ?1");
    if (!st.isValid())
        return {};
    st.bindText(1, QLatin1String(kStampKey));
    return st.step() ? st.columnText(0) : QString();
}

bool CatalogueBuilder::Build(const Source& source, const QString& path, const QString& keyHex, QString* error)
{
    QString dummy;
    QString& err = error ? *error : dummy;
    if (path.isEmpty()) {
        err = QStringLiteral("no path for the catalogue");
        return false;
    }
    if (source.countriesGz.isEmpty() || source.statesGz.isEmpty() || source.citiesGz.isEmpty()) {
        err = QStringLiteral("the catalogue data is missing");
        return false;
    }
    QList<QStringList> countries, states, cities;
    if (!loadTable(source.countriesGz, "countries", {QStringLiteral("countryID"), QStringLiteral("name"),
                                                      QStringLiteral("Short3Name")},
                   &countries, &err) ||
        !loadTable(source.statesGz, "states", {QStringLiteral("stateID"), QStringLiteral("countryID"),
                                                QStringLiteral("name")},
                   &states, &err) ||
        !loadTable(source.citiesGz, "cities", {QStringLiteral("cityID"), QStringLiteral("stateID"),
                                                QStringLiteral("name")},
                   &cities, &err))
        return false;

    const QString tmp = path + QStringLiteral(".building-") + QString::number(OrnUtils::GetRandomInt(100000, 999999));
    QFile::remove(tmp);
    bool ok = false;
    {
        CatalogueDb db(tmp, keyHex, CatalogueDb::Mode::Create);
        ok = db.isOpen() && db.exec("PRAGMA journal_mode=DELETE;") &&
             db.exec("CREATE TABLE tblCountry (countryID INTEGER PRIMARY KEY, name TEXT, Short2Name TEXT, "
                     "Short3Name TEXT);"
                     "CREATE TABLE tblStates (stateID INTEGER PRIMARY KEY, countryID INTEGER, name TEXT);"
                     "CREATE TABLE tblCities (cityID INTEGER PRIMARY KEY, stateID INTEGER, name TEXT);"
                     "CREATE TABLE tblCatalogueInfo (name TEXT PRIMARY KEY, value TEXT);") &&
             db.exec("BEGIN;");
        if (!ok)
            err = db.error();
        ok = ok &&
             insertRows(db, "INSERT INTO tblCountry (countryID, name, Short3Name) VALUES (?1, ?2, ?3)", countries, 1,
                        "countries", &err) &&
             insertRows(db, "INSERT INTO tblStates (stateID, countryID, name) VALUES (?1, ?2, ?3)", states, 2,
                        "states", &err) &&
             insertRows(db, "INSERT INTO tblCities (cityID, stateID, name) VALUES (?1, ?2, ?3)", cities, 2, "cities",
                        &err);
        if (ok) {
            auto st = db.prepare("INSERT INTO tblCatalogueInfo (name, value) VALUES (?1, ?2)");
            st.bindText(1, QLatin1String(kStampKey));
            st.bindText(2, source.Stamp());
            st.step();
            ok = db.error().isEmpty() && db.exec("COMMIT;");
            if (!ok)
                err = db.error();
        }
    }
    if (ok) {
        std::error_code ec;
        // Replaces an existing file in one step on every platform.
        std::filesystem::rename(QFile::encodeName(tmp).toStdString(), QFile::encodeName(path).toStdString(), ec);
        if (ec) {
            err = QStringLiteral("could not put the catalogue in place: ") + QString::fromStdString(ec.message());
            ok = false;
        }
    }
    if (!ok) {
        QFile::remove(tmp);
        QFile::remove(tmp + QStringLiteral("-journal"));
    }
    return ok;
}

CatalogueBuilder::Outcome CatalogueBuilder::EnsureCatalogue(const Source& source, const QString& path,
                                                            const QString& keyHex, QString* error)
{
    if (QFileInfo::exists(path) && StoredStamp(path, keyHex) == source.Stamp())
        return Outcome::UpToDate;
    return Build(source, path, keyHex, error) ? Outcome::Built : Outcome::Failed;
}

CatalogueBuilder::Outcome CatalogueBuilder::EnsureCatalogue(QString* error)
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    return EnsureCatalogue(Delivered(), MyGlobal::CountrydbPatch, MyGlobal::GmapdbChao, error);
}

QString CatalogueBuilder::AttributionText()
{
    return QStringLiteral("Contains information from Countries States Cities Database "
                          "(https://github.com/dr5hn/countries-states-cities-database), which is made available "
                          "here under the Open Database License (ODbL) (https://opendatacommons.org/licenses/odbl/1-0/).");
}
