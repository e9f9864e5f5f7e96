#pragma once

#include <QString>

// What a store operation did: done, or the reason it was not (the library's text, never the key).
struct StoreResult
{
    bool ok = true;
    QString error;

    static StoreResult Failed(const QString& why) { return {false, why}; }
    explicit operator bool() const { return ok; }
};

// The rows a read found, or the reason it could not read them all. A failed read's rows are
// only those before the failure; a window keeps what it shows instead.
template <typename Rows> struct StoreRead
{
    Rows rows;
    StoreResult result;

    bool ok() const { return result.ok; }
    const QString& error() const { return result.error; }
};
