#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class Application;
#include "editor/DetailFormWidget.h"
class EditLock;
class LanguageSelectorWidget;
class TranslationAssistPanel;
class MainWindow;
class PictureAlbumWindow;
class ProductSheet;
class ProductStore;

// The catalog tab at work: the edit lock, the product shown and its detail form,
// wired to the main window's list and commands. Made once the catalog is open,
// dropped before it closes.
class CatalogEditor : public QObject
{
    Q_OBJECT
public:
    CatalogEditor(Application &application, MainWindow &mainWindow, QObject *parent = nullptr);
    ~CatalogEditor() override;

    // Fills the list and shows the first product (start-up steps after the catalog opened).
    void start();
    // The main window is closing: false keeps it open (an invalid reference).
    bool close();

    ProductStore &productStore() { return *m_store; }
    DetailFormWidget &detailForm() { return *m_form.data(); }
    // The album of the product shown, handed to use (which shows it); the album
    // goes when use returns. Nothing when no product is shown.
    void withPictureAlbum(const std::function<void(PictureAlbumWindow &)> &use);
    ProductSheet &productSheet() { return *m_sheet; }

private:
    void connectForm();
    void setHandlers();
    void switchEditingLanguage(const QString &langCode);
    // "Cambiar" beside the photos and "Gestionar Fotografías": the album, modal.
    void openPictureAlbum();
    void openImportAssistant();
    void configurationApplied();
    void setUpTranslationAssist();

    Application &m_application;
    MainWindow &m_mainWindow;
    std::unique_ptr<EditLock> m_lock;
    std::unique_ptr<ProductStore> m_store;
    std::unique_ptr<ProductSheet> m_sheet;
    QPointer<QWidget> m_panel; // the language buttons over the form, in the main window's detail frame
    QPointer<DetailFormWidget> m_form;
    LanguageSelectorWidget *m_languages = nullptr;
    TranslationAssistPanel *m_assist = nullptr;
};
