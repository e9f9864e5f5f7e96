#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads for the page fetches of a mining pass. Threads live for the whole pass, so
// a site's pages cost no thread start and stop (each of which costs every core a TLB flush).
class TaskPool
{
public:
    explicit TaskPool(int threads);
    ~TaskPool(); // runs what is queued, then joins
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void Post(std::function<void()> task);

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};
