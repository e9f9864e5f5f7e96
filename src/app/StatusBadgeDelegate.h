#pragma once

#include "model/StatusBadge.h"

#include <QColor>
#include <QStyledItemDelegate>

// Paints a status cell as a coloured badge: the state comes from BadgeStateRole, the text from the
// display role.
class StatusBadgeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int BadgeStateRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;

    static QColor ColorFor(BadgeState state);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
