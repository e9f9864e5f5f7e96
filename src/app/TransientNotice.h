#pragma once

#include <QLabel>

// A notice over the top of a window that fades out by itself.
class TransientNotice : public QLabel
{
    Q_OBJECT
public:
    enum class Kind
    {
        Success,
        Warning,
    };
    static constexpr int VisibleMs = 2500;

    static TransientNotice* Show(QWidget* over, const QString& text, Kind kind);

private:
    TransientNotice(QWidget* window, const QString& text, Kind kind);
    void place();
};
