#pragma once

#include <QString>

// Passwords the program must keep (the proxy's, a database server's). The desktop's keyring holds
// them when one answers; otherwise they are sealed with AES-256-GCM under a key derived from the
// installation's key (db.key) in secrets.ini of the data folder. A secret never goes into
// settings.ini, a log or an error text.
class SecretStore
{
public:
    struct Result
    {
        bool ok = false;
        QString secret; // Load() only; empty when nothing is stored under the name
        QString error;  // worded for the user, never holding the secret
    };
    enum class Place
    {
        Keyring,
        SealedFile
    };

    static Result Store(const QString& name, const QString& secret);
    // ok with an empty secret when nothing is stored under the name.
    static Result Load(const QString& name);
    static Result Remove(const QString& name);

    // Where the last successful Store() put its secret.
    static Place LastPlace();
    // The file of the sealed secrets, beside settings.ini.
    static QString SealedFilePath();

    // Tests and machines without a desktop session: use the sealed file only.
    static void SetKeyringAllowed(bool allowed);
};
