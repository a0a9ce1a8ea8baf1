#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class Catalog;

// One thread of its own for catalog statements that several threads need to run:
// a connection may only be used by the thread that made it, and a thread's
// connection is dropped when it ends. run() blocks until the work is done there.
class CatalogThread
{
public:
    explicit CatalogThread(const Catalog &catalog);
    ~CatalogThread(); // drops the thread's connection, then ends the thread
    CatalogThread(const CatalogThread &) = delete;
    CatalogThread &operator=(const CatalogThread &) = delete;

    void run(const std::function<void()> &work);

private:
    void loop();

    const Catalog &m_catalog;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::function<void()> *m_work = nullptr;
    bool m_stop = false;
    std::thread m_thread;
};
