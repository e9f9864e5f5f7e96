/*
 * Connects a navigation bar's commands and address box to a map browser. A triggered command or
 * Return in the box reaches one of the three slots, which go through BrowserManager; the other way
 * round, the browser's addressTextRequested writes into the box. The browser is held by reference,
 * so it has to outlive this object.
 */
#include "MapNavigation.h"

#include "BrowserManager.h"
#include "common/Lang.h"
#include "MapBrowser.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>

MapNavigation::MapNavigation(MapBrowser& holder, QLineEdit* urlTextBox, QAction* backButton,
                             QAction* forwardButton, QAction* goButton, QObject* parent)
    : QObject(parent), m_holder(holder), m_url(urlTextBox)
{
    m_warn = [this](const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok,
                        m_url ? m_url->window() : nullptr);
        box.exec();
    };
    // Each control may be null and is then left unconnected.
    if (backButton)
        connect(backButton, &QAction::triggered, this, &MapNavigation::Back);
    if (forwardButton)
        connect(forwardButton, &QAction::triggered, this, &MapNavigation::Forward);
    if (goButton)
        connect(goButton, &QAction::triggered, this, &MapNavigation::Go);
    if (urlTextBox) {
        connect(urlTextBox, &QLineEdit::returnPressed, this, &MapNavigation::Go);
        // setText does not emit returnPressed, so showing an address here cannot start another
        // load.
        connect(&holder, &MapBrowser::addressTextRequested, urlTextBox, &QLineEdit::setText);
    }
}

void MapNavigation::Go()
{
    // A box that was destroyed reads as empty and ends in the warning.
    const QString url = m_url ? m_url->text().trimmed() : QString();
    if (url.isEmpty()) {
        m_warn(Lang::T(QStringLiteral("MesageTip_info"), QStringLiteral("Information")),
               Lang::T(QStringLiteral("FormMain_url_error"),
                       QStringLiteral("The address is not a valid web address.")));
        return;
    }
    BrowserManager::LoadUrl(m_holder, url);
}

void MapNavigation::Back()
{
    BrowserManager::GoBack(m_holder);
}

void MapNavigation::Forward()
{
    BrowserManager::GoForward(m_holder);
}
