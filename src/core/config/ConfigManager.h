#pragma once

#include <QList>
#include <QPair>
#include <QString>

// One INI entry read or written at a time; every call goes to the file, nothing is cached.
class ConfigManager
{
public:
    // The stored value, or defaultValue (trailing blanks dropped) when the file, the section or the
    // key is missing or the file cannot be read; cut to maxLength - 1 characters, as a read buffer
    // of maxLength characters with its terminator would be. Empty when maxLength is below 1.
    static QString ReadConfig(const QString& section, const QString& key, const QString& defaultValue,
                              int maxLength, const QString& iniPath);

    // Creates the file, the section or the key as needed and replaces an existing value. A failed
    // write leaves the file as it was; it is only reported on the diagnostic output.
    static void WriteConfig(const QString& section, const QString& key, const QString& value,
                            const QString& iniPath);

    // Several entries of one section in a single replacement of the file, so that a crash leaves
    // either all of them or none. False (with a diagnostic line) when nothing could be written.
    static bool WriteConfigs(const QString& section, const QList<QPair<QString, QString>>& entries,
                             const QString& iniPath);
};
