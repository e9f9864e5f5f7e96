// The website browsers of the main window and the browser pass of website mining.
#include "WebEngineSetup.h"
#include "BrowserPool.h"
#include "common/Diag.h"
#include "MainWindow.h"
#include "SiteBrowser.h"
#include "WebBrowserManager.h"
#include "webmine/DeepSearchPass.h"
#include "webmine/IPageLoader.h"
#include "model/ShownLeads.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QSplitter>
#include <QThread>
#include <QTimer>

namespace {
constexpr int BrowserInitWaitMs = 10000;
constexpr int BrowserInitPollMs = 50;
} // namespace

void MainWindow::StartSiteBrowsers(int workerCount)
{
    Q_UNUSED(workerCount)
    if (!m_deepPass) {
        m_deepPass = new DeepSearchPass(std::shared_ptr<IPageLoader>(), this);
        connect(m_deepPass, &DeepSearchPass::panesVisibleRequested, this, &MainWindow::showDeepPanes,
                Qt::QueuedConnection);
        if (!m_miner)
            connect(m_deepPass, &DeepSearchPass::progressTextChanged, this,
                    [this](const QString& text) { SetControlText(label_website_progress_num, text); });
    }
    StopSiteBrowsers();
    if (!WebEngineSetup::IsInitialized()) {
        Diag::Line(QStringLiteral("InitCefWorkerPoolAsync: the browser engine is not started"));
        splitter_deep->hide();
        return;
    }
    for (QWidget* pane : {panel_deep1, panel_deep2}) {
        SiteBrowser* model = WebBrowserManager::CreateBrowser(pane).release();
        model->setParent(this);
        m_siteBrowsers.append(model);
    }

    // Poll with the UI running; the browsers report in through its event loop.
    QElapsedTimer clock;
    clock.start();
    auto pending = [this] {
        for (const SiteBrowser* m : std::as_const(m_siteBrowsers))
            if (!m->IsInitOK)
                return true;
        return false;
    };
    while (pending() && clock.elapsed() < BrowserInitWaitMs) {
        QEventLoop wait;
        QTimer::singleShot(BrowserInitPollMs, &wait, &QEventLoop::quit);
        wait.exec();
    }
    if (pending())
        Diag::Line(QStringLiteral("InitCefWorkerPoolAsync: a website browser did not initialise in time"));

    m_browserPool = std::make_shared<BrowserPool>(this, m_siteBrowsers);
    m_deepPass->setLoader(m_browserPool);
    // From now on a mining run follows its HTTP pass with the browser pass (it also takes the
    // progress text); without browsers, records waiting for deep analysis keep waiting.
    if (m_miner)
        SetDeepSearchPass(m_deepPass);
    splitter_deep->hide();
}

bool MainWindow::BrowserPass(std::stop_token stop)
{
    if (!m_deepPass)
        return !stop.stop_requested();
    // The records are the UI thread's: the pass works from values copied there.
    MiningSnapshot snapshot;
    const auto take = [&snapshot] { snapshot = ShownLeads::TakeSnapshot(); };
    if (QThread::currentThread() == thread())
        take();
    else
        QMetaObject::invokeMethod(this, take, Qt::BlockingQueuedConnection);
    return m_deepPass->BrowserPass(snapshot, stop);
}

void MainWindow::showDeepPanes(bool visible)
{
    // The browsers take the map's place while pages load.
    splitter_deep->setVisible(visible);
    panel_cef_map->setVisible(!visible);
}

void MainWindow::StopSiteBrowsers()
{
    // A pass still running gets empty pages from here on; its last job ends as the pool goes.
    if (m_deepPass)
        m_deepPass->setLoader(nullptr);
    m_browserPool.reset();
    for (SiteBrowser* m : std::as_const(m_siteBrowsers)) {
        WebBrowserManager::Dispose(*m);
        delete m;
    }
    m_siteBrowsers.clear();
}
