/*
 * Holds the progress state of a run behind one mutex and announces changes through signals. The
 * operations change state under the lock, keep what they need in locals and emit only after the
 * lock is released, so a directly connected slot can call the getters without deadlocking on the
 * non-recursive mutex. StartSteps has to come before NextStep for the rows to advance from the
 * top, and StartRemainingTime before RemainingTimeText for the rate to cover just the current run.
 */
#include "publish/StepTracker.h"

#include <QMutexLocker>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

double StepTracker::SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

StepTracker::StepTracker(Clock clock, QObject *parent) : QObject(parent), m_clock(std::move(clock))
{
    m_rows.fill(StepPicture::ToDo);
    // Until StartRemainingTime is called, elapsed time is measured from construction.
    m_startTime = m_lastRefresh = m_clock();
}

// The caller must hold m_mutex. The false result lets NextStep walk off the end: leaving row 4
// makes the current step 5, no row is marked and no signal is sent for it.
bool StepTracker::setRowLocked(int row, StepPicture picture)
{
    if (row < 0 || row >= StepCount)
        return false;
    m_rows[row] = picture;
    return true;
}

void StepTracker::emitRow(int row, StepPicture picture)
{
    Q_EMIT stepPictureChanged(row, picture);
}

// Clears the pictures only; the current step index stays where it was until StartSteps.
void StepTracker::ResetSteps()
{
    {
        QMutexLocker lock(&m_mutex);
        m_rows.fill(StepPicture::ToDo);
    }
    for (int row = 0; row < StepCount; ++row)
        emitRow(row, StepPicture::ToDo);
}

// Touches row 0 and the index only, so rows from an earlier run keep their pictures unless
// ResetSteps is called as well.
void StepTracker::StartSteps()
{
    {
        QMutexLocker lock(&m_mutex);
        m_currentStep = 0;
        setRowLocked(0, StepPicture::Current);
    }
    emitRow(0, StepPicture::Current);
}

void StepTracker::NextStep()
{
    int left = 0;
    StepPicture leftPicture = StepPicture::Done;
    bool leftRow = false;
    bool enteredRow = false;
    int entered = 0;
    {
        QMutexLocker lock(&m_mutex);
        // Keeps the index into m_rows below valid and stops the step from growing past StepCount.
        if (m_currentStep >= StepCount)
            return;
        left = m_currentStep;
        leftPicture = m_rows[left] == StepPicture::Failed ? StepPicture::Failed : StepPicture::Done;
        leftRow = setRowLocked(left, leftPicture);
        entered = ++m_currentStep;
        enteredRow = setRowLocked(entered, StepPicture::Current);
    }
    if (leftRow)
        emitRow(left, leftPicture);
    if (enteredRow)
        emitRow(entered, StepPicture::Current);
}

void StepTracker::FailStep()
{
    int row = 0;
    {
        QMutexLocker lock(&m_mutex);
        row = m_currentStep;
        if (!setRowLocked(row, StepPicture::Failed))
            return;
    }
    emitRow(row, StepPicture::Failed);
}

void StepTracker::CompleteStep()
{
    int row = 0;
    {
        QMutexLocker lock(&m_mutex);
        row = m_currentStep;
        if (!setRowLocked(row, StepPicture::Done))
            return;
    }
    emitRow(row, StepPicture::Done);
}

void StepTracker::SetProgress(int value, int maximum, int minimum, ProgressBar bar)
{
    if (!IsProgressBar(bar))
        return;
    Progress shown;
    shown.maximum = maximum;
    shown.minimum = minimum;
    // std::clamp is undefined when the low bound exceeds the high one. A minimum of 10 with a
    // maximum of 5 becomes the range 10 to 10, and the value is then 10.
    if (shown.minimum > shown.maximum)
        shown.maximum = shown.minimum;
    shown.value = std::clamp(value, shown.minimum, shown.maximum);
    {
        QMutexLocker lock(&m_mutex);
        m_bars[BarIndex(bar)] = shown;
    }
    Q_EMIT progressChanged(bar, shown.value, shown.maximum, shown.minimum);
}

void StepTracker::StartRemainingTime()
{
    const double now = m_clock();
    QMutexLocker lock(&m_mutex);
    m_startTime = now;
    m_lastRefresh = now;
    // Zero means "no estimate yet"; RemainingTimeText replaces it with the first estimate it
    // shows.
    m_lastEstimate = 0;
}

QString StepTracker::RemainingTimeText(double done, double total)
{
    QString text;
    if (done != 0) {
        const double now = m_clock();
        QMutexLocker lock(&m_mutex);
        const double rate = done / (now - m_startTime);
        // With 25 of 100 done after 10 seconds the rate is 2.5 per second, which leaves 75 / 2.5 =
        // 30 seconds.
        const double estimate = (total - done) / rate;
        if (done / total * 100 < 5) {
            text = u"Calculando..."_s;
        } else {
            if (m_lastEstimate == 0)
                m_lastEstimate = estimate;
            double shown = 0;
            if (now - m_lastRefresh >= 5 || m_lastEstimate <= 20) {
                m_lastEstimate = estimate;
                m_lastRefresh = now;
                shown = estimate;
            } else {
                // An estimate of 60 made 3 seconds ago is shown as 57, so the text falls steadily
                // instead of jumping with each change of rate.
                shown = m_lastEstimate - (now - m_lastRefresh);
            }
            text = RemainingTimeWords(shown);
        }
    }
    Q_EMIT remainingTimeChanged(text);
    return text;
}

int StepTracker::currentStep() const
{
    QMutexLocker lock(&m_mutex);
    return m_currentStep;
}

StepTracker::StepPicture StepTracker::stepPicture(int row) const
{
    QMutexLocker lock(&m_mutex);
    return row >= 0 && row < StepCount ? m_rows[row] : StepPicture::ToDo;
}

StepTracker::Progress StepTracker::progress(ProgressBar bar) const
{
    QMutexLocker lock(&m_mutex);
    return IsProgressBar(bar) ? m_bars[BarIndex(bar)] : Progress{};
}

// The negated comparison also turns NaN into 0. 59.5 rounds to 60 and reads as 1 minute; 150
// seconds is 2.5 minutes and reads as 2.
QString RemainingTimeWords(double seconds)
{
    // More done than the total leaves nothing to wait for; the cap keeps the
    // conversion below defined for any rate.
    if (!(seconds > 0))
        seconds = 0;
    seconds = std::min(seconds, 1e12);
    // Default rounding mode: to nearest, halves to even.
    const double whole = std::nearbyint(seconds);
    if (whole > 59)
        return QString::number(qint64(std::nearbyint(whole / 60))) % u" minuto(s) "_s;
    return QString::number(qint64(whole)) % u" segundos"_s;
}
