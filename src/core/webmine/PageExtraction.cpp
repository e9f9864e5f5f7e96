/*
 * Runs the parsing and mining of one page on a pool thread while the caller waits for a limited
 * time. Both sides share a Job: the worker hands its links over under the mutex and signals, and
 * the caller either takes them or marks the job abandoned.
 */
#include "PageExtraction.h"

#include "webmine/ContactCollections.h"
#include "webmine/ContactExtractor.h"
#include "webmine/ContactTrail.h"
#include "webmine/HtmlDocument.h"
#include "webmine/LinkSelector.h"
#include "webmine/TaskPool.h"
#include "webmine/UrlRules.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

// Held by shared_ptr on both sides, because the worker may outlive the waiting call. The abandoned
// flag is atomic since the worker reads it without the mutex.
struct Job
{
    std::mutex m;
    std::condition_variable_any cv;
    bool done = false;
    std::atomic<bool> abandoned{false};
    QStringList links;
};

} // namespace

bool ExtractWithin(TaskPool& pool, const QString& html, const QString& pageUrl, int linkCount,
                   const std::shared_ptr<ContactCollections>& into, QStringList* links, int limitMs,
                   std::stop_token stop, const std::shared_ptr<ContactTrail>& trail)
{
    auto job = std::make_shared<Job>();
    // The worker gets only this flag, not the pointer, which may dangle once the caller has given
    // up.
    const bool wantLinks = links != nullptr;
    pool.Post([html, pageUrl, linkCount, into, wantLinks, job, trail] {
        // Checked between the steps: an abandoned job does no further step.
        if (job->abandoned.load())
            return;
        const HtmlDocument doc(html);
        if (job->abandoned.load())
            return;
        ContactExtractor::ExtractContactInfo(doc, *into);
        QStringList picked;
        if (wantLinks && !job->abandoned.load())
            picked = LinkSelector::SelectSecondLevelLinks(pageUrl, doc, {}, linkCount);
        if (trail && !job->abandoned.load())
            trail->Offer(pageUrl, doc);
        std::lock_guard lock(job->m);
        job->links = std::move(picked);
        job->done = true;
        job->cv.notify_all();
    });
    std::unique_lock lock(job->m);
    // The predicate also covers a job that finished before the wait began.
    job->cv.wait_for(lock, stop, std::chrono::milliseconds(limitMs), [&] { return job->done; });
    if (!job->done) {
        job->abandoned = true;
        return false;
    }
    if (links)
        *links = std::move(job->links);
    return true;
}
