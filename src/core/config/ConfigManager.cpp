/*
 * Reads and writes INI settings by loading the file into a fresh IniFile on each call. WriteConfig
 * is a one-entry WriteConfigs, which loads, changes the lines in memory and then saves once. Its
 * mutex orders writers within this process only; ReadConfig takes no lock and relies on Save
 * swapping in a complete file.
 */
#include "ConfigManager.h"

#include "common/Diag.h"
#include "IniFile.h"

#include <mutex>

QString ConfigManager::ReadConfig(const QString& section, const QString& key, const QString& defaultValue,
                                  int maxLength, const QString& iniPath)
{
    if (maxLength < 1)
        return QStringLiteral("");

    IniFile ini;
    std::optional<QString> stored;
    // A missing and an unreadable file are treated alike here: both leave nothing stored and lead
    // to the default.
    if (ini.Load(iniPath) == IniFile::LoadResult::Loaded)
        stored = ini.Value(section, key);

    QString value;
    // A key stored with an empty value counts as present, so the default is not used for it.
    if (stored) {
        value = *stored;
    } else {
        value = defaultValue.isNull() ? QStringLiteral("") : defaultValue;
        qsizetype end = value.size();
        while (end > 0 && value.at(end - 1) == QLatin1Char(' '))
            --end;
        value.truncate(end);
    }

    // Counted in UTF-16 units: a maxLength of 5 lets 4 through. If the fourth is the first half of
    // a surrogate pair, 3 remain.
    const qsizetype limit = static_cast<qsizetype>(maxLength) - 1;
    if (value.size() > limit) {
        qsizetype cut = limit;
        // Never leave half of a surrogate pair at the end.
        if (cut > 0 && value.at(cut - 1).isHighSurrogate())
            --cut;
        value.truncate(cut);
    }
    return value;
}

void ConfigManager::WriteConfig(const QString& section, const QString& key, const QString& value,
                                const QString& iniPath)
{
    WriteConfigs(section, {{key, value}}, iniPath);
}

bool ConfigManager::WriteConfigs(const QString& section, const QList<QPair<QString, QString>>& entries,
                                 const QString& iniPath)
{
    // Each write reads, changes and replaces the whole file; two at once would lose one of them.
    static std::mutex writing;
    const std::lock_guard lock(writing);
    IniFile ini;
    const IniFile::LoadResult loaded = ini.Load(iniPath);
    if (loaded == IniFile::LoadResult::Unreadable) {
        // Writing now would replace whatever the file holds with these entries alone.
        Diag::Line(QStringLiteral("WriteConfig异常: cannot read %1").arg(iniPath));
        return false;
    }
    // Load reports an empty path as Missing, which is otherwise a valid start for a new file, so
    // it is caught separately.
    if (iniPath.isEmpty()) {
        Diag::Line(QStringLiteral("WriteConfig异常: no file name"));
        return false;
    }
    const QByteArray before = ini.ToBytes();
    for (const auto& [key, value] : entries) {
        // Returning before Save drops the entries already set, since they exist only in memory.
        if (!ini.SetValue(section, key, value)) {
            Diag::Line(QStringLiteral("WriteConfig异常: cannot store [%1] %2").arg(section, key));
            return false;
        }
    }
    // Unchanged contents are not written again. A missing file goes on to Save even then, so that
    // it gets created.
    if (loaded == IniFile::LoadResult::Loaded && ini.ToBytes() == before)
        return true;
    QString error;
    if (!ini.Save(iniPath, &error)) {
        Diag::Line(QStringLiteral("WriteConfig异常: %1: %2").arg(iniPath, error));
        return false;
    }
    return true;
}
