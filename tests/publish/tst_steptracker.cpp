/*
 * Checks how a StepTracker turns calls into row pictures, progress values, remaining-time texts
 * and signals, and how StepPictureImage draws the four states. The table tests replay a script of
 * calls or one set of numbers on a new tracker and compare the result with literal expectations.
 * Remaining time is measured with a clock moved by hand, so the expected texts are exact. Two
 * tests use a second thread: one for the cancel flag, one for signals that have to wait in the
 * receiving thread's event queue.
 */
#include "publish/StepPicturesUi.h"
#include "publish/StepTracker.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

using Picture = StepTracker::StepPicture;
using Pictures = QList<Picture>;

namespace {

// Copies the pictures out in row order, so that one QCOMPARE can hold the whole state against a
// literal list of StepCount entries.
Pictures Rows(const StepTracker &tracker)
{
    Pictures rows;
    for (int row = 0; row < StepTracker::StepCount; ++row)
        rows.append(tracker.stepPicture(row));
    return rows;
}

// A clock the test moves by hand.
struct ManualClock
{
    // Shared, so that the function handed to the tracker and this struct look at the same number
    // and a later set() is seen through both. Starting at 1000 instead of 0 exposes code that
    // takes a reading for an elapsed time.
    std::shared_ptr<double> now = std::make_shared<double>(1000.0);
    StepTracker::Clock clock() const
    {
        // Captures a copy of the pointer and not the struct, so the function stays usable even if
        // it outlives the ManualClock.
        return [now = now] { return *now; };
    }
    // Seconds count from the base: set(10) makes the clock read 1010. Being const is possible
    // because the number pointed to changes, not the pointer.
    void set(double seconds) const { *now = 1000.0 + seconds; }
};

constexpr Picture T = Picture::ToDo;
constexpr Picture C = Picture::Current;
constexpr Picture D = Picture::Done;
constexpr Picture F = Picture::Failed;

} // namespace

// Qt Test runs each private slot as a test and takes the table of a test from the slot of the same
// name with _data added. Renaming one of the pair means renaming both.
class StepTrackerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sequences_data()
    {
        // Letters: R ResetSteps, S StartSteps, N NextStep, F FailStep, C CompleteStep.
        QTest::addColumn<QString>("calls");
        // The two expected columns describe the state after the last letter: the five pictures,
        // and the step index, which can stand one past the last row.
        QTest::addColumn<Pictures>("rows");
        QTest::addColumn<int>("current");

        QTest::newRow("reset") << u"R"_s << Pictures{T, T, T, T, T} << 0;
        QTest::newRow("start") << u"RS"_s << Pictures{C, T, T, T, T} << 0;
        QTest::newRow("next") << u"RSN"_s << Pictures{D, C, T, T, T} << 1;
        // Traced: S makes row 0 current, three N finish rows 0 to 2 and make row 3 current, C
        // finishes row 3 without moving, and the last N makes row 4 current.
        QTest::newRow("ftp run") << u"RSNNNCN"_s << Pictures{D, D, D, D, C} << 4;
        QTest::newRow("template unreadable") << u"RSF"_s << Pictures{F, T, T, T, T} << 0;
        // NextStep turns the row it leaves to done unless that row has failed. Here row 2 fails at
        // step 2, and the following N moves to row 3 with row 2 still red.
        QTest::newRow("failed row stays failed while the portal row is current")
            << u"RSNNFN"_s << Pictures{D, D, F, C, T} << 3;
        QTest::newRow("complete twice keeps the current step") << u"RSNNCC"_s << Pictures{D, D, D, T, T} << 2;
        // A completed row can still fail, because CompleteStep leaves the step on it: row 1 goes
        // from current to done to failed.
        QTest::newRow("fail after complete") << u"RSNCF"_s << Pictures{D, F, T, T, T} << 1;
        // The fifth N finishes row 4 and puts the step at StepCount, where no row is left to
        // become current. The next case checks that F, C and N are harmless there and do not push
        // the index further.
        QTest::newRow("next over the last row") << u"RSNNNNN"_s << Pictures{D, D, D, D, D} << StepTracker::StepCount;
        QTest::newRow("nothing changes past the last row")
            << u"RSNNNNNFCN"_s << Pictures{D, D, D, D, D} << StepTracker::StepCount;
        // ResetSteps clears the pictures but does not move the step: RSNNFN ends at step 3 and the
        // final R leaves it at 3. It takes StartSteps, as in the next case, to go back to 0.
        QTest::newRow("reset keeps no picture of the last run") << u"RSNNFNR"_s << Pictures{T, T, T, T, T} << 3;
        QTest::newRow("second run starts again at row 0") << u"RSNNFNRS"_s << Pictures{C, T, T, T, T} << 0;
    }

    void sequences()
    {
        QFETCH(QString, calls);
        QFETCH(Pictures, rows);
        QFETCH(int, current);

        StepTracker tracker;
        // Start from a dirty state so that ResetSteps has something to clear.
        tracker.StartSteps();
        // Leaves row 0 failed and the step at 0, which is why the case with a single R expects 0
        // as its step.
        tracker.FailStep();
        for (QChar call : calls) {
            switch (call.unicode()) {
            case u'R':
                tracker.ResetSteps();
                break;
            case u'S':
                tracker.StartSteps();
                break;
            case u'N':
                tracker.NextStep();
                break;
            case u'F':
                tracker.FailStep();
                break;
            case u'C':
                tracker.CompleteStep();
                break;
            default:
                // A letter with no meaning ends the test here, so a typing error in the table
                // can't pass as a shorter sequence.
                QFAIL("unknown call");
            }
        }
        QCOMPARE(Rows(tracker), rows);
        QCOMPARE(tracker.currentStep(), current);
    }

    void signalsFollowEveryChange()
    {
        StepTracker tracker;
        QSignalSpy spy(&tracker, &StepTracker::stepPictureChanged);
        // A reset reports each row once, in row order, even on a new tracker, so a window that
        // connects late is brought up to date by it.
        tracker.ResetSteps();
        QCOMPARE(spy.size(), StepTracker::StepCount);
        for (int row = 0; row < StepTracker::StepCount; ++row) {
            QCOMPARE(spy.at(row).at(0).toInt(), row);
            QCOMPARE(spy.at(row).at(1).value<Picture>(), T);
        }
        spy.clear();
        tracker.StartSteps();
        tracker.FailStep();
        // NextStep sends two signals, first for the row it leaves and then for the row it enters.
        // The failed row 0 is reported again although its picture stays the same, which makes four
        // signals for these three calls.
        tracker.NextStep();
        QCOMPARE(spy.size(), 4);
        auto emitted = [&spy](int i) { return std::pair(spy.at(i).at(0).toInt(), spy.at(i).at(1).value<Picture>()); };
        QCOMPARE(emitted(0), std::pair(0, C));
        QCOMPARE(emitted(1), std::pair(0, F));
        QCOMPARE(emitted(2), std::pair(0, F));
        QCOMPARE(emitted(3), std::pair(1, C));
    }

    void progress_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("bar");
        QTest::addColumn<int>("shownValue");
        QTest::addColumn<int>("shownMaximum");
        QTest::addColumn<int>("shownMinimum");

        QTest::newRow("overall bar after the pages") << 3 << 10 << 0 << 1 << 3 << 10 << 0;
        QTest::newRow("files sent out of the upper index") << 17 << 42 << 0 << 0 << 17 << 42 << 0;
        QTest::newRow("portal done") << 5 << 5 << 0 << 0 << 5 << 5 << 0;
        // The value is clamped into the range before it is stored and sent: 12 of 10 becomes 10,
        // and -1 with a minimum of 0 becomes 0.
        QTest::newRow("value above the maximum") << 12 << 10 << 0 << 1 << 10 << 10 << 0;
        QTest::newRow("value below the minimum") << -1 << 10 << 0 << 0 << 0 << 10 << 0;
        // A count of -1 puts the maximum below the minimum. The maximum is then raised to the
        // minimum, so the bar gets the range 0 to 0 instead of an inverted one.
        QTest::newRow("empty list") << 0 << -1 << 0 << 0 << 0 << 0 << 0;
    }

    void progress()
    {
        QFETCH(int, value);
        QFETCH(int, maximum);
        QFETCH(int, minimum);
        QFETCH(int, bar);
        QFETCH(int, shownValue);
        QFETCH(int, shownMaximum);
        QFETCH(int, shownMinimum);

        const auto which = static_cast<ProgressBar>(bar);
        // The two bars have the indexes 0 and 1, so 1 - bar is the other one. It must keep its
        // values when its neighbour is set.
        const auto other = static_cast<ProgressBar>(1 - bar);
        StepTracker tracker;
        QSignalSpy spy(&tracker, &StepTracker::progressChanged);
        const StepTracker::Progress otherBefore = tracker.progress(other);
        tracker.SetProgress(value, maximum, minimum, which);
        const StepTracker::Progress shown{shownValue, shownMaximum, shownMinimum};
        QCOMPARE(tracker.progress(which), shown);
        QCOMPARE(tracker.progress(other), otherBefore);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).value<ProgressBar>(), which);
        // The first signal argument is the bar, checked above; mid(1) leaves the three numbers,
        // which have to be the clamped ones.
        QCOMPARE(spy.at(0).mid(1), (QVariantList{shownValue, shownMaximum, shownMinimum}));
    }

    void progressOfAnUnknownBarIsIgnored()
    {
        StepTracker tracker;
        QSignalSpy spy(&tracker, &StepTracker::progressChanged);
        // 2 and -1 lie just outside the two valid indexes on either side. Neither may send a
        // signal or change a stored bar.
        tracker.SetProgress(3, 10, 0, static_cast<ProgressBar>(2));
        tracker.SetProgress(3, 10, 0, static_cast<ProgressBar>(-1));
        QCOMPARE(spy.size(), 0);
        QCOMPARE(tracker.progress(ProgressBar::CurrentTask), StepTracker::Progress{});
        QCOMPARE(tracker.progress(ProgressBar::Overall), StepTracker::Progress{});
    }

    void remainingTime_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("done");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("text");

        // With nothing done there is no rate to divide by, so the text stays empty instead of
        // showing an estimate.
        QTest::newRow("nothing done yet") << 10.0 << 0.0 << 1000.0 << QString();
        QTest::newRow("4 percent done") << 10.0 << 40.0 << 1000.0 << u"Calculando..."_s;
        QTest::newRow("just under 5 percent") << 10.0 << 49.9 << 1000.0 << u"Calculando..."_s;
        // From 5 percent on an estimate is shown: 50 units in 10 s is 5 per second, the 950 left
        // need 190 s, and 3.17 minutes rounds to 3. The space after the word belongs to the text.
        QTest::newRow("5 percent done") << 10.0 << 50.0 << 1000.0 << u"3 minuto(s) "_s;
        QTest::newRow("125 seconds") << 125.0 << 500.0 << 1000.0 << u"2 minuto(s) "_s;
        QTest::newRow("59.4 seconds") << 59.4 << 500.0 << 1000.0 << u"59 segundos"_s;
        QTest::newRow("an hour and a half") << 5400.0 << 500.0 << 1000.0 << u"90 minuto(s) "_s;
        QTest::newRow("all done") << 20.0 << 1000.0 << 1000.0 << u"0 segundos"_s;
        QTest::newRow("more done than the total") << 20.0 << 1200.0 << 1000.0 << u"0 segundos"_s;
    }

    void remainingTime()
    {
        QFETCH(double, elapsed);
        QFETCH(double, done);
        QFETCH(double, total);
        QFETCH(QString, text);

        ManualClock clock;
        StepTracker tracker(clock.clock());
        clock.set(0);
        tracker.StartRemainingTime();
        clock.set(elapsed);
        // Created after StartRemainingTime, so the single signal counted below is the one sent by
        // RemainingTimeText. It is expected for an empty text as well.
        QSignalSpy spy(&tracker, &StepTracker::remainingTimeChanged);
        QCOMPARE(tracker.RemainingTimeText(done, total), text);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), text);
    }

    void remainingTimeWords_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("59.4") << 59.4 << u"59 segundos"_s;
        // Halves round to the even number, and the seconds are rounded before the unit is chosen.
        // 59.5 becomes 60 and therefore turns into minutes, while 59.4 stays at 59 seconds.
        QTest::newRow("59.5 rounds to 60") << 59.5 << u"1 minuto(s) "_s;
        QTest::newRow("60") << 60.0 << u"1 minuto(s) "_s;
        // Rounded twice: 89.5 to 90 seconds, then 1.5 minutes to 2. Rounding once, from 1.49
        // minutes, would give 1.
        QTest::newRow("89.5 rounds to 90, 1.5 minutes to 2") << 89.5 << u"2 minuto(s) "_s;
        QTest::newRow("125") << 125.0 << u"2 minuto(s) "_s;
        QTest::newRow("150, 2.5 minutes to 2") << 150.0 << u"2 minuto(s) "_s;
        QTest::newRow("210, 3.5 minutes to 4") << 210.0 << u"4 minuto(s) "_s;
        QTest::newRow("12.5 to 12") << 12.5 << u"12 segundos"_s;
        QTest::newRow("13.5 to 14") << 13.5 << u"14 segundos"_s;
        QTest::newRow("0.5 to 0") << 0.5 << u"0 segundos"_s;
        QTest::newRow("negative") << -3.0 << u"0 segundos"_s;
        QTest::newRow("not a number") << std::nan("") << u"0 segundos"_s;
        QTest::newRow("a day") << 86400.0 << u"1440 minuto(s) "_s;
    }

    void remainingTimeWords()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(RemainingTimeWords(seconds), text);
    }

    void remainingTimeCountsDownBetweenRefreshes()
    {
        ManualClock clock;
        StepTracker tracker(clock.clock());
        clock.set(0);
        tracker.StartRemainingTime();

        // Rate 20/s: 40 s left, the first estimate.
        clock.set(10);
        QCOMPARE(tracker.RemainingTimeText(200, 1000), u"40 segundos"_s);
        // A faster rate 2 s later (28 s left) does not jump: the count-down shows 38.
        clock.set(12);
        QCOMPARE(tracker.RemainingTimeText(300, 1000), u"38 segundos"_s);
        clock.set(14.5);
        // Still counting down from the estimate made at 10 s: 40 - 4.5 is 35.5, which rounds to
        // the even 36. A fresh estimate would give about 22.
        QCOMPARE(tracker.RemainingTimeText(400, 1000), u"36 segundos"_s);
        // 5 seconds after the last refresh the new estimate is shown: 15 s.
        clock.set(15);
        QCOMPARE(tracker.RemainingTimeText(500, 1000), u"15 segundos"_s);
        // At 20 seconds or less every call refreshes: 1 s later, 400 left at 37.5 per
        // second gives 10.7, where a count-down would give 14.
        clock.set(16);
        QCOMPARE(tracker.RemainingTimeText(600, 1000), u"11 segundos"_s);
        // A new start forgets the old estimate.
        clock.set(100);
        tracker.StartRemainingTime();
        clock.set(101);
        // 10 of 1000 is below 5 percent again. Without forgetting the earlier run, an old estimate
        // could be shown here.
        QCOMPARE(tracker.RemainingTimeText(10, 1000), u"Calculando..."_s);
        clock.set(110);
        QCOMPARE(tracker.RemainingTimeText(500, 1000), u"10 segundos"_s);
    }

    void cancelFlagCrossesThreads()
    {
        StepTracker tracker;
        QVERIFY(!tracker.CancelRequested());
        // Points at the tracker's own flag, so the tracker has to outlive the worker; being
        // declared first, it is destroyed last.
        const std::atomic_bool *flag = &tracker.cancelFlag();

        // A worker polls the flag between its files; the window thread sets it.
        std::atomic<int> filesSent{0};
        std::unique_ptr<QThread> worker(QThread::create([flag, &filesSent] {
            while (!flag->load()) {
                ++filesSent;
                QThread::msleep(1);
            }
        }));
        worker->start();
        // Waits until the worker has gone round its loop at least once, so that the request
        // reaches a thread already polling and not one still starting.
        QTRY_VERIFY(filesSent.load() > 0);
        tracker.RequestCancel();
        QVERIFY(worker->wait(10000));
        QVERIFY(tracker.CancelRequested());

        // The run clears it from its own thread when it starts; the window sees that.
        std::unique_ptr<QThread> run(QThread::create([&tracker] { tracker.ClearCancelRequest(); }));
        run->start();
        QVERIFY(run->wait(10000));
        QVERIFY(!tracker.CancelRequested());
    }

    void signalsReachTheWindowThreadQueued()
    {
        StepTracker tracker;
        QObject window;
        // Filled to full length beforehand, because the slot below writes by row index.
        Pictures received(StepTracker::StepCount, T);
        QList<QThread *> receivingThreads;
        QList<int> bars;
        // The window object as context decides the thread: it lives in the test's thread while the
        // signals are sent from the worker, so Qt queues each call. Without a context object the
        // lambda would run on the worker and touch these lists from there.
        QObject::connect(&tracker, &StepTracker::stepPictureChanged, &window,
                         [&received, &receivingThreads](int row, StepTracker::StepPicture picture) {
                             received[row] = picture;
                             receivingThreads.append(QThread::currentThread());
                         });
        // Packs bar and value into one number: Overall has index 1, so value 4 gives 104, and
        // CurrentTask has index 0, so value 7 gives 7.
        QObject::connect(&tracker, &StepTracker::progressChanged, &window,
                         [&bars](ProgressBar bar, int value, int, int) { bars.append(BarIndex(bar) * 100 + value); });

        std::unique_ptr<QThread> worker(QThread::create([&tracker] {
            tracker.ResetSteps();
            tracker.StartSteps();
            tracker.NextStep();
            tracker.FailStep();
            tracker.SetProgress(4, 10, 0, ProgressBar::Overall);
            tracker.SetProgress(7, 9, 0, ProgressBar::CurrentTask);
        }));
        worker->start();
        // After wait() every signal has been queued, so the event processing below can deliver
        // them all and the list of bars needs no retry of its own.
        QVERIFY(worker->wait(10000));
        // Nothing arrives before the window thread runs its events.
        QVERIFY(receivingThreads.isEmpty());
        // Reset (5 rows), start (1), next (2), fail (1); then the two bars.
        QTRY_COMPARE(receivingThreads.size(), StepTracker::StepCount + 4);
        for (QThread *thread : std::as_const(receivingThreads))
            QCOMPARE(thread, QThread::currentThread());
        QCOMPARE(received, (Pictures{D, F, T, T, T}));
        QCOMPARE(bars, (QList<int>{104, 7}));
    }

    void stepPicturesAreDistinct()
    {
        const QList<Picture> kinds{T, C, D, F};
        QList<QImage> images;
        for (Picture kind : kinds) {
            // The images are collected in the order of kinds, and the colour checks at the end
            // rely on it: index 0 is to do, 1 current, 2 done, 3 failed.
            const QImage image = StepPictureImage(kind, 16);
            QCOMPARE(image.size(), QSize(16, 16));
            // A transparent corner and a drawn centre.
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            // This pixel is in the middle column near the top edge. The colour checks read the
            // same one, so at size 16 it has to show the state's own colour, fully opaque.
            QCOMPARE(qAlpha(image.pixel(8, 3)), 255);
            for (const QImage &other : std::as_const(images))
                QVERIFY(image != other);
            images.append(image);
        }
        QCOMPARE(StepPictureImage(D, 32).size(), QSize(32, 32));
        // Each state has its own colour: grey, blue, green, red.
        const auto colour = [&images](int i) { return QColor(images[i].pixel(8, 3)); };
        QVERIFY(colour(0).red() == colour(0).green() && colour(0).green() == colour(0).blue());
        QVERIFY(colour(1).blue() > colour(1).red() && colour(1).blue() > colour(1).green());
        QVERIFY(colour(2).green() > colour(2).red() && colour(2).green() > colour(2).blue());
        QVERIFY(colour(3).red() > colour(3).green() && colour(3).red() > colour(3).blue());
    }
};

// The .moc file included after this holds the meta-object code for the class. As the class is
// declared in a .cpp file, leaving the include out breaks the link.
QV_TEST_MAIN(StepTrackerTest)
#include "tst_steptracker.moc"
