#pragma once

#include <QtGlobal>

#include <functional>

// Runs work(i) for every i in [0, count) on up to threads threads, the caller's
// among them; each thread takes the next index left, so the order in which items
// finish is not their order: work writes only what belongs to its item. Returns
// when every item is done. afterOwn(done) runs on the caller's thread after each
// item it did, with how many items are done by then (for a progress bar).
// threads <= 1, or a single item, runs everything in order on the caller's thread.
void RunInParallel(qsizetype count, int threads, const std::function<void(qsizetype)> &work,
                   const std::function<void(qsizetype)> &afterOwn = {});

// The threads page work may use: threads, or one per core when it is 0 or less.
int PageThreadCount(int threads);
