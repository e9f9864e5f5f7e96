#pragma once

#include "storage/DatabaseKey.h"

#include <QString>

// Whether the key and both databases can be used, checked once at start-up before any work that
// stores: a search or mining run over a store that cannot write would parse records and drop them.
struct StoreProblem
{
    enum class Part
    {
        None,
        Key,
        LeadDatabase,
        Catalogue,
    };
    Part part = Part::None;
    DatabaseKey::Problem::Kind keyKind = DatabaseKey::Problem::Kind::None;
    // The system's or library's reason; never key material.
    QString detail;

    explicit operator bool() const { return part != Part::None; }
};

class StoreCheck
{
public:
    // Loads the key unless it is loaded, opens the lead database and makes its tables, and opens the
    // place catalogue when it exists. The catalogue is derived data: one that the key does not
    // open is built again, and only one that cannot be rebuilt is a problem. Any thread.
    static StoreProblem Run();
};
