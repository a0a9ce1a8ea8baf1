#pragma once

#include "catalog/CorporateInfo.h"
#include "catalog/ProductRecord.h"

#include <QDialog>

#include <array>

class Application;
class LanguageSelectorWidget;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

// frmCorpInfo, "Información Corporativa": the agency's data, its three pictures,
// its texts in each site language and its registry entry, on four tabs. A picture
// change, a preview and a change of language save at once, so from then on
// "Cancelar" can no longer undo and is disabled; "Aceptar" saves the rest and
// makes the next web update rebuild the whole site.
class CorpInfoWindow : public QDialog
{
    Q_OBJECT
public:
    enum Tab { GeneralTab = 0, FindUsTab = 1, WebOptionsTab = 2, RegistryTab = 3 };
    enum PreviewSection { AboutUsPreview = 0, FindUsPreview = 1 };

    CorpInfoWindow(Application &application, int tab, QWidget *parent = nullptr);

    void SelectTab(int index);
    int currentTab() const;
    // The language whose texts the window shows.
    const QString &editingLanguage() const { return m_language; }

    // The handlers, public for the tests that drive them one by one.
    void browsePicture(CorporatePicture picture);
    void deletePicture(CorporatePicture picture);
    void showPreview(PreviewSection section);
    void UpdateRegistryPreview();
    // Opens the colour chooser (window-modal) on the brand colour; its choice fills the field.
    void chooseBrandColor();

private:
    void buildControls();
    QWidget *buildGeneralPage();
    QWidget *buildFindUsPage();
    QWidget *buildWebOptionsPage();
    QWidget *buildRegistryPage();
    QWidget *buildPictureBox(CorporatePicture picture, const QString &caption, const QString &browseTip,
                             const QString &deleteTip);
    QLineEdit *addLine(const QString &name, const QString &toolTip);

    void ShowCorpInfo(const CorporateInfo &record);
    CorporateInfo editedRecord() const;
    // SaveCorpInfo: the record, the setting and the texts of the editing language.
    bool SaveCorpInfo();
    bool saveTexts();
    void loadTexts();
    void showTexts();
    void showPicture(int index);
    void switchLanguage(const QString &langCode);
    void disableCancel();
    void showBrandColorSample();
    void accept() override;

    Application &m_application;
    CorporateInfoStore &m_store;
    QString m_language;
    ItemTexts m_texts;

    QTabWidget *m_tabs = nullptr;
    LanguageSelectorWidget *m_languages = nullptr;
    QList<QLineEdit *> m_lines; // the agency's one-line fields, in the record's order
    QPlainTextEdit *m_address = nullptr;
    QCheckBox *m_apiLogo = nullptr;
    QLineEdit *m_brandColor = nullptr;
    QLabel *m_brandColorSample = nullptr;
    std::array<QLineEdit *, CorporatePictureCount> m_picturePaths{};
    std::array<QLabel *, CorporatePictureCount> m_pictures{};
    std::array<QWidget *, CorporatePictureCount> m_pictureFrames{};
    std::array<QLineEdit *, RegistryPartCount> m_registry{};
    QLabel *m_registryPreview = nullptr;
    QLabel *m_sectionTitle = nullptr;
    std::array<QWidget *, 5> m_textFields{}; // txtMLFields: QPlainTextEdit for 0 and 1, QLineEdit for the titles
    std::array<QPushButton *, 2> m_previewButtons{};
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};
