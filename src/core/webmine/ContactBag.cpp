/*
 * Joins the values in the order they were added, skipping repeats.
 */
#include "ContactBag.h"

#include <QSet>

QString ContactBag::Joined(const QString& separator) const
{
    std::lock_guard lock(m_mutex);
    QStringList distinct;
    QSet<QString> texts, keys;
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        const QString& key = m_keys.at(i);
        // An empty key matches nothing, so two values without keys are merged only when their
        // texts are equal.
        if (texts.contains(m_values.at(i)) || (!key.isEmpty() && keys.contains(key)))
            continue;
        texts.insert(m_values.at(i));
        if (!key.isEmpty())
            keys.insert(key);
        distinct.append(m_values.at(i));
    }
    return distinct.join(separator);
}
