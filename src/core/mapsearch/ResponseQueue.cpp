/*
 * Takes response bodies into a queue limited by count and bytes, and has a background thread parse
 * each one, store its records and pass the new ones to NewLeadQueue. A body is queued with the
 * source its channel has at that moment, so SetSource has to come before Enqueue. All state sits
 * in one State object, with separate mutexes for the queue, the tallies, the consumer threads and
 * the pipeline steps. StopConsumer only asks the thread to end, Shutdown waits for it, and
 * ShutdownAndDrain then works off the rest on the calling thread.
 */
#include "ResponseQueue.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "common/RunLog.h"
#include "MapResultParser.h"
#include "NewLeadQueue.h"
#include "storage/LeadStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

namespace {

// One consumer thread with its stop signal. The thread works through a plain pointer to this
// object, so the entry in State::all must keep it alive until the thread is joined.
struct Consumer
{
    std::stop_source stop;
    std::atomic<bool> finished{false};
    std::thread thread;
};

// Never destroyed: consumer threads may still look at it while the process ends.
struct State
{
    // Guards the queue, its sources, the byte count, inFlight and both limits.
    std::mutex queueMutex;
    std::deque<QString> queue;
    // Runs parallel to queue: both are pushed, popped and cleared together under queueMutex, or
    // bodies would get the wrong source.
    std::deque<std::pair<int, LeadSource>> sources; // channel and source, one per body of queue
    std::map<int, LeadSource> source;               // by channel
    std::mutex tallyMutex;
    std::map<int, ResponseQueue::Tally> channelTally;
    qint64 queuedBytes = 0;
    int inFlight = 0; // bodies a consumer took and has not finished; under queueMutex
    std::atomic<qint64> placesParsed{0};
    std::atomic<qint64> placesStored{0};
    qsizetype maxBodies = ResponseQueue::DefaultMaxBodies;
    qint64 maxBytes = ResponseQueue::DefaultMaxBytes;

    // Guards the three members below it. After StopConsumer, current is empty while the thread may
    // still be finishing a body; all still lists it.
    std::mutex consumerLock;
    std::shared_ptr<Consumer> current;
    std::list<std::shared_ptr<Consumer>> all; // joined by Shutdown
    bool atexitRegistered = false;

    std::mutex pipelineMutex;
    ResponseQueue::ParseFn parse = [](const QString& body) {
        return MapResultParser::Instance().ProcessData(body);
    };
    // The consumer is its own thread, so it stores on it and waits for nothing else.
    ResponseQueue::StoreFn store = &LeadStore::InsertLeads;
};

State& state()
{
    static State* s = new State;
    return *s;
}

// What a body holds in memory: its UTF-16 text.
qint64 textBytes(const QString& body)
{
    return static_cast<qint64>(body.size()) * static_cast<qint64>(sizeof(QChar));
}

// Every removal goes through here, so the byte count stays with the queue. Caller holds queueMutex.
QString popFront(State& s)
{
    QString body = std::move(s.queue.front());
    s.queue.pop_front();
    s.sources.pop_front();
    s.queuedBytes -= textBytes(body);
    return body;
}

// The next body with its source, for the consumer; it counts as in flight until finishBody().
std::optional<std::tuple<QString, LeadSource, int>> takeNext(State& s)
{
    std::lock_guard lock(s.queueMutex);
    if (s.queue.empty())
        return std::nullopt;
    // Copied out before popFront removes the entry.
    auto [channel, source] = s.sources.front();
    // Raised under the same lock as the removal, so WaitUntilIdle cannot see an empty queue while
    // the body is still to be processed.
    ++s.inFlight;
    return std::tuple{popFront(s), std::move(source), channel};
}

void finishBody(State& s)
{
    std::lock_guard lock(s.queueMutex);
    --s.inFlight;
}

// Caller holds consumerLock. Only threads that have set finished are joined, so this does not wait
// for one still at work.
void reapFinished(State& s)
{
    for (auto it = s.all.begin(); it != s.all.end();) {
        if ((*it)->finished.load()) {
            if ((*it)->thread.joinable())
                (*it)->thread.join();
            it = s.all.erase(it);
        } else {
            ++it;
        }
    }
}

void consumerLoop(Consumer* self)
{
    const std::stop_token token = self->stop.get_token();
    try {
        std::mutex m;
        std::condition_variable_any cv;
        // The stop request is looked at between bodies: one already taken is processed to its end,
        // and the rest stay queued.
        while (!token.stop_requested()) {
            if (auto next = takeNext(state())) {
                ResponseQueue::ProcessBody(std::get<0>(*next), std::get<1>(*next), std::get<2>(*next));
                finishBody(state());
                continue;
            }
            std::unique_lock lock(m);
            // Enqueue signals nothing, so the predicate is constantly false and the wait ends by
            // timeout, or at once on a stop request. A new body may therefore wait up to one poll
            // interval.
            cv.wait_for(lock, token, std::chrono::milliseconds(ResponseQueue::PollIntervalMs),
                        [] { return false; });
        }
        Diag::Line(QStringLiteral("ConsumerLoopAsync cancelled."));
    } catch (const std::exception& e) {
        Diag::Line(QStringLiteral("ConsumerLoopAsync Exception: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Diag::Line(QStringLiteral("ConsumerLoopAsync Exception: unknown"));
    }
    Diag::Line(QStringLiteral("后台消费任务已结束"));
    // The last access to the object, reached after an exception too, so that reapFinished can join
    // the thread.
    self->finished.store(true);
}

} // namespace

bool ResponseQueue::Enqueue(const QString& body, int channel)
{
    State& s = state();
    const qint64 bytes = textBytes(body);
    {
        std::lock_guard lock(s.queueMutex);
        // Both limits must hold. With maxBytes at 100 and 90 bytes waiting, a body of 20 is
        // refused, and a body larger than maxBytes is refused even by an empty queue.
        if (static_cast<qsizetype>(s.queue.size()) < s.maxBodies && s.queuedBytes + bytes <= s.maxBytes) {
            s.queue.push_back(body);
            // The source is copied now, so a later SetSource does not alter bodies already
            // waiting. A channel without one gets a default LeadSource.
            s.sources.emplace_back(channel, s.source[channel]);
            s.queuedBytes += bytes;
            return true;
        }
    }
    Diag::Line(
        QStringLiteral("Response queue full (%1 bodies or %2 bytes waiting), refused a body of %3 bytes")
            .arg(s.maxBodies)
            .arg(s.maxBytes)
            .arg(bytes));
    return false;
}

void ResponseQueue::SetSource(const LeadSource& source, int channel)
{
    State& s = state();
    std::lock_guard lock(s.queueMutex);
    s.source[channel] = source;
}

void ResponseQueue::SetLimits(qsizetype maxBodies, qint64 maxBytes)
{
    State& s = state();
    std::lock_guard lock(s.queueMutex);
    // Zero or less restores the default. A lower limit drops nothing already queued; it only
    // refuses new bodies until there is room.
    s.maxBodies = maxBodies > 0 ? maxBodies : DefaultMaxBodies;
    s.maxBytes = maxBytes > 0 ? maxBytes : DefaultMaxBytes;
}

qint64 ResponseQueue::QueuedBytes()
{
    State& s = state();
    std::lock_guard lock(s.queueMutex);
    return s.queuedBytes;
}

qsizetype ResponseQueue::Count()
{
    State& s = state();
    std::lock_guard lock(s.queueMutex);
    return static_cast<qsizetype>(s.queue.size());
}

std::optional<QString> ResponseQueue::TryDequeue()
{
    State& s = state();
    std::lock_guard lock(s.queueMutex);
    if (s.queue.empty())
        return std::nullopt;
    // Unlike takeNext, this does not count the body as in flight, so WaitUntilIdle does not wait
    // for what the caller does with it.
    return popFront(s);
}

// A body the consumer has already taken is not affected and will still be stored.
void ResponseQueue::Clear()
{
    State& s = state();
    std::lock_guard lock(s.queueMutex);
    s.queue.clear();
    s.sources.clear();
    s.queuedBytes = 0;
}

ResponseQueue::Tally ResponseQueue::Totals()
{
    const State& s = state();
    return {s.placesParsed.load(), s.placesStored.load()};
}

ResponseQueue::Tally ResponseQueue::Totals(int channel)
{
    State& s = state();
    std::lock_guard lock(s.tallyMutex);
    // Looking up a new channel adds a zero tally for it, so the map changes even on this read.
    return s.channelTally[channel];
}

bool ResponseQueue::WaitUntilIdle(int timeoutMs, const std::stop_token& stop)
{
    State& s = state();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard lock(s.queueMutex);
            // Tested before the deadline, so a timeout of 0 still gets one true answer if all is
            // done. With bodies waiting and no consumer running, the call ends with false.
            if (s.queue.empty() && s.inFlight == 0)
                return true;
        }
        if (stop.stop_requested() || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ResponseQueue::SetPipeline(ParseFn parse, StoreFn store)
{
    State& s = state();
    // A whole State is built just to read its default steps; an empty function passed for either
    // step puts that default back.
    const State defaults;
    std::lock_guard lock(s.pipelineMutex);
    s.parse = parse ? std::move(parse) : defaults.parse;
    s.store = store ? std::move(store) : defaults.store;
}

void ResponseQueue::ProcessBody(const QString& body, const LeadSource& source, int channel)
{
    State& s = state();
    ParseFn parse;
    StoreFn store;
    {
        // Both steps are copied as a pair and run without the lock. SetPipeline can therefore be
        // called during a body and takes effect from the next one.
        std::lock_guard lock(s.pipelineMutex);
        parse = s.parse;
        store = s.store;
    }
    // Exceptions end here, so one bad body does not stop the consumer loop and the caller still
    // reaches finishBody.
    try {
        if (!parse || !store)
            throw std::runtime_error("no parse and store steps installed");
        const LeadList records = parse(body);
        for (const LeadPtr& r : records)
            if (r)
                r->setSource(source);
        const StoreRead<LeadList> stored = records.isEmpty() ? StoreRead<LeadList>{} : store(records);
        const LeadList& inserted = stored.rows;
        {
            // Counted before the outcome is examined: 20 parsed with 5 new adds 20 and 5, and a
            // failed store still adds its parsed records. Null records count as parsed too.
            std::lock_guard lock(s.tallyMutex);
            Tally& own = s.channelTally[channel];
            own.parsed += records.size();
            own.stored += inserted.size();
        }
        s.placesParsed += records.size();
        s.placesStored += inserted.size();
        Diag::Line(
            QStringLiteral("解析到商家数据 %1 条, 新增 %2 条").arg(records.size()).arg(inserted.size()));
        if (records.isEmpty())
            return;
        // Tested before the empty list, because a failure without rows would otherwise be reported
        // as duplicates. Any rows returned along with an error still reach the hand-over below.
        if (!stored.ok()) {
            // A store that fails is not a page of known places: say so, never "duplicate".
            RunLog::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_store_failed"),
                                   QStringLiteral("Storing the found places failed: ")) +
                           stored.error());
            Diag::Line(QStringLiteral("Storing %1 records failed: ").arg(records.size()) + stored.error());
        } else if (inserted.isEmpty()) {
            RunLog::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_duplicate_skipped"),
                                   QStringLiteral("Already stored, skipped")));
            Diag::Line(QStringLiteral("Duplicate data, skipped (%1 records)").arg(records.size()));
        }
        // Handed over whole: this thread does not touch the records once they are queued.
        NewLeadQueue::queue.EnqueueRange(inserted);
    } catch (const std::exception& e) {
        Diag::Line(QStringLiteral("Processing a map response failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Diag::Line(QStringLiteral("Processing a map response failed: unknown error"));
    }
}

void ResponseQueue::StartConsumer()
{
    State& s = state();
    std::lock_guard lock(s.consumerLock);
    if (!s.atexitRegistered) {
        s.atexitRegistered = true;
        std::atexit(&ResponseQueue::Shutdown);
    }
    reapFinished(s);
    // A consumer already asked to stop is not reused, even if it is still busy. A new one starts
    // beside it, so for a short time two may process bodies.
    if (s.current && !s.current->finished.load() && !s.current->stop.stop_requested())
        return;
    auto c = std::make_shared<Consumer>();
    c->thread = std::thread(consumerLoop, c.get());
    s.current = c;
    s.all.push_back(c);
}

// Returns without waiting. The thread remains in all, to be joined by a later StartConsumer or by
// Shutdown.
void ResponseQueue::StopConsumer()
{
    State& s = state();
    std::lock_guard lock(s.consumerLock);
    if (!s.current)
        return;
    s.current->stop.request_stop();
    s.current.reset();
}

bool ResponseQueue::IsConsumerRunning()
{
    State& s = state();
    std::lock_guard lock(s.consumerLock);
    return s.current && !s.current->finished.load();
}

void ResponseQueue::Shutdown()
{
    State& s = state();
    std::list<std::shared_ptr<Consumer>> all;
    {
        std::lock_guard lock(s.consumerLock);
        s.current.reset();
        // Taking the list out under the lock lets the joins below run without it, and makes a
        // second Shutdown find nothing to do.
        all.swap(s.all);
    }
    for (auto& c : all) {
        c->stop.request_stop();
        if (c->thread.joinable())
            c->thread.join();
    }
}

void ResponseQueue::ShutdownAndDrain()
{
    // The consumers are joined first, so the bodies left over are handled after theirs, in arrival
    // order. Bodies added during the loop are processed as well.
    Shutdown();
    while (auto next = takeNext(state())) {
        ProcessBody(std::get<0>(*next), std::get<1>(*next), std::get<2>(*next));
        finishBody(state());
    }
}
