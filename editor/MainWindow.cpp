#include "editor/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Control arrays are named <name>_<index>, e.g. mnuTabs_0.

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint)
{
    setObjectName(u"frmMain"_s);
    resize(748, 574); // 11220 × 8610 twips

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(u"fraTabs"_s);

    auto *catalogPage = new QWidget;
    catalogPage->setObjectName(u"fraMain_0"_s);
    auto *catalogLayout = new QVBoxLayout(catalogPage);
    m_productsToolBar = new QToolBar(catalogPage);
    m_productsToolBar->setObjectName(u"tlbProducts"_s);
    catalogLayout->addWidget(m_productsToolBar);
    catalogLayout->addStretch();

    auto *updatePage = new QWidget;
    updatePage->setObjectName(u"fraMain_1"_s);

    m_tabs->addTab(catalogPage, u"Gestión Catálogo"_s);
    m_tabs->addTab(updatePage, u"Actualizar Web"_s);
    setCentralWidget(m_tabs);
    buildMenus();
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (auto *entry = findChild<QAction *>(u"mnuTabs_%1"_s.arg(index)))
            entry->setChecked(true);
    });
}

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(u"&Archivo"_s);
    file->setObjectName(u"mnuFile"_s);
    auto *tabGroup = new QActionGroup(this);
    const struct { const char16_t *caption; QKeySequence shortcut; } tabEntries[] = {
        {u"&Gestión Catálogo", QKeySequence(Qt::CTRL | Qt::Key_G)},
        {u"&Actualizar Web", QKeySequence(Qt::CTRL | Qt::Key_W)},
    };
    for (int index = 0; index < 2; ++index) {
        QAction *entry = file->addAction(QString::fromUtf16(tabEntries[index].caption));
        entry->setObjectName(u"mnuTabs_%1"_s.arg(index));
        entry->setShortcut(tabEntries[index].shortcut);
        entry->setCheckable(true);
        entry->setChecked(index == 0);
        tabGroup->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, index] {
            if (currentTab() != index)
                SelectTab(index);
        });
    }
    file->addSeparator();
    QAction *exit = file->addAction(u"&Salir"_s);
    exit->setObjectName(u"mnuExit"_s);
    connect(exit, &QAction::triggered, this, &QWidget::close);
}

void MainWindow::SelectTab(int index)
{
    if (index == currentTab())
        return;
    m_tabs->setCurrentIndex(index);
}

int MainWindow::currentTab() const
{
    return m_tabs->currentIndex();
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_shutdownHandler && !m_shutdownHandler()) {
        event->ignore();
        return;
    }
    event->accept();
}
