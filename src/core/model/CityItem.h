#pragma once

#include <QString>

// A city of the location catalogue. It carries no state id: its state is found through the caches.
struct CityItem
{
    int CityID = 0;
    QString Name;

    QString DisplayText() const { return Name; }
};
