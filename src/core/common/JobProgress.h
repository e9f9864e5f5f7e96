#pragma once

#include <atomic>
#include <QtGlobal>

// What a long job running on a pool thread shares with the window: the counts the job sets as it
// goes and the cancel request the window sets. The window reads the counts on its own timer, so
// however fast a job counts, the screen is updated at the window's pace and only by its thread.
class JobProgress
{
public:
    // What the job is doing; the window words it.
    enum class Stage
    {
        Starting,
        Reading,   // rows of a workbook or of the store; the total is not known
        Storing,   // records into the store, of a known total
        Writing,   // rows into a file, of a known total
        Finishing, // the file is being completed; a cancel request drops it once it is
    };

    void begin(Stage stage, qint64 total = 0)
    {
        m_done.store(0, std::memory_order_relaxed);
        m_total.store(total, std::memory_order_relaxed);
        m_stage.store(stage, std::memory_order_release);
    }
    void setDone(qint64 done) { m_done.store(done, std::memory_order_relaxed); }

    Stage stage() const { return m_stage.load(std::memory_order_acquire); }
    qint64 done() const { return m_done.load(std::memory_order_relaxed); }
    qint64 total() const { return m_total.load(std::memory_order_relaxed); }

    // The job stops at its next safe point: it never leaves half a batch or half a file behind.
    void cancel() { m_cancelled.store(true, std::memory_order_release); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

private:
    std::atomic<Stage> m_stage{Stage::Starting};
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
    std::atomic<bool> m_cancelled{false};
};
