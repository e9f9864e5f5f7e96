// The website mining command of the main window: the run itself is WebsiteMiner's, the window
// switches its commands, shows progress and the end notice, and passes Stop on.
#include "MainWindow.h"

#include "Dialogs.h"
#include "common/Lang.h"
#include "webmine/DeepSearchPass.h"
#include "webmine/EmailFilter.h"
#include "webmine/WebsiteMiner.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QSplitter>

void MainWindow::Init_WebsiteMining()
{
    // Built once, after the settings were read: a later change of the user keys counts from the next start.
    EmailFilter::Init();
    m_miner = new WebsiteMiner(this);
    connect(toolStripButton_SearchEmail, &QAction::triggered, this, &MainWindow::toolStripButton_SearchEmail_Click);
    connect(toolStripButton_Search_Stop, &QAction::triggered, this, &MainWindow::StopMining);
    // The miner reports from its worker threads; these connections queue onto the UI thread.
    connect(m_miner, &WebsiteMiner::progressTextChanged, label_website_progress_num, &QLabel::setText);
    connect(m_miner, &WebsiteMiner::runFinished, this, &MainWindow::WebsiteMining_Finished);
}

void MainWindow::SetDeepSearchPass(DeepSearchPass* pass)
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
    connect(pass, &DeepSearchPass::panesVisibleRequested, splitter_deep, &QWidget::setVisible, Qt::UniqueConnection);
    connect(pass, &DeepSearchPass::progressTextChanged, label_website_progress_num, &QLabel::setText,
            Qt::UniqueConnection);
}

void MainWindow::toolStripButton_SearchEmail_Click()
{
    SetSearchUIs_EnabledByType(UiState::WebMiningRunning);
    m_miner->StartRun(); // does nothing further while a run is going on
}

void MainWindow::StopMining()
{
    // The one Stop button also serves the map search; only a mining run is stopped here.
    if (!m_miner || !m_miner->isRunning())
        return;
    try {
        m_miner->StopMining();
    } catch (const std::exception& e) {
        Dialogs::Plain(this, QString(), QString::fromLocal8Bit(e.what()));
    }
}

void MainWindow::WebsiteMining_Finished(bool cancelled, const QString& error)
{
    if (m_closing)
        return;
    if (!error.isEmpty())
        Dialogs::Plain(this, QString(), error);
    const QString ok = Lang::T(QStringLiteral("MesageButton_OK"), QStringLiteral("OK"));
    const QString title = Lang::T(QStringLiteral("MesageTip_info"), QStringLiteral("Info"));
    if (cancelled)
        Dialogs::Message(this, title,
                         Lang::T(QStringLiteral("FormMain_map_runtext_Task_cancel"), QStringLiteral("Task cancelled")),
                         DialogRequest::Icon::Error, ok);
    else
        Dialogs::Message(this, title,
                         Lang::T(QStringLiteral("FormMain_map_runtext_Task_complete"), QStringLiteral("Task complete")),
                         DialogRequest::Icon::Information, ok);
    splitter_deep->hide();
    SetSearchUIs_EnabledByType(UiState::WebMiningIdle);
    Update_total_num_shangjiainfo();
}
