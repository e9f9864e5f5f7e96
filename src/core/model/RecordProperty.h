#pragma once

#include <QString>

// Text properties follow one rule: store and notify on every assignment.
#define TREVASKO_TEXT_PROPERTY(Name)                                                                         \
public:                                                                                                    \
    const QString& Name() const { return m_##Name; }                                                       \
    void set##Name(const QString& value)                                                                   \
    {                                                                                                      \
        m_##Name = value;                                                                                  \
        PropertyChanged.Raise(this, QStringLiteral(#Name));                                                \
    }                                                                                                      \
                                                                                                           \
private:                                                                                                   \
    QString m_##Name;

// Same rule for a whole number that has no change test of its own.
#define TREVASKO_INT_PROPERTY(Name)                                                                          \
public:                                                                                                    \
    int Name() const { return m_##Name; }                                                                  \
    void set##Name(int value)                                                                              \
    {                                                                                                      \
        m_##Name = value;                                                                                  \
        PropertyChanged.Raise(this, QStringLiteral(#Name));                                                \
    }                                                                                                      \
                                                                                                           \
private:                                                                                                   \
    int m_##Name = 0;

// A status code changes only when the text differs (absent and empty are different codes); a
// change is announced as the code, its text and its badge, in that order.
template <typename Record>
void AssignStatusCode(Record* record, QString& stored, const QString& value)
{
    if (stored == value && stored.isNull() == value.isNull())
        return;
    stored = value;
    record->PropertyChanged.Raise(record, QStringLiteral("IsDo"));
    record->PropertyChanged.Raise(record, QStringLiteral("IsDoText"));
    record->PropertyChanged.Raise(record, QStringLiteral("Status"));
}

// Check and Id announce a change only when the value differs.
template <typename Record, typename T>
void AssignIfChanged(Record* record, T& stored, const T& value, const char* name)
{
    if (stored == value)
        return;
    stored = value;
    record->PropertyChanged.Raise(record, QString::fromLatin1(name));
}
