#pragma once

#include <QString>

// A text property of a record: a getter and a setter. Records change on the UI thread only, so
// they carry no notification; whoever changes a shown record tells its list.
#define TREVASKO_TEXT_PROPERTY(Name)                                                                         \
public:                                                                                                      \
    const QString& Name() const                                                                              \
    {                                                                                                        \
        return m_##Name;                                                                                     \
    }                                                                                                        \
    void set##Name(const QString& value)                                                                     \
    {                                                                                                        \
        m_##Name = value;                                                                                    \
    }                                                                                                        \
                                                                                                             \
private:                                                                                                     \
    QString m_##Name;

// Same for a whole number.
#define TREVASKO_INT_PROPERTY(Name)                                                                          \
public:                                                                                                      \
    int Name() const                                                                                         \
    {                                                                                                        \
        return m_##Name;                                                                                     \
    }                                                                                                        \
    void set##Name(int value)                                                                                \
    {                                                                                                        \
        m_##Name = value;                                                                                    \
    }                                                                                                        \
                                                                                                             \
private:                                                                                                     \
    int m_##Name = 0;
