/*
 * Builds a toolbar with Back, Forward, an address box and Go, and ties it to a map browser. The
 * constructor makes the controls and their connections; afterwards the slots pass each request to
 * BrowserManager, while the browser's addressTextRequested updates the box. The browser is held by
 * reference and has to outlive the bar, whereas the box is a child of the bar and lives as long as
 * it does.
 */
#include "MapNavigationBar.h"

#include "BrowserManager.h"
#include "Gmap_Cef_Model.h"
#include "common/Lang.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>

#include <exception>

MapNavigationBar::MapNavigationBar(Gmap_Cef_Model& holder, QWidget* parent)
    : QToolBar(parent), m_holder(holder), m_url(new QLineEdit(this))
{
    setObjectName(QStringLiteral("toolStripMainBrowser"));
    setMovable(false);
    setFloatable(false);
    setFixedHeight(27);
    // The default handler blocks in a modal box until it is answered.
    m_warn = [this](const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
        box.exec();
    };

    QAction* back = addAction(Lang::T(QStringLiteral("FormMain.backButton"), QStringLiteral("Back")));
    back->setObjectName(QStringLiteral("backButton"));
    QAction* forward = addAction(Lang::T(QStringLiteral("FormMain.forwardButton"), QStringLiteral("Forward")));
    forward->setObjectName(QStringLiteral("forwardButton"));
    addSeparator();
    m_url->setObjectName(QStringLiteral("urlTextBox"));
    addWidget(m_url);
    QAction* go = addAction(Lang::T(QStringLiteral("FormMain.goButton"), QStringLiteral("Go")));
    go->setObjectName(QStringLiteral("goButton"));

    connect(back, &QAction::triggered, this, &MapNavigationBar::backButton_Click);
    connect(forward, &QAction::triggered, this, &MapNavigationBar::forwardButton_Click);
    connect(go, &QAction::triggered, this, &MapNavigationBar::goButton_Click);
    connect(m_url, &QLineEdit::returnPressed, this, &MapNavigationBar::goButton_Click);
    // setText does not emit returnPressed, so a shown address is not loaded again.
    connect(&holder, &Gmap_Cef_Model::addressTextRequested, m_url, &QLineEdit::setText);
}

void MapNavigationBar::goButton_Click()
{
    // Qt does not support exceptions leaving a slot, so a failing load is turned into a warning
    // here.
    try {
        const QString url = m_url->text().trimmed();
        if (url.isEmpty()) {
            m_warn(Lang::T(QStringLiteral("MesageTip_info"), QStringLiteral("Information")), QStringLiteral("Url Error"));
            return;
        }
        BrowserManager::LoadUrl(m_holder, url);
    } catch (const std::exception& e) {
        m_warn(QStringLiteral("Error"), QString::fromUtf8(e.what()));
    }
}

void MapNavigationBar::backButton_Click()
{
    BrowserManager::GoBack(m_holder);
}

void MapNavigationBar::forwardButton_Click()
{
    BrowserManager::GoForward(m_holder);
}
