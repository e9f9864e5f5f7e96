/*
 * Puts a short message over a widget's window and deletes it after VisibleMs. Show is the only way
 * to create one; the constructor styles the label and then places it once, so it does not follow a
 * later resize.
 */
#include "TransientNotice.h"

#include <QTimer>

TransientNotice* TransientNotice::Show(QWidget* over, const QString& text, Kind kind)
{
    QWidget* window = over ? over->window() : nullptr;
    if (!window)
        return nullptr;
    auto* notice = new TransientNotice(window, text, kind);
    notice->show();
    notice->raise();
    // The notice deletes itself, so callers must not keep the returned pointer. As the timer's
    // context it also cancels the call if the window destroys it earlier.
    QTimer::singleShot(VisibleMs, notice, &QObject::deleteLater);
    return notice;
}

TransientNotice::TransientNotice(QWidget* window, const QString& text, Kind kind) : QLabel(text, window)
{
    setObjectName(QString()); // never translated
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    if (kind == Kind::Success) {
        QFont f = font();
        f.setPointSizeF(11);
        setFont(f);
        setStyleSheet(QStringLiteral("background:#f6ffed; color:#135200; border:1px solid #b7eb8f;"
                                     " border-radius:6px; padding:8px 16px;"));
    } else {
        setStyleSheet(QStringLiteral("background:#fffbe6; color:#613400; border:1px solid #ffe58f;"
                                     " border-radius:6px; padding:8px 16px;"));
    }
    place();
}

void TransientNotice::place()
{
    QWidget* w = parentWidget();
    // The width limit comes before adjustSize because the wrapped height depends on it. The top is
    // a sixth of the window's height, at most 90: 480 gives 80, 900 gives 90.
    setMaximumWidth(qMax(200, w->width() / 2));
    adjustSize();
    move((w->width() - width()) / 2, qMin(90, qMax(0, w->height() / 6)));
}
