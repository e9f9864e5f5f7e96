#pragma once

#include <stdexcept>

// Thrown inside the map search when Stop was pressed; the run's end handling tells it apart from
// real failures.
class SearchCanceled : public std::runtime_error
{
public:
    SearchCanceled() : std::runtime_error("The map search was canceled.") {}
};
