#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <shared_mutex>

// The e-mail block list. A built-in key matches by its kind: "name@" a whole local part, "x@y" a whole
// address, a word ("image") a whole local part or the name of the domain, a domain ("wixpress.com") the
// domain or its parent, an extension (".png") the end, "@2x" the first label of the domain, anything
// else (a version number) anywhere. A key the user adds matches anywhere in the address.
class EmailFilter
{
public:
    // Rebuilds the keys from the built-in list and Settings::excludedEmailKeys().
    static void Init();
    static const QStringList& BuiltInKeys();
    // Keys are unique without regard to case; each keeps the spelling it was first added with.
    static QStringList ForbiddenKeys();
    // True when a key refuses the lower-case address (case-sensitive on the key as stored).
    static bool ContainsForbiddenKey(const QString& text);

private:
    // Never destroyed: an extraction abandoned by the miner may still read them while the process ends.
    static std::shared_mutex& lock();
    enum class KeyKind
    {
        Nothing,
        LocalPart,
        Address,
        FirstLabel,
        Ending,
        Word,
        Domain,
        Anywhere,
    };
    struct Key
    {
        QString text;
        QString domain;
        KeyKind kind;
    };
    static Key classify(const QString& key, bool builtIn);
    static QStringList& keys();
    static QList<Key>& matchers();
};
