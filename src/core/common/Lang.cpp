#include "Lang.h"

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
    while (true) {
        const auto table = _resManager.constFind(culture);
        if (table != _resManager.constEnd()) {
            const auto it = table->constFind(key);
            if (it != table->constEnd()) {
                if (!it->isEmpty())
                    return *it;
                break;
            }
        }
        if (culture.isEmpty())
            break;
        const qsizetype dash = culture.lastIndexOf(QLatin1Char('-'));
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

void Lang::SetCulture(const QString& cultureName)
{
    QWriteLocker lock(&s_lock);
    _currentCulture = cultureName;
}

QString Lang::CurrentCulture()
{
    QReadLocker lock(&s_lock);
    return _currentCulture;
}

bool Lang::HasTables()
{
    QReadLocker lock(&s_lock);
    return s_loaded;
}

void Lang::Unload()
{
    QWriteLocker lock(&s_lock);
    _resManager.clear();
    s_loaded = false;
}
