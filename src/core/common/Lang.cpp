/*
 * Looks up display texts by key in one table per culture. Load reads the two built-in tables
 * through BuiltInTable and hands them to SetTables, which installs them together with the current
 * culture; T then searches them. Tables, culture and loaded flag share one read-write lock, so
 * lookups can run side by side while an install or Unload excludes them.
 */
#include "Lang.h"

#include <mutex>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

// The tables live in a static library, so their resource must be registered by hand.
static void initLangResources()
{
    // The macro declares a function of its own, so it has to be used outside any namespace; this
    // is why the wrapper is a free function at global scope.
    Q_INIT_RESOURCE(trevasko_lang);
}

QReadWriteLock Lang::s_lock;
QString Lang::_currentCulture = QStringLiteral("en-US");
QHash<QString, Lang::Table> Lang::_resManager;
bool Lang::s_loaded = false;

QString Lang::T(const QString& key, const QString& defaultValue)
{
    QReadLocker lock(&s_lock);
    if (!s_loaded)
        return defaultValue.isNull() ? key : defaultValue;

    // Specific culture, then its parents ("zh-CN" -> "zh"), then the neutral table.
    QString culture = _currentCulture;
    // Each round tries one culture and then shortens it: "zh-Hans-CN", "zh-Hans", "zh", "". The
    // empty name is tried last and ends the loop.
    while (true) {
        const auto table = _resManager.constFind(culture);
        if (table != _resManager.constEnd()) {
            const auto it = table->constFind(key);
            if (it != table->constEnd()) {
                if (!it->isEmpty())
                    return *it;
                // A key that is present with an empty text ends the search here: parent cultures
                // are not asked and the caller's fallback is used.
                break;
            }
        }
        if (culture.isEmpty())
            break;
        const qsizetype dash = culture.lastIndexOf(QLatin1Char('-'));
        // A dash at position 0 leaves no parent name, so the neutral table comes next.
        culture = dash > 0 ? culture.left(dash) : QString();
    }
    return defaultValue;
}

void Lang::SetTables(const QHash<QString, Table>& tables, const QString& cultureName)
{
    QWriteLocker lock(&s_lock);
    _resManager = tables;
    _currentCulture = cultureName;
    s_loaded = true;
}

QString Lang::CurrentCulture()
{
    QReadLocker lock(&s_lock);
    return _currentCulture;
}

void Lang::Unload()
{
    QWriteLocker lock(&s_lock);
    _resManager.clear();
    s_loaded = false;
}

Lang::Table Lang::BuiltInTable(const QString& cultureName, QString* error)
{
    static std::once_flag once;
    // Lookups may start on several threads; call_once makes the later ones wait until the resource
    // is registered, which must happen before the file is opened.
    std::call_once(once, initLangResources);
    Table table;
    QFile file(QStringLiteral(":/trevasko/lang/%1.json").arg(cultureName));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("no language table for \"%1\"").arg(cultureName);
        return table;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("language table %1: %2").arg(cultureName, parseError.errorString());
        return table;
    }
    const QJsonObject obj = doc.object();
    // A value that is not a JSON string becomes an empty text, which T treats as having no
    // translation.
    for (auto it = obj.begin(); it != obj.end(); ++it)
        table.insert(it.key(), it.value().toString());
    return table;
}

QString Lang::Load(const QString& cultureName)
{
    // The culture must be one the program knows; QLocale turns anything it cannot read into "C".
    const QLocale culture(cultureName);
    if (cultureName.isEmpty() || culture.language() == QLocale::C)
        return QStringLiteral("unknown culture \"%1\"").arg(cultureName);

    QString error;
    QHash<QString, Table> tables;
    // Both tables are read before SetTables is called, so a failure on the second one returns with
    // nothing installed.
    for (const QString& name : {QStringLiteral("en-US"), QStringLiteral("zh-CN")}) {
        Table t = BuiltInTable(name, &error);
        if (t.isEmpty())
            return error;
        tables.insert(name, std::move(t));
    }
    SetTables(tables, cultureName);
    return {};
}
