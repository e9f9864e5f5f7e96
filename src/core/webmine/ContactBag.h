#pragma once

#include <mutex>
#include <QString>
#include <QStringList>

// One collection of found contacts of one kind; pages of one website add to it from several threads.
class ContactBag
{
public:
    void Add(const QString& value)
    {
        std::lock_guard lock(m_mutex);
        m_values.append(value);
    }
    QStringList Values() const
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }
    qsizetype Count() const
    {
        std::lock_guard lock(m_mutex);
        return m_values.size();
    }
    // Distinct values (exact text) joined with the field separator.
    QString Joined(const QString& separator) const;

private:
    mutable std::mutex m_mutex;
    QStringList m_values;
};
