/*
 * Builds the settings dialog with its four tabs and moves values between the widgets, the working
 * copies and the live settings. The constructor reads the settings into m_options, m_design and
 * m_loadedHosting, builds the tabs from them and then loads the design. Browsing for folders and
 * picking designs change copies and fields. ApplyConfiguration writes them to the settings, both
 * for the accept button and for the connection test, and disables cancelling afterwards. The test
 * runs on a worker thread that leaves its result in m_testResult, and a second test is refused
 * while that thread exists.
 */
#include "config/ConfigWindow.h"

#include "catalog/TextRecords.h"
#include "core/DialogButtonsUi.h"
#include "core/FolderChooserUi.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "core/Vocabulary.h"
#include "editor/TranslationAssist.h"
#include "generator/TemplateInfo.h"
#include "platform/DialogsUi.h"
#include "program/HelpManual.h"
#include "publish/FtpTransfer.h"
#include "publish/WebUpdate.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Control arrays are named <name>_<index>, e.g. cmdBrowseDir_0.

namespace {

// Used twice: as the fixed size of the preview label and as the size passed to ReadTemplateInfo,
// so the two have to stay the same.
constexpr QSize PreviewBox(200, 150);
const QString PortalMaker = u"Talvena"_s;

// Returns the widget it was given, with its own type, so that creating and naming fit in one
// expression. The names matter at run time: the constructor and some slots find buttons again with
// findChild, and a renamed widget would make that return null.
template <typename T> T *Named(T *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

QLineEdit *NamedEdit(const QString &name, const QString &text, QWidget *parent, bool secret = false)
{
    auto *edit = Named(new QLineEdit(text, parent), name);
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

// Shortcut for callers with no language table and no corporate address. The null table is allowed:
// fillLanguageBoxes then works with an empty one.
ConfigWindow::ConfigWindow(Settings &settings, const SectorVocabulary &vocabulary, bool catalogOpen, int initialTab,
                           QWidget *parent)
    : ConfigWindow(settings, vocabulary, ConfigContext{catalogOpen, nullptr, QString()}, initialTab, parent)
{
}

// The settings are held by reference and have to outlive the window. The three option objects are
// copies taken now; m_loadedHosting serves as the reference against which ApplyConfiguration
// detects edits.
ConfigWindow::ConfigWindow(Settings &settings, const SectorVocabulary &vocabulary, const ConfigContext &context,
                           int initialTab, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_vocabulary(vocabulary), m_context(context),
      m_options(AdvancedOptions::FromSettings(settings)), m_design(DesignOptions::FromSettings(settings)),
      m_loadedHosting(HostingOptions::FromSettings(settings))
{
    setObjectName(u"frmConfig"_s);
    setWindowTitle(u"Configuración"_s);
    const bool catalogOpen = context.catalogOpen;

    auto *header = new QLabel(u"Atención: Cambiar alguno de los parámetros que se muestran a continuación puede "
                              u"variar el comportamiento de la aplicación y provocar resultados no deseados. Si no "
                              u"está seguro, se recomienda no realizar ninguna modificación."_s,
                              this);
    header->setObjectName(u"lblConfig"_s);
    header->setWordWrap(true);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(u"tabConfig"_s);
    // The window widens to show every tab caption instead of hiding some behind arrows.
    m_tabs->setUsesScrollButtons(false);
    // The tabs have to be added in the order of the constants DesignTab, HostingTab, AdvancedTab
    // and OtherWebsTab, because those are used as tab indexes here and in ApplyConfiguration.
    m_tabs->addTab(buildDesignTab(), u"Aspecto Web"_s);
    m_tabs->addTab(buildHostingTab(), u"Alojamiento Web"_s);
    m_tabs->addTab(buildAdvancedTab(), u"Avanzadas"_s);
    m_tabs->addTab(buildOtherWebsTab(), u"Otras Webs"_s);
    m_tabs->setTabVisible(OtherWebsTab, OffersOtherWebs(vocabulary));
    // Without a catalog only the advanced tab, where the data folder is, can be used.
    for (int tab : {DesignTab, HostingTab, OtherWebsTab})
        m_tabs->setTabEnabled(tab, catalogOpen);
    // Without a catalog the requested tab is ignored, since it could be one that was just
    // disabled.
    m_tabs->setCurrentIndex(catalogOpen ? initialTab : int(AdvancedTab));

    const DialogButtons buttons = MakeDialogButtons(this, u"cmdCancel"_s);
    m_cancel = buttons.cancel;
    connect(buttons.ok, &QPushButton::clicked, this, &ConfigWindow::applyAndAccept);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
    if (buttons.help)
        connect(buttons.help, &QPushButton::clicked, this, &ConfigWindow::openHelp);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons.row);

    // These three calls need the widgets of all the tabs, so they come after the building. The
    // hosting slots are called by hand because their signals were connected after the initial
    // values were set and have not fired yet.
    loadDesign();
    storageMethodChanged();
    securityChanged();

    if (!catalogOpen) {
        // The names come from the button table in buildAdvancedTab. The photograph tool,
        // cmdTools_3, is not in this list and keeps its state.
        for (const char *name : {"cmdTools_0", "cmdTools_1", "cmdTools_2", "cmdTools_4"})
            findChild<QPushButton *>(QString::fromLatin1(name))->setEnabled(false);
        // A zero timer fires once the event loop runs again, after this constructor has finished,
        // so a focus set while the window is built cannot override it. With this as context, the
        // call is dropped if the window is destroyed first.
        QTimer::singleShot(0, this, [this] { findChild<QPushButton *>(u"cmdBrowseDir_0"_s)->setFocus(); });
    }
}

ConfigWindow::~ConfigWindow()
{
    // The connection test ends by its own time-out at the latest.
    if (m_testThread) {
        // Destroying a QThread that is still running aborts the program, so the window blocks here
        // until the worker has returned.
        m_testThread->wait();
        delete m_testThread;
    }
}

// ---- Aspecto Web -------------------------------------------------------------

QWidget *ConfigWindow::buildDesignTab()
{
    // Created without a parent; addTab gives the page to the tab widget, which then owns it and
    // everything in it.
    auto *page = new QWidget;
    auto *columns = new QHBoxLayout(page);

    auto *designs = new QGroupBox(u"Plantilla de Diseño:"_s, page);
    designs->setObjectName(u"fraTemplates"_s);
    auto *designList = new QVBoxLayout(designs);
    auto *group = new QButtonGroup(this);
    const QList<BuiltInDesign> builtIn = BuiltInDesigns(m_options.dataFolder);
    for (const BuiltInDesign &design : builtIn) {
        auto *option = Named(new QRadioButton(design.caption, designs), u"optTemplate_%1"_s.arg(design.index));
        // A design that cannot be used stays in the list, greyed out, and its tooltip gives the
        // reason instead of the path.
        option->setEnabled(design.available);
        option->setToolTip(design.available ? QDir::toNativeSeparators(design.path) : design.reason);
        // Stored by the design's own index. The loop further down reads each slot below
        // kCustomDesign, so BuiltInDesigns has to supply all of those indexes, available or not.
        m_templateOptions[design.index] = option;
        group->addButton(option, design.index);
        designList->addWidget(option);
    }
    auto *customRow = new QHBoxLayout;
    m_templateOptions[kCustomDesign] = Named(new QRadioButton(u"Otro:"_s, designs), u"optTemplate_4"_s);
    group->addButton(m_templateOptions[kCustomDesign], kCustomDesign);
    m_customName = Named(new QLabel(designs), u"lblTemplCustName"_s);
    auto *browse = Named(new QPushButton(u"..."_s, designs), u"cmdBrowseTempl"_s);
    browse->setToolTip(u"Escoja un fichero de Plantilla de Diseño (.qvt)"_s);
    customRow->addWidget(m_templateOptions[kCustomDesign]);
    customRow->addWidget(m_customName, 1);
    customRow->addWidget(browse);
    designList->addLayout(customRow);
    designList->addStretch(1);
    // idClicked answers to clicks and not to setChecked. That lets loadDesign and browseTemplate
    // select a button from code without running templateChosen again.
    connect(group, &QButtonGroup::idClicked, this, &ConfigWindow::templateChosen);
    connect(browse, &QPushButton::clicked, this, &ConfigWindow::browseTemplate);
    for (int index = 0; index < kCustomDesign; ++index) {
        // Here toggled is the right signal, because it also fires when code selects the button.
        // m_lastBuiltIn therefore follows each change and is the design to return to when choosing
        // an own template comes to nothing.
        connect(m_templateOptions[index], &QRadioButton::toggled, this, [this, index](bool on) {
            if (on)
                m_lastBuiltIn = index;
        });
    }

    auto *maker = new QHBoxLayout;
    auto *makerPage = Named(new QPushButton(u"Ir al sitio web de Quorvia"_s, page), u"cmdTemplates_1"_s);
    makerPage->setToolTip(u"Descárguese un nuevo diseño para su Portal Web"_s);
    auto *makerMail = Named(new QPushButton(u"Diseño Personalizado"_s, page), u"cmdTemplates_0"_s);
    makerMail->setToolTip(u"Solicite a Talvena un diseño exclusivo para su Portal Web"_s);
    // Settings of the installation: without them there is nowhere to go.
    makerPage->setVisible(!m_settings.MakerTemplatesAddress.trimmed().isEmpty());
    makerMail->setVisible(!m_settings.MakerDesignEmail.trimmed().isEmpty());
    connect(makerPage, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl(m_settings.MakerTemplatesAddress.trimmed())); });
    connect(makerMail, &QPushButton::clicked, this, [this] {
        // QUrl and QUrlQuery take care of encoding the spaces and accents in the subject and the
        // body; joining them by hand into the address would not.
        QUrl mail(u"mailto:"_s + m_settings.MakerDesignEmail.trimmed());
        QUrlQuery query;
        query.addQueryItem(u"subject"_s, u"Solicitud de Información sobre Plantillas de Diseño"_s);
        query.addQueryItem(u"body"_s, u"(Escriba aquí su consulta)"_s);
        mail.setQuery(query);
        QDesktopServices::openUrl(mail);
    });
    maker->addWidget(makerPage);
    maker->addWidget(makerMail);
    designList->addLayout(maker);
    columns->addWidget(designs, 1);

    auto *right = new QVBoxLayout;
    m_preview = Named(new QLabel(page), u"imgTemplPreview"_s);
    m_preview->setFixedSize(PreviewBox);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setFrameShape(QFrame::StyledPanel);
    m_templateName = Named(new QLabel(page), u"txtTemplName"_s);
    m_templateName->setWordWrap(true);
    m_templateFeatured = Named(new QLabel(page), u"txtTemplMaxEmph"_s);
    right->addWidget(m_preview);
    right->addWidget(m_templateName);
    right->addWidget(m_templateFeatured);

    auto *languages = new QGroupBox(u"Idiomas de la web"_s, page);
    languages->setObjectName(u"fraLanguages"_s);
    auto *grid = new QGridLayout(languages);
    grid->addWidget(new QLabel(u"Disponibles:"_s, languages), 0, 0);
    grid->addWidget(new QLabel(u"Idioma Inicial:"_s, languages), 0, 1);
    m_defaultGroup = new QButtonGroup(this);
    for (int index = 0; index < kConfigLanguageBoxCount; ++index) {
        m_languageBoxes[index] = Named(new QCheckBox(languages), u"chkLang_%1"_s.arg(index));
        m_defaultLanguages[index] = Named(new QRadioButton(languages), u"optDefaultLang_%1"_s.arg(index));
        // The button id equals the box index, so checkedId can be used directly as an index into
        // both arrays.
        m_defaultGroup->addButton(m_defaultLanguages[index], index);
        grid->addWidget(m_languageBoxes[index], index + 1, 0);
        grid->addWidget(m_defaultLanguages[index], index + 1, 1);
        // Connected to clicked and not to toggled, so the ticks that fillLanguageBoxes sets from
        // code do not raise the warning about the last language.
        connect(m_languageBoxes[index], &QCheckBox::clicked, this, [this, index] { languageBoxClicked(index); });
        // Both stay hidden until fillLanguageBoxes has a language code for this row.
        m_languageBoxes[index]->setVisible(false);
        m_defaultLanguages[index]->setVisible(false);
    }
    right->addWidget(languages);
    right->addStretch(1);
    columns->addLayout(right);
    return page;
}

void ConfigWindow::loadDesign()
{
    // templateNum is used as an array index without a check, so it has to lie between 0 and
    // kCustomDesign.
    QRadioButton *selected = m_templateOptions[m_design.templateNum];
    if (m_design.templateNum < kCustomDesign)
        m_lastBuiltIn = m_design.templateNum;
    // The file name is a first label; once the template in use is the custom one and can be read,
    // templatePathChanged replaces it with the template's own name.
    if (!m_design.customPath.isEmpty())
        m_customName->setText(QFileInfo(m_design.customPath).fileName());
    // A design whose file went missing stays selected: it is the one in use.
    selected->setChecked(true);
    // Called directly because setChecked does not emit idClicked, and the preview and the
    // languages still have to be loaded.
    templatePathChanged();
}

void ConfigWindow::templateChosen(int index)
{
    if (index < kCustomDesign) {
        m_design.templateNum = index;
        // The list is built again from the folder now in m_options, so a data folder chosen in
        // this window counts at once. The position in the list has to match the button's id.
        m_design.templatePath = BuiltInDesigns(m_options.dataFolder).at(index).path;
        templatePathChanged();
        return;
    }
    // The file chooser opens by itself the first time, while there is no own template. Later
    // clicks on this option reuse the path already known, and the browse button is the way to
    // change it.
    if (m_design.customPath.isEmpty())
        browseTemplate();
    if (!m_design.customPath.isEmpty()) {
        m_design.templateNum = kCustomDesign;
        m_design.templatePath = m_design.customPath;
        templatePathChanged();
        return;
    }
    // No own template: back to the design chosen before.
    m_templateOptions[m_lastBuiltIn]->setChecked(true);
    // m_design has not been touched on this path, so moving the mark back is enough and nothing
    // needs reloading.
    m_templateOptions[m_lastBuiltIn]->setFocus();
}

void ConfigWindow::browseTemplate()
{
    // A call that arrives while the chooser is still open returns at once, so there are never two
    // choosers from this window.
    if (m_choosingTemplate)
        return;
    m_choosingTemplate = true;
    const QString file = Dialogs::OpenFileName(this, u"Seleccione la Plantilla de Diseño"_s, m_options.dataFolder,
                                               u"Plantillas de Diseño (*.qvt)"_s);
    m_choosingTemplate = false;
    if (file.isEmpty())
        return;
    // Refused before anything is stored. When the call came from templateChosen without an earlier
    // own template, customPath is still empty and the selection goes back to the last built-in
    // design.
    if (!HasTemplateExtension(file)) {
        Dialogs::Warning(this, u"Cambiar Plantilla de Diseño"_s, WrongTemplateExtensionMessage());
        return;
    }
    m_design.customPath = file;
    m_customName->setText(QFileInfo(file).fileName());
    // Selecting the button from code does not run templateChosen, so the number and the path are
    // set by hand below.
    m_templateOptions[kCustomDesign]->setChecked(true);
    m_design.templateNum = kCustomDesign;
    m_design.templatePath = file;
    templatePathChanged();
}

void ConfigWindow::templatePathChanged()
{
    // With no catalog open the design tab is disabled, so the template is not read and the
    // language boxes stay unfilled.
    if (m_design.templatePath.isEmpty() || !m_context.catalogOpen)
        return;
    const TemplateInfo info = ReadTemplateInfo(m_design.templatePath, PreviewBox);
    // An unreadable template changes the labels and nothing else: the featured capacity, the
    // languages and the boxes keep their previous values. If this happens on the first load,
    // m_languagesFilled stays false, which ApplyConfiguration passes on.
    if (!info.ok) {
        m_preview->clear();
        m_templateName->setText(info.message.isEmpty()
                                    ? u"No se encuentra la Plantilla de Diseño '%1'."_s.arg(m_design.templatePath)
                                    : info.message);
        m_templateFeatured->clear();
        return;
    }
    if (info.preview.isNull())
        m_preview->setText(u"(sin vista previa)"_s);
    else
        m_preview->setPixmap(QPixmap::fromImage(info.preview));
    m_templateName->setText(info.name);
    // For an own template the name found inside the file takes the place of the file name shown so
    // far.
    if (m_design.templateNum == kCustomDesign)
        m_customName->setText(info.name);
    m_design.maxFeatured = info.featuredCapacity;
    m_templateFeatured->setText(u"Destacados en portada: %1"_s.arg(info.featuredCapacity));
    // A template that declares no languages is treated as offering Spanish alone, so there is a
    // language to work with.
    m_design.templateLangs = info.templateLangs.isEmpty() ? u"ES"_s : info.templateLangs;
    fillLanguageBoxes();
}

void ConfigWindow::fillLanguageBoxes()
{
    // SetupConfigLanguageChoices works on a Settings object, so it gets a copy carrying the values
    // being edited. What comes back in UserLangs and DefaultLang goes to m_design, and the live
    // settings do not change before the user accepts.
    Settings copy = m_settings;
    copy.TemplateLangs = m_design.templateLangs;
    copy.UserLangs = m_design.userLangs;
    copy.DefaultLang = m_design.defaultLang;
    const LanguageTable none;
    const QList<ConfigLanguageChoice> choices =
        SetupConfigLanguageChoices(copy, m_context.languages ? *m_context.languages : none);
    m_design.userLangs = copy.UserLangs;
    m_design.defaultLang = copy.DefaultLang;
    for (int index = 0; index < kConfigLanguageBoxCount; ++index) {
        // The list needs one entry for each box; an entry with an empty code marks a row that is
        // not used and is hidden.
        const ConfigLanguageChoice &choice = choices.at(index);
        QCheckBox *box = m_languageBoxes[index];
        // The code travels with the box as a property, and the other methods read it from there,
        // so the visible text could change without affecting what is stored.
        box->setProperty("langCode", choice.code);
        box->setText(choice.code);
        box->setToolTip(choice.caption);
        box->setChecked(choice.ticked);
        box->setVisible(!choice.code.isEmpty());
        if (choice.defaultSelected)
            m_defaultLanguages[index]->setChecked(true);
    }
    m_languagesFilled = true;
    // Has to run before the test below: it enables the default buttons of the ticked languages,
    // and selectedDefaultLanguage ignores a button that is disabled.
    updateLanguageBoxes();
    // A default language the template does not offer: the first ticked one.
    if (selectedDefaultLanguage().isEmpty()) {
        for (QRadioButton *option : m_defaultLanguages) {
            if (option->isEnabled()) {
                option->setChecked(true);
                break;
            }
        }
    }
}

void ConfigWindow::updateLanguageBoxes()
{
    int ticked = 0;
    // Rows without a code are not counted. The comparison with && binds tighter than the
    // conditional, so each box adds exactly 1 or 0.
    for (QCheckBox *box : m_languageBoxes)
        ticked += !box->property("langCode").toString().isEmpty() && box->isChecked() ? 1 : 0;
    for (int index = 0; index < kConfigLanguageBoxCount; ++index) {
        QCheckBox *box = m_languageBoxes[index];
        const bool used = !box->property("langCode").toString().isEmpty();
        // At most four languages: with four ticked, only those stay enabled.
        box->setEnabled(ticked < kLanguageButtonCount || box->isChecked());
        const bool withDefault = used && box->isChecked();
        // Just a ticked language can be the initial one, and being enabled is the mark that the
        // searches for a replacement look at.
        m_defaultLanguages[index]->setEnabled(withDefault);
        m_defaultLanguages[index]->setVisible(withDefault);
    }
}

void ConfigWindow::languageBoxClicked(int index)
{
    QCheckBox *box = m_languageBoxes[index];
    // The click has already changed the box when this runs, so an empty list means that the last
    // language was just removed. It is ticked again from code, which emits no further clicked
    // signal.
    if (!box->isChecked() && tickedLanguages().isEmpty()) {
        Dialogs::Warning(this, u"Idiomas de la web"_s, u"Es necesario seleccionar al menos un idioma"_s);
        box->setChecked(true);
    }
    updateLanguageBoxes();
    // Done after updateLanguageBoxes, which has disabled the button of the removed language, so
    // the search cannot pick it again. With ES and EN ticked and EN as default, unticking EN moves
    // the default to ES.
    if (!box->isChecked() && m_defaultLanguages[index]->isChecked()) {
        for (QRadioButton *option : m_defaultLanguages) {
            if (option->isEnabled()) {
                option->setChecked(true);
                break;
            }
        }
    }
}

QString ConfigWindow::tickedLanguages() const
{
    // The codes keep the order of the boxes and not the order of the clicks. ES and EN ticked give
    // "ES|EN", and no tick gives an empty string.
    QStringList codes;
    for (QCheckBox *box : m_languageBoxes) {
        const QString code = box->property("langCode").toString();
        if (!code.isEmpty() && box->isChecked())
            codes << code;
    }
    return codes.join(u'|');
}

QString ConfigWindow::selectedDefaultLanguage() const
{
    const int index = m_defaultGroup->checkedId();
    // checkedId is -1 while nothing is selected. A button can also stay selected after its
    // language was disabled, and that counts as no default as well.
    if (index < 0 || !m_defaultLanguages[index]->isEnabled())
        return {};
    return m_languageBoxes[index]->property("langCode").toString();
}

// ---- Alojamiento Web ---------------------------------------------------------

QWidget *ConfigWindow::buildHostingTab()
{
    // The fields start from the same copy that ApplyConfiguration compares with later, so an
    // untouched tab shows no difference.
    const HostingOptions &hosting = m_loadedHosting;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *methods = new QButtonGroup(this);

    m_folderMethod =
        Named(new QRadioButton(u"Almacenar en Carpeta Local o de Red, para mi propio Servidor Web:"_s, page),
              u"optStorageMethod_0"_s);
    m_folderMethod->setToolTip(u"Elija esta opción si su Empresa dispone de Servidor Web propio"_s);
    methods->addButton(m_folderMethod, 0);
    layout->addWidget(m_folderMethod);
    auto *folderRow = new QHBoxLayout;
    auto *folderLabel = Named(new QLabel(u"Directorio:"_s, page), u"lblStoragePath"_s);
    m_storagePathEdit = NamedEdit(u"txtStoragePath"_s, hosting.storagePath, page);
    auto *browseFolderButton = Named(new QPushButton(u"..."_s, page), u"cmdBrowseDir_2"_s);
    connect(browseFolderButton, &QPushButton::clicked, this, [this] { browseFolder(2); });
    folderRow->addSpacing(20);
    folderRow->addWidget(folderLabel);
    folderRow->addWidget(m_storagePathEdit, 1);
    folderRow->addWidget(browseFolderButton);
    layout->addLayout(folderRow);
    // The widgets that belong to each method are collected in lists, labels included, so
    // storageMethodChanged can switch them together. A new field on this tab has to be added to
    // the matching list.
    m_folderControls = {folderLabel, m_storagePathEdit, browseFolderButton};

    m_serverMethod = Named(new QRadioButton(u"Enviar vía FTP a mi Proveedor de Servicios de Internet (ISP):"_s, page),
                           u"optStorageMethod_1"_s);
    m_serverMethod->setToolTip(u"Elija esta opción si utiliza Alojamiento Web (Hosting) de otra compañía"_s);
    methods->addButton(m_serverMethod, 1);
    layout->addWidget(m_serverMethod);

    auto *server = new QFormLayout;
    server->setContentsMargins(20, 0, 0, 0);
    m_serverEdit = NamedEdit(u"txtFTPServer"_s, hosting.server, page);
    m_serverEdit->setPlaceholderText(u"ftp.miagencia.es"_s);
    m_serverEdit->setToolTip(u"Nombre del servidor, sin ftp:// delante; un puerto propio tras dos puntos "
                             u"(ftp.miagencia.es:2121)"_s);
    m_serverPathEdit = NamedEdit(u"txtFTPPath"_s, hosting.path, page);
    m_userEdit = NamedEdit(u"txtFTPUser"_s, hosting.user, page);
    m_serverPasswordEdit = NamedEdit(u"txtFTPPass"_s, hosting.password, page, true);
    m_serverPasswordEdit->setToolTip(u"Se guarda en el servicio de contraseñas del escritorio, nunca en el fichero "
                                     u"de configuración"_s);
    m_security = Named(new QComboBox(page), u"cboFTPSecurity"_s);
    // In the order of FTPSecurity's values.
    m_security->addItems({u"FTP sin cifrar"_s, u"FTP con TLS (recomendado)"_s, u"SFTP (SSH)"_s});
    m_security->setCurrentIndex(hosting.security);
    m_plainWarning = Named(new QLabel(PlainFtpWarning(), page), u"lblPlainFtpWarning"_s);
    m_plainWarning->setWordWrap(true);
    m_plainWarning->setStyleSheet(u"color: #a00000;"_s);
    auto *keyRow = new QHBoxLayout;
    m_keyFileEdit = NamedEdit(u"txtFTPKeyFile"_s, hosting.keyFile, page);
    m_keyFileEdit->setPlaceholderText(u"(vacío: con la contraseña)"_s);
    auto *browseKey = Named(new QPushButton(u"..."_s, page), u"cmdBrowseKey"_s);
    connect(browseKey, &QPushButton::clicked, this, &ConfigWindow::browseKeyFile);
    keyRow->addWidget(m_keyFileEdit, 1);
    keyRow->addWidget(browseKey);
    m_connections = Named(new QSpinBox(page), u"txtFTPConnections"_s);
    m_connections->setRange(1, 4);
    // The spin box limits what it is given: a stored 0 is shown as 1 and a stored 9 as 4.
    m_connections->setValue(hosting.connections);
    m_connections->setToolTip(u"Ficheros que se envían a la vez (de 1 a 4)"_s);

    auto *serverLabel = new QLabel(u"Servidor:"_s, page);
    auto *pathLabel = new QLabel(u"Directorio:"_s, page);
    auto *userLabel = new QLabel(u"Usuario:"_s, page);
    auto *passwordLabel = new QLabel(u"Contraseña:"_s, page);
    auto *securityLabel = new QLabel(u"Seguridad:"_s, page);
    auto *keyLabel = new QLabel(u"Fichero de clave:"_s, page);
    auto *connectionsLabel = new QLabel(u"Conexiones simultáneas:"_s, page);
    server->addRow(serverLabel, m_serverEdit);
    server->addRow(pathLabel, m_serverPathEdit);
    server->addRow(userLabel, m_userEdit);
    server->addRow(passwordLabel, m_serverPasswordEdit);
    server->addRow(securityLabel, m_security);
    server->addRow(QString(), m_plainWarning);
    server->addRow(keyLabel, keyRow);
    server->addRow(connectionsLabel, m_connections);
    layout->addLayout(server);

    auto *diagnostics = Named(new QLabel(u"Diagnósticos:"_s, page), u"lblDiagnostics"_s);
    auto *diagnosticsText =
        Named(new QLabel(u"Compruebe el correcto funcionamiento de la conexión FTP pulsando aquí:"_s, page),
              u"lblDiagnosticsText"_s);
    m_testButton = Named(new QPushButton(u"Probar conexión"_s, page), u"cmdCheckFTP"_s);
    connect(m_testButton, &QPushButton::clicked, this, &ConfigWindow::testConnection);
    auto *testRow = new QHBoxLayout;
    testRow->setContentsMargins(20, 0, 0, 0);
    testRow->addWidget(diagnostics);
    testRow->addWidget(diagnosticsText, 1);
    testRow->addWidget(m_testButton);
    layout->addLayout(testRow);
    m_serverControls = {
        serverLabel,          m_serverEdit,  pathLabel,   m_serverPathEdit, userLabel,   m_userEdit,    passwordLabel,
        m_serverPasswordEdit, securityLabel, m_security,  m_plainWarning,   keyLabel,    m_keyFileEdit, browseKey,
        connectionsLabel,     m_connections, diagnostics, diagnosticsText,  m_testButton};
    // These three are in the server list too. That overlap is why storageMethodChanged finishes by
    // calling securityChanged.
    m_keyControls = {keyLabel, m_keyFileEdit, browseKey};

    auto *address = new QFormLayout;
    m_siteAddressEdit = NamedEdit(u"txtSiteAddress"_s, hosting.siteAddress, page);
    m_siteAddressEdit->setPlaceholderText(u"https://www.miagencia.es/"_s);
    m_siteAddressEdit->setToolTip(u"La dirección con la que se visita el Sitio Web publicado; la necesitan el mapa "
                                  u"del sitio y los enlaces que se comparten"_s);
    address->addRow(u"Dirección pública del sitio:"_s, m_siteAddressEdit);
    layout->addSpacing(8);
    layout->addLayout(address);
    layout->addStretch(1);

    (hosting.storageMethod == 1 ? m_serverMethod : m_folderMethod)->setChecked(true);
    // Connected after the initial selections, so the slots do not run while the tab is half built.
    connect(methods, &QButtonGroup::idClicked, this, &ConfigWindow::storageMethodChanged);
    connect(m_security, &QComboBox::currentIndexChanged, this, &ConfigWindow::securityChanged);
    return page;
}

void ConfigWindow::storageMethodChanged()
{
    const bool server = m_serverMethod->isChecked();
    for (QWidget *control : std::as_const(m_folderControls))
        control->setEnabled(!server);
    // The test button is left disabled while a test thread exists, even if the user switches
    // between the methods in the meantime.
    for (QWidget *control : std::as_const(m_serverControls))
        control->setEnabled(server && !(control == m_testButton && m_testThread));
    // The loop above has just enabled the key file controls along with the other server fields;
    // this call disables them again unless SFTP is chosen.
    securityChanged();
}

void ConfigWindow::securityChanged()
{
    // The position in the combo box is compared with the UploadSecurity values, so inserting or
    // reordering entries means changing both.
    const int security = m_security->currentIndex();
    m_plainWarning->setVisible(security == int(UploadSecurity::PlainFtp));
    const bool sftp = security == int(UploadSecurity::Sftp);
    // A key file has a use with SFTP alone, and then just when the server method is selected.
    for (QWidget *control : std::as_const(m_keyControls))
        control->setEnabled(sftp && m_serverMethod->isChecked());
}

void ConfigWindow::browseKeyFile()
{
    // The chooser starts in the ".ssh" folder of the user's home, where SSH keys usually are.
    // Cancelling leaves the field as it was.
    const QString file = Dialogs::OpenFileName(this, u"Seleccione el fichero de clave privada"_s,
                                               QDir::homePath() + u"/.ssh"_s, u"Todos los archivos (*)"_s);
    if (!file.isEmpty())
        m_keyFileEdit->setText(file);
}

HostingOptions ConfigWindow::hostingFromFields() const
{
    // Takes the fields as they are, including those of the method that is not selected, so
    // switching methods does not lose what was typed. Checking is left to Validate.
    HostingOptions hosting;
    hosting.storageMethod = m_serverMethod->isChecked() ? 1 : 0;
    hosting.storagePath = m_storagePathEdit->text();
    hosting.server = m_serverEdit->text();
    hosting.path = m_serverPathEdit->text();
    hosting.user = m_userEdit->text();
    hosting.password = m_serverPasswordEdit->text();
    hosting.security = m_security->currentIndex();
    hosting.keyFile = m_keyFileEdit->text();
    hosting.connections = m_connections->value();
    hosting.siteAddress = m_siteAddressEdit->text();
    return hosting;
}

void ConfigWindow::testConnection()
{
    if (m_testThread)
        return;
    HostingOptions hosting = hostingFromFields();
    // The test concerns the server whatever the selected method, so the method is forced to 1 in
    // this local copy before it is validated.
    hosting.storageMethod = 1;
    if (const QString problem = hosting.Validate(); !problem.isEmpty()) {
        Dialogs::Warning(this, u"Probar conexión"_s, problem);
        m_serverEdit->setFocus();
        return;
    }
    // The transfer settings are built from m_settings, so the fields have to be applied first. As
    // a consequence a test keeps the values in the settings even if the connection then fails, and
    // the window can no longer be cancelled.
    if (!ApplyConfiguration())
        return;
    const FtpSettings ftp = FtpSettingsFrom(m_settings);
    // The worker and the window share the result through a shared pointer, so it stays alive until
    // both have let go of it.
    m_testResult = std::make_shared<FtpResult>();
    // The worker gets its own copy of the transfer settings and touches neither widgets nor
    // m_settings, which belong to the window's thread.
    m_testThread = QThread::create([ftp, result = m_testResult] {
        FtpSession session(ftp);
        *result = FtpConnect(session);
        // Runs whether or not the connection succeeded; the outcome is already in the shared
        // result by then.
        FtpClose(session);
    });
    m_testThread->setObjectName(u"ConnectionTest"_s);
    // With this as receiver the function runs on the window's thread and not on the worker, so it
    // may show dialogs. After wait has returned the result is complete and can be read.
    connect(m_testThread, &QThread::finished, this, [this] {
        m_testThread->wait();
        delete m_testThread;
        // Cleared before connectionTestEnded is called, because storageMethodChanged keeps the
        // test button disabled for as long as this pointer is set.
        m_testThread = nullptr;
        connectionTestEnded(*m_testResult);
    });
    m_testButton->setText(u"Probando…"_s);
    m_testButton->setEnabled(false);
    setCursor(Qt::BusyCursor);
    m_testThread->start();
}

void ConfigWindow::connectionTestEnded(const FtpResult &result)
{
    unsetCursor();
    m_testButton->setText(u"Probar conexión"_s);
    // The button is not simply enabled: the user may have switched to the local folder during the
    // test, and then it has to stay disabled.
    storageMethodChanged();
    if (result.ok)
        Dialogs::Information(this, u"Probar conexión"_s, u"Prueba de conexión finalizada con éxito."_s);
    else
        Dialogs::Warning(this, u"Probar conexión"_s, result.message);
    Q_EMIT connectionTested(result.ok);
}

// ---- Avanzadas ---------------------------------------------------------------

QWidget *ConfigWindow::buildAdvancedTab()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);

    m_passwordEdit = NamedEdit(u"txtUIPassword"_s, m_options.password, page, true);
    form->addRow(u"Clave de Acceso:"_s, m_passwordEdit);
    form->addRow(new QLabel(u"Para restringir el acceso a la aplicación, indique una clave."_s, page));

    // The edit parameter is a reference to the member pointer, so the helper stores the new field
    // in the window. The click handler copies browseIndex because it outlives this function, while
    // the outer lambda may capture by reference since it is used just here.
    auto folderRow = [&](QLineEdit *&edit, const QString &value, const QString &editName, int browseIndex,
                         const QString &caption) {
        edit = NamedEdit(editName, value, page);
        auto *browse = Named(new QPushButton(u"..."_s, page), u"cmdBrowseDir_%1"_s.arg(browseIndex));
        connect(browse, &QPushButton::clicked, this, [this, browseIndex] { browseFolder(browseIndex); });
        auto *row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(browse);
        form->addRow(caption, row);
    };
    folderRow(m_pictureFolderEdit, m_options.pictureFolder, u"txtDefPictPath"_s, 1, u"Ubicación Fotografías:"_s);
    folderRow(m_dataFolderEdit, m_options.dataFolder, u"txtDBdir"_s, 0, u"Directorio de Datos:"_s);

    m_tools = new MaintenanceToolsUi(this, m_settings);
    connect(m_tools, &MaintenanceToolsUi::dataFolderMoved, this, [this](const MovedSettings &moved) {
        // The design tab follows the template to its new place, or "Aceptar" would store the old one.
        const QString previousTemplate = m_options.templatePath;
        if (m_design.templatePath == previousTemplate)
            m_design.templatePath = moved.templatePath;
        if (m_design.customPath == previousTemplate)
            m_design.customPath = moved.templatePath;
        m_options.dataFolder = moved.dataFolder;
        m_options.templatePath = moved.templatePath;
        // ApplyConfiguration reads the folder from this field, so without the new text accepting
        // would store the old folder again.
        m_dataFolderEdit->setText(moved.dataFolder);
        // The move is stored already: there is nothing left to cancel.
        findChild<QPushButton *>(u"cmdCancel"_s)->setEnabled(false);
    });
    auto *tools = new QHBoxLayout;
    // The index does two jobs: it tells MaintenanceToolsUi which tool a button starts, and it
    // forms the object name that the constructor uses to disable some of them.
    const struct
    {
        int index;
        const char16_t *caption;
        const char16_t *tip;
    } toolButtons[] = {
        {0, u"Mover", u"Cambia de ubicación los ficheros de la base de datos de Quorvia"},
        {1, u"Compactar", u"Compacta y Repara automáticamente cualquier daño en la Base de Datos"},
        {2, u"Hacer Backup",
         u"Guarda una copia de seguridad del catálogo y de las fotografías en la carpeta que indique"},
        {3, u"Compacta foto.",
         u"Normaliza las fotografías a una medida estándar ahorrando así tiempo al generar su sitio web y espacio en "
         u"disco"},
        {4, u"Restaurar", u"Restaura una copia de seguridad o una de las copias automáticas del catálogo"},
    };
    for (const auto &tool : toolButtons) {
        auto *button = Named(new QPushButton(QString::fromUtf16(tool.caption), page), u"cmdTools_%1"_s.arg(tool.index));
        button->setToolTip(QString::fromUtf16(tool.tip));
        m_tools->attach(button, tool.index);
        tools->addWidget(button);
    }
    form->addRow(tools);
    return page;
}

void ConfigWindow::setMaintenanceHost(MaintenanceHost host)
{
    m_tools->setHost(std::move(host));
}

void ConfigWindow::browseFolder(int index)
{
    // The index is the number in the browse button's name: 0 is the data folder, 1 the
    // photographs, and the remaining one, 2, the folder for the finished web pages.
    QString title;
    if (index == 0)
        title = u"Seleccione la Carpeta en la que se almacena la Base de Datos:"_s;
    else if (index == 1)
        title = ApplyVocabulary(m_vocabulary, u"Seleccione la Carpeta en la que normalmente almacena las Fotografías "
                                              u"de %PRODPLUR%:"_s);
    else
        title = u"Seleccione la Carpeta en la que se almacenará su Página Web:"_s;
    const QString folder = ChooseFolder(this, title);
    if (folder.isEmpty())
        return;
    if (index == 0) {
        // The user may have picked another design since m_options was filled, so its path is
        // brought over before the move. With the design "/data/b.qvt" and the chosen folder
        // "/srv/new", both copies end up with "/srv/new/b.qvt". The settings still hold the old
        // values until they are applied.
        m_options.templatePath = m_design.templatePath;
        m_options.ChooseDataFolder(folder);
        m_dataFolderEdit->setText(m_options.dataFolder);
        // The design in use moves with the data folder.
        m_design.templatePath = m_options.templatePath;
        if (m_design.templateNum == kCustomDesign)
            m_design.customPath = m_options.templatePath;
    } else if (index == 1) {
        m_options.ChoosePictureFolder(folder);
        m_pictureFolderEdit->setText(m_options.pictureFolder);
    } else {
        // This folder has no working copy; the field itself holds the value until
        // hostingFromFields reads it.
        m_storagePathEdit->setText(FolderWithSlash(folder));
    }
}

// ---- Otras Webs --------------------------------------------------------------

QWidget *ConfigWindow::buildOtherWebsTab()
{
    const QString portal = m_settings.PZname;
    const PortalOptions options = PortalOptions::FromSettings(m_settings, m_context.corporateEmail);
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    // Both values go into one arg call, which fills the placeholders in a single pass, so a
    // percent sign in the portal's name is not taken for a placeholder.
    auto *intro = Named(new QLabel(u"Quorvia enviará también sus inmuebles a %1, el portal inmobiliario de %2. De esta "
                                   u"manera aumentarán las posibilidades de venta por internet. Puede visitar este "
                                   u"portal en:"_s.arg(portal, PortalMaker),
                                   page),
                        u"lblHelp_0"_s);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // The label shows rich text, so the address is escaped for HTML here. The click handler builds
    // its URL from the unescaped setting instead of using the link's text.
    auto *link = Named(new QLabel(u"<a href=\"http://%1\">%1</a>"_s.arg(m_settings.PZurl.toHtmlEscaped()), page),
                       u"lblHelp_3"_s);
    link->setToolTip(u"Ir a %1"_s.arg(portal));
    link->setTextFormat(Qt::RichText);
    connect(link, &QLabel::linkActivated, this,
            [this] { QDesktopServices::openUrl(QUrl(u"http://"_s + m_settings.PZurl)); });
    layout->addWidget(link);

    auto *form = new QFormLayout;
    m_portalUserEdit = NamedEdit(u"txtPzUser"_s, options.user, page);
    m_portalUserEdit->setToolTip(u"Dirección de correo con la que está dado de alta en el portal %1"_s.arg(portal));
    m_portalPasswordEdit = NamedEdit(u"txtPzPass"_s, options.password, page, true);
    m_portalPasswordEdit->setToolTip(u"Contraseña de acceso a su espacio en el portal %1"_s.arg(portal));
    form->addRow(u"Usuario (e-mail):"_s, m_portalUserEdit);
    form->addRow(u"Clave de Acceso:"_s, m_portalPasswordEdit);
    layout->addLayout(form);

    const QString phone = m_settings.MakerPhone.trimmed();
    // The brackets are added together with the number, so without a telephone the sentence ends
    // cleanly after "por teléfono".
    auto *keyHelp = Named(new QLabel(u"Si no dispone de su Clave de Acceso, solicítela a %1 por teléfono%2."_s.arg(
                                         PortalMaker, phone.isEmpty() ? QString() : u" (" + phone + u")"),
                                     page),
                          u"lblHelp_2"_s);
    keyHelp->setWordWrap(true);
    layout->addWidget(keyHelp);
    auto *featured = Named(new QCheckBox(u"Aparecer como Empresa Destacada (recomendado)"_s, page), u"chkPzInmoDest"_s);
    // Without the maker's telephone there is nobody to call about it.
    featured->setVisible(!phone.isEmpty());
    connect(featured, &QCheckBox::clicked, this, &ConfigWindow::featuredCompanyClicked);
    layout->addWidget(featured);
    layout->addStretch(1);
    return page;
}

void ConfigWindow::featuredCompanyClicked()
{
    // The box works as a button: ticking it shows whom to call and the tick is taken away again.
    // Its state is not stored anywhere, and unticking it from code emits no clicked signal.
    auto *featured = findChild<QCheckBox *>(u"chkPzInmoDest"_s);
    if (!featured->isChecked())
        return;
    Dialogs::Information(this, u"Empresa destacada"_s,
                         u"Para aparecer como Empresa destacada en %1, contacte con "_s.arg(m_settings.PZname) +
                             PortalMaker + u" al teléfono "_s + m_settings.MakerPhone.trimmed());
    featured->setChecked(false);
}

// ---- Aceptar, Cancelar, Ayuda ------------------------------------------------

bool ConfigWindow::ApplyConfiguration()
{
    // Hosting values are checked once the user changed them: a server left empty
    // while changing the design is no reason to refuse the design.
    const HostingOptions hosting = hostingFromFields();
    // Compared with the values last loaded or applied. With the catalog closed the hosting tab is
    // disabled, so its fields cannot have been edited.
    const bool hostingEdited =
        m_context.catalogOpen &&
        !(hosting.storageMethod == m_loadedHosting.storageMethod &&
          hosting.storagePath == m_loadedHosting.storagePath && hosting.server == m_loadedHosting.server &&
          hosting.path == m_loadedHosting.path && hosting.keyFile == m_loadedHosting.keyFile &&
          hosting.security == m_loadedHosting.security && hosting.siteAddress == m_loadedHosting.siteAddress);
    if (hostingEdited) {
        // Comes before the first write, so a refusal leaves the settings as they were. The hosting
        // tab is brought to the front so that the user sees the fields the message is about.
        if (const QString problem = hosting.Validate(); !problem.isEmpty()) {
            m_tabs->setCurrentIndex(HostingTab);
            Dialogs::Warning(this, windowTitle(), problem);
            return false;
        }
    }

    // The design, hosting and portal tabs are disabled without a catalog, so their values are
    // written just when one is open. The advanced values below are applied in both cases.
    if (m_context.catalogOpen) {
        m_design.userLangs = tickedLanguages();
        m_design.defaultLang = selectedDefaultLanguage();
        // The flag tells whether the language boxes were ever filled. If no template could be read
        // they are blank, and the two language values taken from them above are empty without the
        // user having chosen that.
        m_design.ApplyTo(m_settings, m_languagesFilled);
        hosting.ApplyTo(m_settings);
        // The reference is renewed, so a later apply, such as accepting after a connection test,
        // measures edits against what is now stored.
        m_loadedHosting = HostingOptions::FromSettings(m_settings);
        PortalOptions{m_portalUserEdit->text(), m_portalPasswordEdit->text()}.ApplyTo(m_settings);
    }
    // The folders and the password are taken from the fields and not from the copies, because the
    // user can type in them without using a browse button.
    m_options.dataFolder = m_dataFolderEdit->text();
    m_options.pictureFolder = m_pictureFolderEdit->text();
    m_options.password = m_passwordEdit->text();
    // The design step above writes to the same settings, so its result is read back here; the path
    // still in m_options could be older and would overwrite it. Without a catalog that step was
    // skipped, and the path in m_design, which browseFolder moves with the data folder, is used
    // instead.
    m_options.templatePath = m_settings.TemplPath;
    if (!m_context.catalogOpen)
        m_options.templatePath = m_design.templatePath;
    // ApplyTo stands on the left so that it runs even when the flag is already set. The flag must
    // not be lost: if a connection test applied a new folder, accepting afterwards finds no
    // difference, yet the catalog still has to be reopened.
    m_dataFolderChanged = m_options.ApplyTo(m_settings) || m_dataFolderChanged;
    // The values are applied now: they can only be kept.
    m_cancel->setEnabled(false);
    return true;
}

void ConfigWindow::applyAndAccept()
{
    // When the values are refused the dialog stays open, with the fields as the user left them.
    if (ApplyConfiguration())
        accept();
}

void ConfigWindow::openHelp()
{
    // If the manual cannot be opened, the message names the path where it was expected, built from
    // the same folder and application name.
    if (!OpenHelpManual(m_settings.AppPath, m_vocabulary.ApplicationName))
        Dialogs::Information(this, windowTitle(),
                             u"No se encuentra el manual de usuario en '%1'."_s.arg(
                                 HelpManualPath(m_settings.AppPath, m_vocabulary.ApplicationName)));
}
