#include "publish/SiteUpload.h"

#include "generator/OutputFileList.h"
#include "publish/SendControl.h"
#include "publish/StepTracker.h"

#include <QHash>
#include <QList>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// How often the remaining time is refreshed while a transfer is running.
constexpr auto RemainingTimeTick = std::chrono::milliseconds(250);

// What happens to each entry of the list during one upload, and the bookkeeping
// the completion callbacks share with the thread that waits for them.
class UploadRun
{
public:
    UploadRun(OutputFileList &list, SendControl &control, StepTracker &tracker)
        : m_list(list), m_control(control), m_tracker(tracker)
    {
    }

    // Sets the send marks and returns the files to transfer.
    QList<FtpFile> plan(SiteUploadResult &result)
    {
        // Of several entries with one name the last is what the site ends up with;
        // sending the others too would only race it to the same remote name.
        QHash<QString, qsizetype> lastWithName;
        for (qsizetype i = 0; i < m_list.size(); ++i)
            lastWithName.insert(m_list.at(i).fileName.trimmed(), i);

        QList<FtpFile> files;
        for (qsizetype i = 0; i < m_list.size(); ++i) {
            OutputFile &entry = m_list.at(i);
            const QString name = entry.fileName.trimmed();
            if (!name.isEmpty() && lastWithName.value(name) != i) {
                entry.sendMark = false;
                ++m_passedAtStart;
                continue;
            }
            entry.sendMark = !m_control.IsFileUnchanged(entry.fileName, entry.digest);
            if (!entry.sendMark) {
                ++result.unchanged;
                ++m_passedAtStart;
                continue;
            }
            m_total += entry.size;
            if (name.isEmpty()) {
                // Never sent, yet its size counts as done.
                m_done += entry.size;
                ++m_passedAtStart;
                continue;
            }
            m_indexOfName.insert(name, i);
            // Pictures and other files that are no pages first, then product and picture
            // pages, then the list, zone and home pages that link them.
            const int round = !IsPageOrScriptName(name) ? 0 : entry.productPage ? 1 : 2;
            const bool mayExist = m_control.HasRecord(name) || !SendControl::FitsRecord(name);
            files.append({name, entry.stagedPath, entry.isStaged() ? QByteArray() : entry.data, round, mayExist});
        }
        return files;
    }

    void start()
    {
        m_tracker.StartRemainingTime();
        const std::lock_guard guard(m_lock);
        if (!m_list.isEmpty())
            m_tracker.SetProgress(0, int(lastIndex()), 0, ProgressBar::CurrentTask);
        advanceLocked(m_passedAtStart);
    }

    // One file is complete on the server. FtpUploadFiles never runs two of these at once.
    void fileSent(const QString &remotePath, SiteUploadResult &result)
    {
        const std::lock_guard guard(m_lock);
        const qsizetype index = m_indexOfName.value(remotePath, -1);
        if (index < 0)
            return;
        const OutputFile &entry = m_list.at(index);
        const SendControlResult recorded = m_control.RecordSentFile(entry.fileName, entry.digest);
        if (!recorded.ok && m_recordFailure.isEmpty()) {
            // Going on would send files the next run cannot know were sent.
            m_recordFailure = recorded.message;
            m_stop = true;
        }
        ++result.sent;
        result.bytesSent += entry.size;
        m_done += entry.size;
        advanceLocked(1);
        m_tracker.RemainingTimeText(double(m_done), double(m_total));
        pollCancel();
    }

    // Called while waiting for the transfers.
    void tick()
    {
        pollCancel();
        const std::lock_guard guard(m_lock);
        m_tracker.RemainingTimeText(double(m_done), double(m_total));
    }

    // Every entry is dealt with: the bar reaches the end of the list.
    void finishAll()
    {
        const std::lock_guard guard(m_lock);
        advanceLocked(m_list.size() - m_finished);
        m_tracker.RemainingTimeText(double(m_done), double(m_total));
    }

    void pollCancel()
    {
        if (m_tracker.CancelRequested())
            m_stop = true;
    }

    const std::atomic_bool *stopFlag() const { return &m_stop; }
    QString recordFailure() const
    {
        const std::lock_guard guard(m_lock);
        return m_recordFailure;
    }

private:
    qsizetype lastIndex() const { return m_list.size() - 1; }

    // The current-task bar counts the entries dealt with, in steps of one as a loop
    // over the list would; with parallel connections they finish in any order.
    void advanceLocked(qsizetype entries)
    {
        for (qsizetype i = 0; i < entries && m_finished < m_list.size(); ++i) {
            ++m_finished;
            if (m_finished <= lastIndex())
                m_tracker.SetProgress(int(m_finished), int(lastIndex()), 0, ProgressBar::CurrentTask);
        }
    }

    OutputFileList &m_list;
    SendControl &m_control;
    StepTracker &m_tracker;
    mutable std::mutex m_lock;
    QHash<QString, qsizetype> m_indexOfName;
    qsizetype m_passedAtStart = 0; // entries that need no transfer
    qsizetype m_finished = 0;
    qint64 m_total = 0;
    qint64 m_done = 0;
    QString m_recordFailure;
    std::atomic_bool m_stop = false;
};

void RemoveStaleFiles(FtpSession &session, SendControl &control, const QStringList &names, const std::atomic_bool *stop,
                      SiteUploadResult &result)
{
    const FtpRemoval removal = FtpRemoveFiles(session, names, stop);
    const QStringList forgotten = removal.removed + removal.absent;
    const SendControlResult dropped = control.DropRecords(forgotten);
    if (!dropped.ok)
        result.removalNotices << dropped.message;
    result.removed = int(forgotten.size());
    for (const auto &[name, reason] : removal.refused) {
        result.removalNotices << u"El servidor no ha borrado «%1»: %2. Se intentará de nuevo en la próxima "
                                 u"actualización."_s.arg(name, reason);
    }
}

} // namespace

SiteUploadResult SendFilesByFtp(OutputFileList &list, const FtpSettings &settings, SendControl &control,
                                StepTracker &tracker, const QStringList &staleNames)
{
    SiteUploadResult result;
    FtpSession session(settings);
    const FtpResult connected = FtpConnect(session);
    if (!connected.ok) {
        tracker.FailStep();
        result.message = connected.message;
        result.isWarning = true;
        return result;
    }
    tracker.NextStep();

    // Without the control file nothing sent could be remembered: better not to start.
    if (const SendControlResult loaded = control.LoadSendControl(); !loaded.ok) {
        FtpClose(session);
        tracker.FailStep();
        result.message = loaded.message;
        return result;
    }

    UploadRun run(list, control, tracker);
    const QList<FtpFile> files = run.plan(result);
    run.start();
    run.pollCancel();

    // The transfers run on their own thread so that this one can keep the remaining
    // time counting down while a long file is on its way.
    auto upload = std::async(std::launch::async, [&] {
        return FtpUploadFiles(
            session, files, [&](const QString &remotePath) { run.fileSent(remotePath, result); }, run.stopFlag());
    });
    while (upload.wait_for(RemainingTimeTick) != std::future_status::ready)
        run.tick();
    const FtpResult uploaded = upload.get();
    // After the last round: nothing the new pages link is removed, and a failed
    // upload removes nothing.
    if (uploaded.ok && !uploaded.cancelled && run.recordFailure().isEmpty() && !staleNames.isEmpty())
        RemoveStaleFiles(session, control, staleNames, run.stopFlag(), result);
    FtpClose(session);

    const QString recordFailure = run.recordFailure();
    if (!recordFailure.isEmpty()) {
        tracker.FailStep();
        result.message = recordFailure;
        return result;
    }
    if (!uploaded.ok && !uploaded.cancelled) {
        tracker.FailStep();
        result.message = uploaded.message;
        return result;
    }
    if (uploaded.cancelled || tracker.CancelRequested()) {
        result.cancelled = true;
        return result;
    }
    run.finishAll();
    tracker.CompleteStep();
    result.ok = true;
    return result;
}

QStringList FilesToSend(const OutputFileList &list, SendControl &control)
{
    QHash<QString, qsizetype> lastWithName;
    for (qsizetype i = 0; i < list.size(); ++i)
        lastWithName.insert(list.at(i).fileName.trimmed(), i);
    QStringList names;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const OutputFile &entry = list.at(i);
        const QString name = entry.fileName.trimmed();
        if (!name.isEmpty() && lastWithName.value(name) == i && !control.IsFileUnchanged(entry.fileName, entry.digest))
            names << name;
    }
    return names;
}

FtpResult TestFtpConnection(const FtpSettings &settings)
{
    FtpSession session(settings);
    const FtpResult connected = FtpConnect(session);
    FtpClose(session);
    return connected;
}
