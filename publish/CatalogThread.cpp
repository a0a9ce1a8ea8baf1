/*
 * Lends one long-lived thread to callers that must share a catalog connection: run() puts a
 * pointer to the work in a single slot, and loop() executes it with the mutex released, then
 * empties the slot and wakes everyone.
 */
#include "publish/CatalogThread.h"

#include "catalog/Catalog.h"

CatalogThread::CatalogThread(const Catalog &catalog) : m_catalog(catalog), m_thread([this] { loop(); }) {}

CatalogThread::~CatalogThread()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void CatalogThread::run(const std::function<void()> &work)
{
    std::unique_lock lock(m_mutex);
    // One caller at a time: the next waits until the slot is free again.
    m_changed.wait(lock, [this] { return m_work == nullptr; });
    m_work = &work;
    m_changed.notify_all();
    m_changed.wait(lock, [this, &work] { return m_work != &work; });
}

void CatalogThread::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || m_work != nullptr; });
        if (m_work) {
            const std::function<void()> *work = m_work;
            lock.unlock();
            (*work)();
            lock.lock();
            m_work = nullptr;
            m_changed.notify_all();
            continue;
        }
        // Tested only after the slot, so work already placed there is still finished before the
        // thread ends.
        if (m_stop)
            break;
    }
    lock.unlock();
    m_catalog.releaseThreadConnection();
}
