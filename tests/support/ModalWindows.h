#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `handle` on the first modal window of type T as soon as it is shown, so a
// test can drive a dialog that the code under test opens with exec(). Gives up
// after about five seconds, so a dialog that never comes does not leave a timer behind.
template <typename T> void WhenModalAppears(std::function<void(T *)> handle)
{
    auto *timer = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, handle] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            handle(dialog);
        } else if (++*tries < 500) {
            return;
        }
        timer->deleteLater();
    });
    timer->start(10);
}
