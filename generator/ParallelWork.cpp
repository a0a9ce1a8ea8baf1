/*
 * Shares one atomic index between a few helper threads and the caller, which takes items like the
 * rest and reports progress only between its own. Joining the helpers is what makes the call wait
 * for items still running elsewhere.
 */
#include "generator/ParallelWork.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

void RunInParallel(qsizetype count, int threads, const std::function<void(qsizetype)> &work,
                   const std::function<void(qsizetype)> &afterOwn)
{
    // The caller is one of the threads: 8 threads for 3 items give min(8, 3) - 1 = 2 helpers. A
    // count of 0 gives -1, and the serial loop below then runs zero times.
    const int helpers = int(std::min<qsizetype>(std::max(threads, 1), count)) - 1;
    if (helpers <= 0) {
        for (qsizetype i = 0; i < count; ++i) {
            work(i);
            if (afterOwn)
                afterOwn(i + 1);
        }
        return;
    }
    // std primitives rather than Qt's: the thread sanitizer understands them.
    std::atomic<qsizetype> next = 0;
    std::atomic<qsizetype> done = 0;
    const auto take = [&]() -> bool {
        const qsizetype i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count)
            return false;
        work(i);
        done.fetch_add(1, std::memory_order_acq_rel);
        return true;
    };
    std::vector<std::thread> pool;
    pool.reserve(size_t(helpers));
    for (int t = 0; t < helpers; ++t)
        pool.emplace_back([&take] {
            while (take()) {
            }
        });
    while (take())
        if (afterOwn)
            afterOwn(done.load(std::memory_order_acquire));
    for (std::thread &thread : pool)
        thread.join();
}

int PageThreadCount(int threads)
{
    return threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
}
