#pragma once

#include <QString>

// A state (first-level subdivision) of the location catalogue.
struct StateItem
{
    int StateID = 0;
    QString Name;

    QString DisplayText() const { return Name; }
};
