#pragma once

#include "Settings.h"

#include <QString>

// Reads settings.ini into Settings through the table of Settings.cpp. Writers call ConfigManager
// with the table's spellings and set the Settings value in the same step.
class SettingsLoader
{
public:
    static inline const QString Section_FormSetting = QString(SettingSection::General);
    static inline const QString Section_systemcef = QString(SettingSection::Engine);
    static inline const QString Section_endpoints = QString(SettingSection::Endpoints);

    // Every [FormSetting] entry of the table, each read with its current value as the default (the
    // column list with the table's default). A stored value the table does not accept (a number that
    // does not parse or is out of range, an unknown language or column) is replaced by the table's
    // default with a diagnostic line, as are search delay bounds the wrong way round. Then the
    // [endpoints] override.
    static void Load(const QString& iniPath);

    // One entry of the table into Settings, by the rules of Load().
    static void Read(SettingKey key, const QString& iniPath);

    // [endpoints] map_base and site_base replace the built-in map site base and maker site root.
    // A missing, empty or malformed entry keeps the built-in address.
    static void ApplyEndpoints(const QString& iniPath);
    // The maker site root the last ApplyEndpoints took from [endpoints]; empty when none.
    static inline QString siteBaseOverride;

    // systemcef/delcache into Settings::clearCacheOnStart() (kept when it does not parse); returns it.
    static int ReadClearCacheOnStart(const QString& iniPath);
    static void WriteClearCacheOnStart(int value, const QString& iniPath);

    // Replaces a stored value that is not accepted by the default, and says so on the diagnostic output.
    static void fallBack(SettingKey key, const QString& stored);

    // A whole 32-bit number with an optional sign and blanks around it.
    static bool ParseInt(const QString& text, int* out);
};
