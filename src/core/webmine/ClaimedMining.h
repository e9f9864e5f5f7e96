#pragma once

#include "model/MinedContacts.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <QHash>
#include <QList>
#include <stop_token>
#include <thread>

class PgLeadStore;

// Where a mining run takes its records from, round after round, on the run's thread. Without one
// a run mines the shown list once.
class MiningRounds
{
public:
    virtual ~MiningRounds() = default;
    // The next records to mine; nothing when none are left. Throws std::runtime_error when the
    // records cannot be had, which ends the run with that error.
    virtual std::optional<MiningSnapshot> Next(std::stop_token stop) = 0;
    // After the last round, also after a stop or an error.
    virtual void Finish() = 0;
};

// Rounds of merchants claimed on a shared server, so that machines mining at once never fetch the
// same site: each round is a small batch held by this machine under a lease, renewed on a thread
// of its own while the run works; at the end what is still held goes back to the others. A record
// is handed out once per run, so one that keeps waiting (for a browser pass that cannot load it)
// stays held by this run instead of coming back round after round.
class ClaimedMining : public MiningRounds
{
public:
    // deepAnalysis: the run has a browser pass, so the records waiting for it are claimed too.
    ClaimedMining(std::shared_ptr<PgLeadStore> store, int batchSize, bool deepAnalysis);
    ~ClaimedMining() override;

    std::optional<MiningSnapshot> Next(std::stop_token stop) override;
    void Finish() override;

    // Renewal interval; by default a quarter of the store's lease.
    void setRenewIntervalMs(int ms) { m_renewMs = ms; }
    // Any thread: every record the run was handed, in claim order.
    QList<MiningTask> Claimed() const;
    // Any thread: the website of a claimed record; empty for one not claimed.
    QString WebsiteOf(int id) const;

private:
    QList<MiningTask> withRegions(QList<MiningTask> tasks) const;
    void renewLoop(std::stop_token stop);
    void stopRenewal();

    std::shared_ptr<PgLeadStore> m_store;
    int m_batchSize;
    bool m_deepAnalysis;
    int m_renewMs;

    mutable std::mutex m_mutex;
    QList<MiningTask> m_claimed;
    QHash<int, qsizetype> m_index; // id -> position in m_claimed
    QList<int> m_held;             // ids this run holds; those settled meanwhile are no longer held
    std::condition_variable_any m_wake;
    std::jthread m_renewal;
};
