/*
 * Draws an item view cell in two passes: the style paints the background and selection with the
 * text taken out, then a tinted rounded badge with a dot and the text goes on top. ColorFor
 * supplies the one base colour from which the fill, border, dot and text colours are made.
 */
#include "StatusBadgeDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

QColor StatusBadgeDelegate::ColorFor(BadgeState state)
{
    switch (state) {
    case BadgeState::Success:
        return QColor(82, 196, 26);
    case BadgeState::Processing:
        return QColor(22, 119, 255);
    case BadgeState::Default:
        return QColor(250, 140, 22);
    case BadgeState::Error:
        return QColor(245, 34, 45);
    case BadgeState::Neutral:
        break;
    }
    // Reached by Neutral and by numbers outside the enum, which paint can pass because it casts
    // the model's integer unchecked.
    return QColor(140, 140, 140);
}

void StatusBadgeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget); // background, selection

    const QVariant stateValue = index.data(BadgeStateRole);
    // The text was already cleared above, so a cell without a state shows its background only.
    if (!stateValue.isValid())
        return;
    const QColor color = ColorFor(static_cast<BadgeState>(stateValue.toInt()));

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect cell = option.rect.adjusted(6, 0, -6, 0);
    const QFontMetrics fm(option.font);
    const int dot = 6;
    // The badge is 28 px wider than its text, and textRect below takes 22 of them back. A 50 px
    // text gives a 78 px badge and 56 px for the text; in a 60 px cell only 38 px remain and the
    // text is elided.
    const int w = qMin(cell.width(), fm.horizontalAdvance(text) + dot + 22);
    const QRect badge(cell.left(), cell.center().y() - 10, w, 20);
    QColor fill = color;
    fill.setAlpha(28);
    QPainterPath path;
    path.addRoundedRect(badge, 4, 4);
    painter->fillPath(path, fill);
    painter->setPen(QPen(color, 1));
    painter->drawPath(path);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawEllipse(QPoint(badge.left() + 9, badge.center().y() + 1), dot / 2, dot / 2);
    painter->setPen(color.darker(130));
    painter->setFont(option.font);
    const QRect textRect = badge.adjusted(dot + 12, 0, -4, 0);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      fm.elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
}
