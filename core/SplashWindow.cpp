/*
 * Shows a small centred start-up window with a version text and a loading label, which closes
 * itself after a fixed time. The constructor lays everything out and starts the timer, so the time
 * runs from construction and not from the moment the window is shown.
 */
#include "core/SplashWindow.h"

#include "core/ArtworkUi.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

using namespace Qt::StringLiterals;

SplashWindow::SplashWindow(const QString &versionText, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(u"frmSplash"_s);
    // Closing deletes the window, so it has to be created with new, and no pointer to it may be
    // used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    const QSize size(327, 100); // 4905 × 1500 twips
    setFixedSize(size);
    setFont(QFont(u"Tahoma"_s, 8));

    // Created before the other labels so that they are stacked above the picture.
    auto *background = new QLabel(this);
    background->setPixmap(artwork::SplashBackground(size));
    background->setGeometry(rect());

    auto *product = new QLabel(versionText, this);
    product->setObjectName(u"lblProduct"_s);
    QFont productFont(u"Arial"_s);
    productFont.setPointSizeF(11.25);
    productFont.setBold(true);
    product->setFont(productFont);
    product->setStyleSheet(u"color: #8b0000;"_s);
    product->setGeometry(12, 18, size.width() - 24, 24);

    auto *loading = new QLabel(u"Cargando..."_s, this);
    loading->setObjectName(u"lblLoading"_s);
    QFont loadingFont(u"Verdana"_s);
    loadingFont.setPointSizeF(8.25);
    loadingFont.setBold(true);
    loading->setFont(loadingFont);
    loading->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    loading->setGeometry(12, size.height() - 30, size.width() - 110, 20);

    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_byeTimer.setObjectName(u"tmrByeSplash"_s);
    m_byeTimer.setSingleShot(true);
    m_byeTimer.setInterval(kTimeoutMs);
    connect(&m_byeTimer, &QTimer::timeout, this, [this] {
        // Emitted before close, so directly connected receivers still find the window open.
        Q_EMIT timedOut();
        close();
    });
    m_byeTimer.start();
}
