#pragma once

#include <functional>
#include <QList>
#include <QString>
#include <utility>

// One row of a worksheet as the readers deliver it: only the cells that exist, in file order.
struct SheetRow
{
    int index = 0;                        // 0-based row number
    QList<std::pair<int, QString>> cells; // 0-based column, cell text

    // Text of a column; empty for a missing cell.
    QString text(int column) const
    {
        for (const auto& c : cells)
            if (c.first == column)
                return c.second;
        return {};
    }
};

// Receives each row in sheet order; answering false stops the reading.
using SheetRowSink = std::function<bool(const SheetRow&)>;
