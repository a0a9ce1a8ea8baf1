#pragma once

#include <QString>
#include <QStringView>

#include <atomic>
#include <functional>

// What a maintenance tool reports while it runs, and how it learns that the user
// cancelled. Every member may be empty. The tools call it from the thread they run
// on; a window that shows the progress queues the calls to its own thread.
struct ToolMonitor
{
    std::function<void(qint64 done, qint64 total)> onProgress;
    // Named points of a run ("copied", "switched", ...), in the order they are reached,
    // so that whoever watches (the crash tests among them) can tell how far it went.
    std::function<void(QStringView step)> onStep;
    const std::atomic_bool *cancel = nullptr;

    void progress(qint64 done, qint64 total) const
    {
        if (onProgress)
            onProgress(done, total);
    }
    void step(QStringView name) const
    {
        if (onStep)
            onStep(name);
    }
    bool cancelled() const { return cancel && cancel->load(); }
};

struct ToolResult
{
    bool ok = false;
    bool cancelled = false;
    QString message; // Spanish, for the message box: information when ok, else a warning
};
