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
