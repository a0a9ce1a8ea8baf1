#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

// frmSplash: shown while the catalog opens; tmrByeSplash fires 1500 ms after it appears.
class SplashWindow : public QWidget
{
    Q_OBJECT
public:
    explicit SplashWindow(const QString &versionText, QWidget *parent = nullptr);

    static constexpr int kTimeoutMs = 1500;

Q_SIGNALS:
    // The splash timer fired; the window closes itself right after this signal.
    void timedOut();

private:
    QTimer m_byeTimer;
};
