#include "ClaimedMining.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "storage/pg/PgLeadStore.h"
#include "webmine/MiningRegion.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

ClaimedMining::ClaimedMining(std::shared_ptr<PgLeadStore> store, int batchSize, bool deepAnalysis)
    : m_store(std::move(store)), m_batchSize(std::max(batchSize, 1)), m_deepAnalysis(deepAnalysis),
      m_renewMs(std::max(m_store->leaseSeconds() * 1000 / 4, 100))
{
}

ClaimedMining::~ClaimedMining()
{
    stopRenewal();
}

std::optional<MiningSnapshot> ClaimedMining::Next(std::stop_token stop)
{
    if (!m_renewal.joinable())
        m_renewal = std::jthread([this](std::stop_token s) { renewLoop(s); });
    // A record this run already had (its lease ran out while it waited, and this machine took it
    // again) is held once more but not mined twice; the claim after it brings the next records.
    for (int attempt = 0; attempt < 16 && !stop.stop_requested(); ++attempt) {
        const StoreRead<QList<MiningTask>> claim = m_store->ClaimMiningBatch(m_batchSize, m_deepAnalysis);
        if (!claim.ok())
            throw std::runtime_error(Lang::T(QStringLiteral("Team_claim_failed"),
                                             QStringLiteral("the shared store cannot be used: %1"))
                                         .arg(claim.error())
                                         .toStdString());
        if (claim.rows.isEmpty())
            return std::nullopt;
        const QList<MiningTask> claimed = withRegions(claim.rows);
        MiningSnapshot round;
        {
            const std::lock_guard lock(m_mutex);
            for (const MiningTask& t : claimed) {
                if (m_index.contains(t.id))
                    continue; // still in m_held
                m_held.append(t.id);
                m_index.insert(t.id, m_claimed.size());
                m_claimed.append(t);
                round.tasks.append(t);
            }
        }
        if (!round.tasks.isEmpty()) {
            round.total = static_cast<int>(round.tasks.size());
            return round;
        }
    }
    return std::nullopt;
}

QList<MiningTask> ClaimedMining::withRegions(QList<MiningTask> tasks) const
{
    // The claim names the sites only; the records say which country their phone numbers are in.
    QList<int> ids;
    for (const MiningTask& t : tasks)
        ids.append(t.id);
    const StoreRead<LeadList> read = m_store->LeadsByIds(ids);
    if (!read.ok()) {
        Diag::Line(QStringLiteral("Mining regions not read: ") + read.error());
        return tasks;
    }
    QHash<int, QString> regions;
    for (const LeadPtr& r : read.rows)
        if (r)
            regions.insert(r->Id(), MiningRegion::Of(*r));
    for (MiningTask& t : tasks)
        t.region = regions.value(t.id);
    return tasks;
}

void ClaimedMining::Finish()
{
    stopRenewal();
    QList<int> held;
    {
        const std::lock_guard lock(m_mutex);
        held.swap(m_held);
    }
    // What a stop left unmined goes back to the other machines at once, not when its lease ends.
    const StoreResult released = m_store->ReleaseMiningBatch(held);
    if (!released.ok)
        Diag::Line(QStringLiteral("Mining claims not given back: ") + released.error);
}

QList<MiningTask> ClaimedMining::Claimed() const
{
    const std::lock_guard lock(m_mutex);
    return m_claimed;
}

QString ClaimedMining::WebsiteOf(int id) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? QString() : m_claimed.at(*it).website;
}

void ClaimedMining::renewLoop(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, stop, std::chrono::milliseconds(m_renewMs), [] { return false; })) {
        if (stop.stop_requested())
            return;
        const QList<int> held = m_held;
        lock.unlock();
        // Settled records are no longer this machine's: the renewal passes over them.
        const StoreResult renewed = m_store->RenewMiningLeases(held);
        if (!renewed.ok)
            Diag::Line(QStringLiteral("Mining leases not renewed: ") + renewed.error);
        lock.lock();
    }
}

void ClaimedMining::stopRenewal()
{
    if (!m_renewal.joinable())
        return;
    m_renewal.request_stop();
    m_renewal.join();
    m_renewal = std::jthread();
}
