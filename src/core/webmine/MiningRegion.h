#pragma once

#include <QString>

class Lead;

// The region a merchant's national phone numbers are read in, as an ISO 3166 alpha-2 code.
namespace MiningRegion {

// The record's place country code (from the map listing), else the code of the country its search
// ran in, else empty. The catalogue's country names are read once per catalogue file (again when the
// file changes), only when a record needs them. Thread-safe.
QString Of(const Lead& record, const QString& cataloguePath, const QString& keyHex);
// DataPaths::catalogueDatabase() with DatabaseKey::hex().
QString Of(const Lead& record);
// The same from the two stored fields: the place's country code and the search's country.
QString Of(const QString& countryCode, const QString& sourceCountry);

} // namespace MiningRegion
