#pragma once

#include <QDialog>

class QTextBrowser;

// The user guide shipped with the program, shown in its own window when the desktop has no
// program to open it with. Not modal: the user reads it beside the main window.
class HelpWindow : public QDialog
{
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // The guide's resource address for a language ("zh-CN" or any other for English).
    static QString GuideResource(const QString& culture);
    // Shows the guide in the current language.
    void showGuide();

    QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser;
};
