#pragma once

#include "KeywordSearchDriver.h"
#include "MapWorkQueue.h"

#include <functional>
#include <memory>
#include <QList>
#include <QObject>
#include <vector>

// Several map browsers searching side by side: one search driver per page, all taking their work
// from one MapWorkQueue. Each driver keeps its own pacing, countdowns, error counting and pause;
// Stop ends them all, and the run is over once the last one has ended.
class MapSearchTeam : public QObject
{
    Q_OBJECT
public:
    MapSearchTeam(const QList<IMapPage*>& pages, IKeywordTaskStore& store,
                  const KeywordSearchDriver::Options& options, QObject* parent = nullptr);
    ~MapSearchTeam() override;

    int size() const { return static_cast<int>(m_drivers.size()); }
    KeywordSearchDriver& driver(int browser) { return *m_drivers.at(static_cast<size_t>(browser)); }
    const MapWorkQueue& queue() const { return m_queue; }
    bool isRunning() const { return m_running > 0; }
    bool isPaused(int browser) const { return m_paused.value(browser); }

    // Places each browser's capture delivered so far (its share of the response queue); unset: the
    // split's own tally, which is right for one browser only.
    void setBrowserTally(std::function<ResponseQueue::Tally(int browser)> tally)
    {
        m_tally = std::move(tally);
    }

    // A run over the pending tasks; split as for KeywordSearchDriver::setAreaSplit.
    void Start(std::shared_ptr<const AreaSplitSetup> split = {});
    void Stop();
    // The answers to one browser's pause.
    void Continue(int browser);
    void StopBrowser(int browser);

    // What the whole run did: the sum of the browsers' counts, pending from the last to end.
    KeywordSearchDriver::RunCounts lastRunCounts() const;

signals:
    void runStateChanged(bool running);
    void progressChanged(int done, int total);
    void cellProgressChanged(int done, int total, int secondsLeft);
    // One message for the whole run (a browser's own end goes to the run log while others go on).
    void messageRequested(KeywordSearchDriver::MessageKind kind, const QString& text);
    void reloadRequested();
    // browser is 0-based.
    void pauseRequested(int browser, const QString& text);
    void browserFinished(int browser, KeywordSearchDriver::RunEnd end);
    void runFinished(KeywordSearchDriver::RunEnd end);

private:
    void onDriverFinished(int browser, KeywordSearchDriver::RunEnd end);

    IKeywordTaskStore& m_store;
    MapWorkQueue m_queue;
    std::vector<KeywordSearchDriver*> m_drivers;
    std::function<ResponseQueue::Tally(int)> m_tally;
    QList<KeywordSearchDriver::RunEnd> m_ends;
    QMap<int, bool> m_paused;
    int m_running = 0;
    bool m_stopped = false;
};
