#pragma once

#include "core/ProgressBar.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <functional>

// The reporting layer of a web update: the run-wide cancel flag, the five-row step
// list, the two progress bars and the remaining-time estimate.
//
// The stages call it from their worker thread; the update tab listens to its
// signals, which reach the window thread through queued connections (the tracker
// itself may live on either thread). Every state change emits, even when the
// value is the same, so that a tab connected late still gets the whole picture
// after the next ResetSteps.
class StepTracker : public QObject
{
    Q_OBJECT

public:
    enum class StepPicture { ToDo, Current, Done, Failed };
    Q_ENUM(StepPicture)

    static constexpr int StepCount = 5;

    struct Progress
    {
        int value = 0;
        int maximum = 100;
        int minimum = 0;
        friend bool operator==(const Progress &, const Progress &) = default;
    };

    // Seconds from any monotonic clock with sub-second resolution.
    using Clock = std::function<double()>;
    static double SteadySeconds();

    explicit StepTracker(Clock clock = SteadySeconds, QObject *parent = nullptr);

    // Every row shows the to-do picture.
    void ResetSteps();
    // Row 0 becomes the current step.
    void StartSteps();
    // The current row is done (a failed row stays failed) and the next row becomes
    // current. After the last row the current step is past the list: the step
    // operations then change nothing until the next StartSteps.
    void NextStep();
    // The current row shows the failed picture.
    void FailStep();
    // The current row shows the done picture; the current step stays.
    void CompleteStep();

    // Sets the bar's maximum, minimum and value, in that order. A minimum above
    // the maximum raises the maximum to it and the value is kept inside the
    // range, as the bar would show it. A value that names no bar is ignored.
    void SetProgress(int value, int maximum, int minimum, ProgressBar bar);

    // Starts the estimate: start and last refresh become now, no estimate yet.
    void StartRemainingTime();
    // Estimated time left after done of total units (bytes) since
    // StartRemainingTime: "" before anything is done, "Calculando..." below 5 %,
    // then "N segundos" or "N minuto(s) ". Between refreshes, which come every
    // 5 seconds (or at each call once the estimate is 20 seconds or less), the
    // shown time counts down from the last estimate. Emits remainingTimeChanged.
    QString RemainingTimeText(double done, double total);

    // Set by the cancel button, cleared when a run starts, polled by the stages;
    // safe from any thread.
    bool CancelRequested() const { return m_cancelRequested.load(std::memory_order_acquire); }
    void RequestCancel() { m_cancelRequested.store(true, std::memory_order_release); }
    void ClearCancelRequest() { m_cancelRequested.store(false, std::memory_order_release); }
    // The flag itself, for stages that poll a plain std::atomic_bool.
    const std::atomic_bool &cancelFlag() const { return m_cancelRequested; }

    int currentStep() const;
    StepPicture stepPicture(int row) const;
    Progress progress(ProgressBar bar) const;

Q_SIGNALS:
    void stepPictureChanged(int row, StepTracker::StepPicture picture);
    void progressChanged(ProgressBar bar, int value, int maximum, int minimum);
    void remainingTimeChanged(const QString &text);

private:
    // Sets a row under the lock and returns whether there was such a row.
    bool setRowLocked(int row, StepPicture picture);
    void emitRow(int row, StepPicture picture);

    Clock m_clock;
    mutable QMutex m_mutex;
    std::array<StepPicture, StepCount> m_rows{};
    int m_currentStep = 0;
    std::array<Progress, ProgressBarCount> m_bars{};
    double m_startTime = 0;
    double m_lastRefresh = 0;
    double m_lastEstimate = 0;
    std::atomic_bool m_cancelRequested{false};
};

// "N minuto(s) " above 59 seconds, otherwise "N segundos"; seconds are first
// rounded to a whole number, halves to even, and so are the minutes.
QString RemainingTimeWords(double seconds);
