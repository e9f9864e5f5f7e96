#pragma once

#include "model/Lead.h"
#include "storage/StoreResult.h"

#include <functional>
#include <optional>
#include <QString>
#include <stop_token>

// Captured map result bodies waiting to be parsed and stored. One consumer at a time takes them
// in arrival order: parse, store with duplicates skipped, forward the new records to the table.
class ResponseQueue
{
public:
    using ParseFn = std::function<LeadList(const QString& body)>;
    // The records stored (the new ones), or why the store refused them.
    using StoreFn = std::function<StoreRead<LeadList>(const LeadList& records)>;

    // At most this many bodies, holding at most this many bytes of text, wait at once; the
    // consumer may be stopped while the page keeps delivering.
    static constexpr qsizetype DefaultMaxBodies = 512;
    static constexpr qint64 DefaultMaxBytes = 128 * 1024 * 1024;

    // Callable from any thread. A body beyond either bound is refused with a log line and false.
    // The body keeps the source set at the time it arrives.
    // channel: the map browser that captured it, when several search at once.
    static bool Enqueue(const QString& body, int channel = 0);
    // The keyword task whose search the channel's page shows now; its records carry it. An empty
    // source (the default) when no search runs.
    static void SetSource(const LeadSource& source, int channel = 0);
    // The bounds (tests); non-positive values restore the defaults.
    static void SetLimits(qsizetype maxBodies, qint64 maxBytes);
    // Bytes of text the waiting bodies hold.
    static qint64 QueuedBytes();
    static qsizetype Count();
    static std::optional<QString> TryDequeue();
    static void Clear();

    // Starts a consumer unless one is running; a stopped one that has not yet noticed does not count.
    static void StartConsumer();
    // Asks the running consumer to stop and does not wait; queued bodies stay for the next one.
    static void StopConsumer();
    static bool IsConsumerRunning();
    // Stops every consumer and waits until each has ended (closing sequence; registered at exit).
    static void Shutdown();
    // Shutdown, then every body still queued through the chain on the calling thread, so that
    // what the page delivered before the window closed is stored rather than dropped.
    static void ShutdownAndDrain();

    // The parse and store steps: the map response parser and the lead database unless a test
    // installs its own; an empty function restores the default.
    static void SetPipeline(ParseFn parse, StoreFn store);

    // One body through the chain on the calling thread; what the consumer does per body.
    static void ProcessBody(const QString& body, const LeadSource& source = {}, int channel = 0);

    // Places through the chain since the process started: parsed, and of those stored as new.
    struct Tally
    {
        qint64 parsed = 0;
        qint64 stored = 0;
    };
    static Tally Totals();
    // Those of the bodies one channel delivered.
    static Tally Totals(int channel);
    // True once no body waits and none is being processed; false after timeoutMs (real time) or on Stop.
    static bool WaitUntilIdle(int timeoutMs, const std::stop_token& stop);

    static constexpr int PollIntervalMs = 200;
};
