#pragma once

#include <functional>
#include <QObject>
#include <QPointer>

class MapBrowser;
class QAction;
class QLineEdit;

// The map browser's navigation bar behaviour, bound to the window's address box and its Back,
// Forward and Go commands.
class MapNavigation : public QObject
{
    Q_OBJECT
public:
    using WarningFn = std::function<void(const QString& title, const QString& text)>;

    MapNavigation(MapBrowser& holder, QLineEdit* urlTextBox, QAction* backButton, QAction* forwardButton,
                  QAction* goButton, QObject* parent = nullptr);

    // Modal warnings go through here so a test can answer them.
    void setWarningHandler(WarningFn fn) { m_warn = std::move(fn); }

public slots:
    void Go();
    void Back();
    void Forward();

private:
    MapBrowser& m_holder;
    QPointer<QLineEdit> m_url;
    WarningFn m_warn;
};
