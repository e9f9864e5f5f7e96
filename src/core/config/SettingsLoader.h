#pragma once

#include <QString>

// Loads the stored settings into MyGlobal. Writers call ConfigManager::WriteConfig themselves and
// set the MyGlobal member in the same step.
class SettingsLoader
{
public:
    static inline const QString Section_FormSetting = QStringLiteral("FormSetting");
    static inline const QString Section_systemcef = QStringLiteral("systemcef");
    static inline const QString Section_endpoints = QStringLiteral("endpoints");

    // Read buffer sizes, terminator included.
    static constexpr int ShortBuffer = 100;
    static constexpr int ListBuffer = 5000;

    // The ten SettingsDialog entries, each read with the member's current value as its default; an
    // integer that does not parse keeps the member. Then the [endpoints] override.
    static void GetGlobalValue(const QString& iniPath);

    // [endpoints] map_base and site_base replace the built-in map site base and maker site root.
    // A missing, empty or malformed entry keeps the built-in address.
    static void ApplyEndpoints(const QString& iniPath);
    // The maker site root the last ApplyEndpoints took from [endpoints]; empty when none.
    static inline QString siteBaseOverride;

    // systemcef/delcache into MyGlobal::delcache (kept when it does not parse); returns it.
    static int ReadDelCache(const QString& iniPath);
    static void WriteDelCache(int value, const QString& iniPath);

    // A whole 32-bit number with an optional sign and blanks around it.
    static bool ParseInt(const QString& text, int* out);
};
