#include "SearchController.h"

#include "BrowserManager.h"
#include "common/Diag.h"
#include "common/Lang.h"
#include "Dialogs.h"
#include "MapBrowser.h"
#include "MapPane.h"
#include "mapsearch/KeywordTaskStore.h"
#include "mapsearch/ResponseQueue.h"
#include "WebEngineSetup.h"

#include <exception>
#include <QPointer>

SearchController::SearchController(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("searchController"));
}

SearchController::~SearchController()
{
    endDriver();
}

void SearchController::startMapBrowser(MapPane& pane, QWidget* dialogParent)
{
    if (m_browser)
        return;
    if (!WebEngineSetup::IsInitialized()) {
        Diag::Line(QStringLiteral("Init_cef_gmap: 浏览器引擎未启动, 不创建地图浏览器"));
        return;
    }
    m_browser = new MapBrowser(this);
    BrowserManager::CreateBrowser(*m_browser, pane.mapHost());
    QPointer<QWidget> parent(dialogParent);
    pane.attachNavigation(*m_browser, [parent](const QString& title, const QString& text) {
        Dialogs::Message(parent, title, text, DialogRequest::Icon::Warning,
                         Lang::T(QStringLiteral("MesageButton_OK"), QStringLiteral("OK")));
    });

    m_keywordStore = std::make_shared<KeywordTaskStore>();
    m_driver = new KeywordSearchDriver(m_browser->Page(), *m_keywordStore, this);
    connect(m_driver, &KeywordSearchDriver::runStateChanged, this, &SearchController::runStateChanged);
    connect(m_driver, &KeywordSearchDriver::progressChanged, this, &SearchController::progressChanged);
    connect(m_driver, &KeywordSearchDriver::messageRequested, this, &SearchController::messageRequested);
    connect(m_driver, &KeywordSearchDriver::reloadRequested, this, &SearchController::reloadRequested);
}

void SearchController::start()
{
    if (m_driver)
        m_driver->StartSearch();
}

void SearchController::stop()
{
    if (!m_driver) // no map browser, no search to stop
        return;
    try {
        m_driver->StopSearch();
    } catch (const std::exception& e) {
        Diag::Line(QStringLiteral("StopTaskException: ") + QString::fromUtf8(e.what()));
        emit messageRequested(KeywordSearchDriver::MessageKind::Plain,
                              Lang::T(QStringLiteral("MesageText_stop_failed"),
                                      QStringLiteral("The run could not be stopped: %1"))
                                  .arg(QString::fromUtf8(e.what())));
    }
    // The website mining stops through its own handler of the same command.
    ResponseQueue::StopConsumer();
}

void SearchController::endDriver()
{
    delete m_driver;
    m_driver = nullptr;
}

void SearchController::stopMapBrowser()
{
    if (m_browser)
        BrowserManager::Dispose(*m_browser);
    delete m_browser;
    m_browser = nullptr;
    m_keywordStore.reset();
}
