#pragma once

#include <QByteArray>
#include <QString>

// Builds Country.db from the catalogue rows delivered with the program.
//
// The file is derived data: it is written to a temporary file beside the target and renamed into
// place, so an interrupted build leaves the previous file (or none), never a broken one. The
// file records a stamp of the data it was built from; a file whose stamp differs from the delivered
// data, or that the key does not open, is built again.
class CatalogueBuilder
{
public:
    // The three gzip CSV files of names (countries, states, cities) and the three of place centres
    // and country codes. The centres are optional: without them the places have no coordinates.
    struct Source
    {
        QByteArray countriesGz;
        QByteArray statesGz;
        QByteArray citiesGz;
        QByteArray countryPlacesGz;
        QByteArray statePlacesGz;
        QByteArray cityPlacesGz;

        // SHA-256 of the files, as hex.
        QString Stamp() const;
    };

    enum class Outcome
    {
        UpToDate,
        Built,
        Failed,
    };

    // The data delivered with the program (Qt resources under :/catalogue).
    static Source Delivered();

    // Builds the file at `path` unless it already holds this data and opens with the key.
    static Outcome EnsureCatalogue(const Source& source, const QString& path, const QString& keyHex,
                                   QString* error = nullptr);
    // The delivered data at DataPaths::catalogueDatabase() with DatabaseKey::hex(). Safe to call from
    // several threads; one build runs at a time.
    static Outcome EnsureCatalogue(QString* error = nullptr);

    // Always builds; the previous file stays when the build fails.
    static bool Build(const Source& source, const QString& path, const QString& keyHex, QString* error);

    // The stamp recorded in the file; empty when there is none or the file does not open.
    static QString StoredStamp(const QString& path, const QString& keyHex);

    // One delivered file by name (NOTICE.md, LICENSE-ODbL-1.0.txt, the CSVs); empty when unknown.
    static QByteArray DeliveredFile(const QString& name);

    // The notice that the data's licence asks for, for the about window and the like.
    static QString AttributionText();
};
