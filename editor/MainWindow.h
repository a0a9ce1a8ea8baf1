#pragma once

#include <QMainWindow>

#include <functional>

class QTabWidget;
class QToolBar;

// frmMain: the whole program surface, a catalog tab and an update tab.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    enum Tab { CatalogTab = 0, UpdateTab = 1 };

    explicit MainWindow(QWidget *parent = nullptr);

    // Runs when the user closes the window; returning false keeps it open.
    void setShutdownHandler(std::function<bool()> handler) { m_shutdownHandler = std::move(handler); }

    void SelectTab(int index);
    int currentTab() const;

    // A second start of the program asked this copy to come to the front.
    void bringToFront();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();

    QTabWidget *m_tabs = nullptr;
    QToolBar *m_productsToolBar = nullptr;
    std::function<bool()> m_shutdownHandler;
};
