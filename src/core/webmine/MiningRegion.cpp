/*
 * Settles a region code from two stored fields, falling back from the place's own code to a lookup
 * of the search country's name. The overloads of Of differ only in where the fields, the catalogue
 * path and the key come from; they all end in fromFields. The lookup goes through a map per
 * catalogue file that all threads share under one mutex.
 */
#include "MiningRegion.h"

#include "common/Diag.h"
#include "config/DataPaths.h"
#include "model/Lead.h"
#include "storage/DatabaseKey.h"
#include "storage/SqlCipherConnection.h"

#include <mutex>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>

namespace MiningRegion {

namespace {

// A two-letter code as written, upper-case, else empty ("-" of a listing without one, a name).
QString alpha2(const QString& text)
{
    const QString t = text.trimmed().toUpper();
    if (t.size() != 2)
        return {};
    for (const QChar c : t)
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            return {};
    return t;
}

// Used both to fill the map and to search it, so " GERMANY" finds the row "Germany".
QString nameKey(const QString& name)
{
    return name.trimmed().toCaseFolded();
}

// Country name -> alpha-2 of one catalogue file, as it was at one modification time.
struct CountryCodes
{
    QDateTime modified;
    QHash<QString, QString> byName;
};

// Rows without a usable two-letter code are left out, and of two rows with the same folded name
// the later one wins.
QHash<QString, QString> readCodes(const QString& path, const QString& keyHex)
{
    QHash<QString, QString> out;
    SqlCipherConnection db;
    if (!db.open(path, keyHex, SqlCipherConnection::Mode::ReadOnly)) {
        Diag::Line(QStringLiteral("Country codes not read: ") + db.lastError());
        return out;
    }
    auto st =
        db.prepare(QStringLiteral("SELECT name, Short2Name FROM tblCountry WHERE Short2Name IS NOT NULL"));
    if (!st.isValid()) {
        Diag::Line(QStringLiteral("Country codes not read: ") + db.lastError());
        return out;
    }
    for (;;) {
        const SqlCipherStatement::StepResult r = st.step();
        if (r == SqlCipherStatement::StepResult::Done)
            break;
        if (r == SqlCipherStatement::StepResult::Error) {
            Diag::Line(QStringLiteral("Country codes not read: ") + st.lastError());
            // An error midway drops the rows read so far, so half a list never passes for the
            // whole one.
            return {};
        }
        const QString code = alpha2(st.columnText(1));
        if (!code.isEmpty())
            out.insert(nameKey(st.columnText(0)), code);
    }
    return out;
}

QString codeOfCountry(const QString& name, const QString& path, const QString& keyHex)
{
    static std::mutex mutex;
    static QHash<QString, CountryCodes> byFile;
    // Taken before the file is read: if the file changes in between, the older time is stored and
    // the next call reads it again.
    const QDateTime modified = QFileInfo(path).lastModified();
    // Held during the read as well, so threads that need the same file wait for one read instead
    // of each doing their own.
    std::lock_guard lock(mutex);
    auto it = byFile.find(path);
    if (it == byFile.end() || it->modified != modified)
        it = byFile.insert(path, CountryCodes{modified, readCodes(path, keyHex)});
    return it->byName.value(nameKey(name));
}

QString fromFields(const QString& countryCode, const QString& sourceCountry, const QString& cataloguePath,
                   const QString& keyHex)
{
    // "de " gives "DE" at once; "-" or "DEU" gives nothing and leaves the decision to the search
    // country.
    const QString own = alpha2(countryCode);
    if (!own.isEmpty())
        return own;
    const QString source = sourceCountry.trimmed();

    if (source.isEmpty() || source == QLatin1String(Lead::NoValue))
        return {};
    return codeOfCountry(source, cataloguePath, keyHex);
}

} // namespace

QString Of(const Lead& record, const QString& cataloguePath, const QString& keyHex)
{
    return fromFields(record.CountryCode(), record.SourceCountry(), cataloguePath, keyHex);
}

QString Of(const QString& countryCode, const QString& sourceCountry)
{
    return fromFields(countryCode, sourceCountry, DataPaths::catalogueDatabase(), DatabaseKey::hex());
}

QString Of(const Lead& record)
{
    return Of(record, DataPaths::catalogueDatabase(), DatabaseKey::hex());
}

} // namespace MiningRegion
