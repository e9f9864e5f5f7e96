#pragma once

#include <QHash>
#include <QReadWriteLock>
#include <QString>

// Text lookup by language key. Tables are loaded by the language layer; before that every
// lookup answers its fallback (or the key itself when there is none).
class Lang
{
public:
    using Table = QHash<QString, QString>;

    static QString T(const QString& key, const QString& defaultValue = QString());

    // Makes the culture current and opens the program's language tables (resources). Answers the
    // empty text on success, otherwise the error; the previous state then stays.
    static QString Load(const QString& cultureName);
    // The program's table of one culture, read from the resources; empty when there is none.
    static Table BuiltInTable(const QString& cultureName, QString* error = nullptr);

    // Installs the table set (culture name -> table; "" is the neutral table) and the current culture.
    static void SetTables(const QHash<QString, Table>& tables, const QString& cultureName);
    static QString CurrentCulture();
    // Back to the state before any load (tests).
    static void Unload();

private:
    static QReadWriteLock s_lock;
    static QString _currentCulture;
    static QHash<QString, Table> _resManager;
    static bool s_loaded;
};
