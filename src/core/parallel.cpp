/*
 * Runs numbered work items on a pool of threads and reports each finished item back to the calling
 * thread. Workers take the next index under one mutex, run work outside it, and queue the index or
 * the first exception; the caller sleeps on the condition variable and runs done for each queued
 * index. A stop flag, set by a false result or an exception, stops further handing out, and the
 * caller joins every thread before rethrowing.
 */
#include "core/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrano {

void RunInParallel(std::size_t count, std::size_t threads,
                   const std::function<bool(std::size_t)>& work,
                   const std::function<void(std::size_t)>& done) {
    if (count == 0) return;
    // Zero threads become one, and never more threads than items.
    threads = std::clamp<std::size_t>(threads, 1, count);
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t next = 0;
    std::size_t running = threads;
    bool stopped = false;
    std::deque<std::size_t> finished;
    std::exception_ptr failure;

    auto loop = [&] {
        for (;;) {
            std::size_t k = 0;
            {
                std::lock_guard<std::mutex> g(mutex);
                // The stop flag is checked before each take, so no index is handed out once a stop
                // is set.
                if (stopped || next == count) break;
                k = next++;
            }
            bool goOn = false;
            std::exception_ptr thrown;
            try {
                goOn = work(k);
            } catch (...) {
                thrown = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> g(mutex);
                if (thrown) {
                    // Only the first exception is kept; later ones are dropped.
                    if (!failure) failure = thrown;
                    stopped = true;
                } else {
                    finished.push_back(k);
                    if (!goOn) stopped = true;
                }
            }
            // Wakes the caller to run done for the index just queued.
            ended.notify_all();
        }
        {
            std::lock_guard<std::mutex> g(mutex);
            // Each worker decrements running once as it leaves; the caller ends when it reaches
            // zero with the queue empty.
            --running;
        }
        ended.notify_all();
    };

    std::vector<std::thread> pool;
    pool.reserve(threads);
    try {
        for (std::size_t t = 0; t < threads; ++t)
            pool.emplace_back(loop);
    } catch (...) {
        // No thread could be started: those that did finish what they took.
        {
            std::lock_guard<std::mutex> g(mutex);
            stopped = true;
            running -= threads - pool.size();
        }
        for (auto& t : pool)
            t.join();
        throw;
    }

    std::unique_lock<std::mutex> l(mutex);
    for (;;) {
        // Wakes when a finished index is queued or every worker has left.
        ended.wait(l, [&] { return !finished.empty() || running == 0; });
        if (finished.empty()) break;
        const std::size_t k = finished.front();
        finished.pop_front();
        // After a failure the rest of the queue is drained without running done.
        if (!done || failure) continue;
        // done runs unlocked so workers can keep taking and reporting indexes meanwhile.
        l.unlock();
        try {
            done(k);
        } catch (...) {
            l.lock();
            if (!failure) failure = std::current_exception();
            stopped = true;
            continue;
        }
        l.lock();
    }
    l.unlock();
    for (auto& t : pool)
        t.join();
    // Every thread has been joined before the first failure is rethrown.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace veltrano
