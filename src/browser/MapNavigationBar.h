#pragma once

#include <QToolBar>

#include <functional>

class Gmap_Cef_Model;
class QLineEdit;
class QToolButton;

// The map browser's navigation bar: Back, Forward, the address box and Go.
class MapNavigationBar : public QToolBar
{
    Q_OBJECT
public:
    using WarningFn = std::function<void(const QString& title, const QString& text)>;

    MapNavigationBar(Gmap_Cef_Model& holder, QWidget* parent = nullptr);

    QLineEdit* urlTextBox() const { return m_url; }
    // Modal warnings go through here so a test can answer them.
    void setWarningHandler(WarningFn fn) { m_warn = std::move(fn); }

public slots:
    void goButton_Click();
    void backButton_Click();
    void forwardButton_Click();

private:
    Gmap_Cef_Model& m_holder;
    QLineEdit* m_url;
    WarningFn m_warn;
};
