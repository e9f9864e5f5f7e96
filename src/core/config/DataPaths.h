#pragma once

#include <QString>

// The files of the data folder. The names are stored spellings: a user's folder from any earlier
// version must keep opening.
class DataPaths
{
public:
    static inline const QString SettingsFileName = QStringLiteral("settings.ini");
    static inline const QString CatalogueFileName = QStringLiteral("Country.db");
    static inline const QString LeadDatabaseFileName = QStringLiteral("DEvaVere.db");
    static inline const QString KeyFileName = QStringLiteral("db.key");
    static inline const QString EngineCacheFolderName = QStringLiteral("Gmap_Cache");

    // Computes the paths below from the data folder (program start, or a test's set-up); they are
    // empty before. Call on the UI thread before any worker starts.
    static void Init();

    static QString settingsFile();
    static QString leadDatabase();
    static QString catalogueDatabase();
};
