#pragma once

#include <QString>

// A country of the location catalogue.
struct CountryItem
{
    int CountryID = 0;
    QString Name;
    QString Short2Name; // not delivered by the catalogue; kept for the record's shape
    QString Short3Name;

    QString DisplayText() const { return Name + QStringLiteral(" --") + Short3Name; }
};
