#pragma once

#include <QTimer>
#include <QWidget>

// Half-transparent panel over a widget with a turning 32 x 32 loading picture.
class LoadingOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int IconSize = 32;

    explicit LoadingOverlay(QWidget* over);
    QWidget* icon() const { return m_icon; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeIcon();
    QWidget* m_icon;
};
