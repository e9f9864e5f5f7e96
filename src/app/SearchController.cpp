#include "SearchController.h"

#include "BrowserManager.h"
#include "common/Diag.h"
#include "common/Lang.h"
#include "Dialogs.h"
#include "MapBrowser.h"
#include "MapPane.h"
#include "mapsearch/AreaSplitSetup.h"
#include "mapsearch/KeywordTaskStore.h"
#include "mapsearch/ResponseQueue.h"
#include "WebEngineSetup.h"

#include <exception>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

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
    m_dialogParent = dialogParent;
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
    connect(m_driver, &KeywordSearchDriver::pauseRequested, this, &SearchController::askToContinue);
    connect(m_driver, &KeywordSearchDriver::cellProgressChanged, this,
            &SearchController::cellProgressChanged);
}

void SearchController::askToContinue(const QString& text)
{
    if (!m_driver)
        return;
    const bool again = Dialogs::Confirm(
        m_dialogParent,
        Lang::T(QStringLiteral("MapSearch_paused_title"), QStringLiteral("Map search paused")), text,
        Lang::T(QStringLiteral("MapSearch_paused_continue"), QStringLiteral("Continue")),
        Lang::T(QStringLiteral("MapSearch_paused_stop"), QStringLiteral("Stop")),
        DialogRequest::Icon::Warning);
    if (!m_driver)
        return;
    if (again)
        m_driver->ContinueSearch();
    else
        m_driver->StopSearch();
}

void SearchController::showPendingCount()
{
    if (m_driver && m_driver->isRunning())
        return;
    if (!m_keywordStore)
        m_keywordStore = std::make_shared<KeywordTaskStore>();
    auto* watcher = new QFutureWatcher<int>(this);
    connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (m_driver && m_driver->isRunning())
            return; // the run counts for itself
        emit progressChanged(0, watcher->result());
    });
    const std::shared_ptr<IKeywordTaskStore> store = m_keywordStore;
    watcher->setFuture(QtConcurrent::run([store] {
        try {
            return static_cast<int>(store->GetPendingTasks().size());
        } catch (const std::exception& e) {
            Diag::Line(QStringLiteral("[search] pending count: ") + QString::fromUtf8(e.what()));
            return 0;
        }
    }));
}

void SearchController::start()
{
    if (!m_driver)
        return;
    // The area split settings of this run, as the settings window left them.
    m_driver->setAreaSplit(AreaSplitSetup::FromSettings());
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
        emit messageRequested(KeywordSearchDriver::MessageKind::Error,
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
