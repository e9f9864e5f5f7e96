#pragma once

#include <QString>
#include <QStringList>
#include <shared_mutex>

// The e-mail block list: a candidate containing any key is refused.
class EmailFilter
{
public:
    // Rebuilds the keys from the built-in list and Settings::excludedEmailKeys().
    static void Init();
    static const QStringList& BuiltInKeys();
    // Keys are unique without regard to case; each keeps the spelling it was first added with.
    static QStringList ForbiddenKeys();
    // True when the text contains a key (case-sensitive on the key as stored).
    static bool ContainsForbiddenKey(const QString& text);

private:
    // Never destroyed: an extraction abandoned by the miner may still read them while the process ends.
    static std::shared_mutex& lock();
    static QStringList& keys();
};
