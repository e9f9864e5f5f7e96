/*
 * Runs posted tasks on a fixed set of threads that share one mutex-guarded queue, first in, first
 * out.
 */
#include "TaskPool.h"

TaskPool::TaskPool(int threads)
{
    m_threads.reserve(static_cast<size_t>(threads > 0 ? threads : 1));
    for (int i = 0; i < (threads > 0 ? threads : 1); ++i)
        m_threads.emplace_back([this] { loop(); });
}

TaskPool::~TaskPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_cv.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void TaskPool::Post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_cv.notify_one();
}

void TaskPool::loop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_closing || !m_tasks.empty(); });
            // With an empty queue the wait ends only on closing, so whatever was queued before the
            // destructor still runs.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Run outside the lock, so other threads can post and take tasks meanwhile.
        task();
    }
}
