#include "LoadingOverlay.h"

#include <QEvent>
#include <QPainter>

namespace {

// The animated picture: twelve spokes whose brightness turns round.
class Spinner : public QWidget
{
public:
    explicit Spinner(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(LoadingOverlay::IconSize, LoadingOverlay::IconSize);
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % 12;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            QColor c(63, 81, 181);
            c.setAlphaF(0.15 + 0.85 * ((i - m_step + 12) % 12) / 11.0);
            p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -8), QPointF(0, -14));
            p.rotate(30);
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace

LoadingOverlay::LoadingOverlay(QWidget* over) : QWidget(over), m_icon(new Spinner(this))
{
    m_icon->setObjectName(QStringLiteral("loadingIcon_mobile"));
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    setGeometry(over->rect());
    over->installEventFilter(this);
    placeIcon();
}

bool LoadingOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void LoadingOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(240, 240, 240, 128));
}

void LoadingOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeIcon();
}

// Centred across, a little above the middle.
void LoadingOverlay::placeIcon()
{
    const int x = (width() - IconSize) / 2;
    const int y = static_cast<int>(((height() - IconSize) / 2) * 0.85);
    m_icon->move(x, y);
}
