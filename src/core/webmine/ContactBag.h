#pragma once

#include <mutex>
#include <QString>
#include <QStringList>

// One collection of found contacts of one kind; pages of one website add to it from several threads.
class ContactBag
{
public:
    void Add(const QString& value) { AddKeyed(value, QString()); }
    // A value whose twins share a key (a phone number's E.164 form): Joined keeps the first of them.
    void AddKeyed(const QString& value, const QString& key)
    {
        std::lock_guard lock(m_mutex);
        m_values.append(value);
        m_keys.append(key);
    }
    // Another collection's values with their keys; `from` is not this one.
    void AddAll(const ContactBag& from)
    {
        QStringList values, keys;
        {
            std::lock_guard lock(from.m_mutex);
            values = from.m_values;
            keys = from.m_keys;
        }
        std::lock_guard lock(m_mutex);
        m_values.append(values);
        m_keys.append(keys);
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
    // Distinct values (exact text, or key where one was given) joined with the field separator.
    QString Joined(const QString& separator) const;

private:
    mutable std::mutex m_mutex;
    QStringList m_values;
    QStringList m_keys; // one per value, empty where none was given
};
