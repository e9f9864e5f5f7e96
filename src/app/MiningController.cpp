#include "MiningController.h"

#include "BrowserPool.h"
#include "common/Diag.h"
#include "common/Lang.h"
#include "config/Settings.h"
#include "Dialogs.h"
#include "MapPane.h"
#include "model/ShownLeads.h"
#include "SiteBrowser.h"
#include "storage/LeadStore.h"
#include "storage/pg/PgLeadStore.h"
#include "WebBrowserManager.h"
#include "WebEngineSetup.h"
#include "webmine/ClaimedMining.h"
#include "webmine/DeepSearchPass.h"
#include "webmine/EmailFilter.h"
#include "webmine/IPageLoader.h"
#include "webmine/WebsiteMiner.h"

#include <algorithm>
#include <exception>
#include <QPointer>
#include <QThread>

namespace {
constexpr int BrowserInitWaitMs = 10000;
constexpr int BrowserInitPollMs = 50;
} // namespace

MiningController::MiningController(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("miningController"));
    // Built once, after the settings were read: a later change of the user keys counts from the next start.
    EmailFilter::Init();
    m_miner = new WebsiteMiner(this);
    // The miner reports from its worker threads; these connections queue onto the UI thread.
    connect(m_miner, &WebsiteMiner::progressTextChanged, this, &MiningController::progressTextChanged);
    connect(m_miner, &WebsiteMiner::runFinished, this, &MiningController::runFinished);
    connect(m_miner, &WebsiteMiner::networkLost, this, &MiningController::askAfterNetworkLoss,
            Qt::QueuedConnection);
    m_browserPoll.setInterval(BrowserInitPollMs);
    connect(&m_browserPoll, &QTimer::timeout, this, [this] {
        m_browserPollLeft -= BrowserInitPollMs;
        bool pending = false;
        for (const SiteBrowser* m : std::as_const(m_siteBrowsers))
            pending = pending || !m->IsInitOK;
        if (!pending || m_browserPollLeft <= 0) {
            if (pending)
                Diag::Line(
                    QStringLiteral("InitCefWorkerPoolAsync: a website browser did not initialise in time"));
            finishSiteBrowserStart();
        }
    });
}

MiningController::~MiningController()
{
    stopSiteBrowsers();
}

void MiningController::start()
{
    if (m_miner->isRunning())
        return;
    // On a shared server the run mines batches this machine claimed, as the command line does,
    // never a site another machine mines; the shown rows get the results of those they show.
    if (const auto team = std::dynamic_pointer_cast<PgLeadStore>(LeadStore::Backend()))
        m_miner->setRounds(
            std::make_shared<ClaimedMining>(team, std::max(2 * Settings::workerCount(), 4),
                                            Settings::smartMode() && m_miner->hasBrowserPass()));
    else
        m_miner->setRounds(nullptr);
    m_miner->StartRun(); // does nothing further while a run is going on
}

void MiningController::askAfterNetworkLoss()
{
    if (!m_miner->isPaused())
        return; // stopped meanwhile
    const bool goOn =
        Dialogs::Confirm(qobject_cast<QWidget*>(parent()),
                         Lang::T(QStringLiteral("MesageTip_info"), QStringLiteral("Information")),
                         Lang::T(QStringLiteral("MesageText_mining_no_network"),
                                 QStringLiteral("No network connection: mining paused")),
                         Lang::T(QStringLiteral("MesageButton_Continue"), QStringLiteral("Continue")),
                         Lang::T(QStringLiteral("MesageButton_Stop"), QStringLiteral("Stop")));
    if (goOn)
        m_miner->ResumeMining();
    else
        stop();
}

void MiningController::stop()
{
    if (!m_miner->isRunning())
        return;
    try {
        m_miner->StopMining();
    } catch (const std::exception& e) {
        emit stopFailed(QString::fromLocal8Bit(e.what()));
    }
}

bool MiningController::isRunning() const
{
    return m_miner->isRunning();
}

void MiningController::stopForClosing()
{
    if (m_miner->isRunning())
        m_miner->StopMining();
}

void MiningController::waitForEnd()
{
    m_miner->waitForEnd();
}

void MiningController::startSiteBrowsers(MapPane& pane, std::function<void()> ready)
{
    if (!m_deepPass) {
        m_deepPass = new DeepSearchPass(std::shared_ptr<IPageLoader>(), this);
        connect(m_deepPass, &DeepSearchPass::panesVisibleRequested, this,
                &MiningController::siteBrowsersVisibleRequested, Qt::QueuedConnection);
    }
    stopSiteBrowsers();
    if (!WebEngineSetup::IsInitialized()) {
        Diag::Line(QStringLiteral("InitCefWorkerPoolAsync: the browser engine is not started"));
        if (ready)
            ready();
        return;
    }
    for (QWidget* host : pane.siteBrowserHosts()) {
        SiteBrowser* model = WebBrowserManager::CreateBrowser(host).release();
        model->setParent(this);
        m_siteBrowsers.append(model);
    }
    // The browsers report in through the UI's event loop; a timer looks for them meanwhile.
    m_browsersReady = std::move(ready);
    m_browserPollLeft = BrowserInitWaitMs;
    m_browserPoll.start();
}

void MiningController::finishSiteBrowserStart()
{
    m_browserPoll.stop();
    m_browserPool = std::make_shared<BrowserPool>(this, m_siteBrowsers);
    m_deepPass->setLoader(m_browserPool);
    // From now on a mining run follows its HTTP pass with the browser pass (it also takes the
    // progress text); without browsers, records waiting for deep analysis keep waiting.
    setDeepSearchPass(m_deepPass);
    emit siteBrowsersVisibleRequested(false);
    if (auto ready = std::exchange(m_browsersReady, {}))
        ready();
}

bool MiningController::browserPass(std::stop_token stop)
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

void MiningController::setDeepSearchPass(DeepSearchPass* pass)
{
    if (!pass) {
        m_miner->setBrowserPass({});
        return;
    }
    QPointer<DeepSearchPass> guard(pass);
    m_miner->setBrowserPass([guard](const MiningSnapshot& left, std::stop_token stop) {
        if (guard)
            guard->BrowserPass(left, stop);
    });
    connect(pass, &DeepSearchPass::panesVisibleRequested, this,
            &MiningController::siteBrowsersVisibleRequested, Qt::UniqueConnection);
    connect(pass, &DeepSearchPass::progressTextChanged, this, &MiningController::progressTextChanged,
            Qt::UniqueConnection);
}

void MiningController::stopSiteBrowsers()
{
    m_browserPoll.stop();
    m_browsersReady = {};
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
