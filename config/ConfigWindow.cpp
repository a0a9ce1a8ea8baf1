#include "config/ConfigWindow.h"

#include "core/DialogButtonsUi.h"
#include "core/FolderChooserUi.h"
#include "core/Settings.h"
#include "core/Vocabulary.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Control arrays are named <name>_<index>, e.g. cmdBrowseDir_0.

ConfigWindow::ConfigWindow(Settings &settings, const SectorVocabulary &vocabulary, bool catalogOpen, int initialTab,
                           QWidget *parent)
    : QDialog(parent), m_settings(settings), m_vocabulary(vocabulary),
      m_options(AdvancedOptions::FromSettings(settings))
{
    setObjectName(u"frmConfig"_s);
    setWindowTitle(u"Configuración"_s);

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
    m_tabs->addTab(new QWidget, u"Aspecto Web"_s);
    m_tabs->addTab(new QWidget, u"Alojamiento Web"_s);
    m_tabs->addTab(buildAdvancedTab(), u"Avanzadas"_s);
    m_tabs->addTab(new QWidget, u"Otras Webs"_s);
    m_tabs->setTabVisible(OtherWebsTab, OffersOtherWebs(vocabulary));
    // Without a catalog only the advanced tab, where the data folder is, can be used.
    for (int tab : {DesignTab, HostingTab, OtherWebsTab})
        m_tabs->setTabEnabled(tab, catalogOpen);
    m_tabs->setCurrentIndex(catalogOpen ? initialTab : int(AdvancedTab));

    const DialogButtons buttons = MakeDialogButtons(this, u"cmdCancel"_s);
    connect(buttons.ok, &QPushButton::clicked, this, &ConfigWindow::applyAndAccept);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons.row);

    if (!catalogOpen) {
        for (const char *name : {"cmdTools_0", "cmdTools_1", "cmdTools_2", "cmdTools_4"})
            findChild<QPushButton *>(QString::fromLatin1(name))->setEnabled(false);
        QTimer::singleShot(0, this, [this] { findChild<QPushButton *>(u"cmdBrowseDir_0"_s)->setFocus(); });
    }
}

QWidget *ConfigWindow::buildAdvancedTab()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);

    m_passwordEdit = new QLineEdit(m_options.password, page);
    m_passwordEdit->setObjectName(u"txtUIPassword"_s);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(u"Clave de Acceso:"_s, m_passwordEdit);
    form->addRow(new QLabel(u"Para restringir el acceso a la aplicación, indique una clave."_s, page));

    auto folderRow = [&](QLineEdit *&edit, const QString &value, const QString &editName, int browseIndex,
                         const QString &caption) {
        edit = new QLineEdit(value, page);
        edit->setObjectName(editName);
        auto *browse = new QPushButton(u"..."_s, page);
        browse->setObjectName(u"cmdBrowseDir_%1"_s.arg(browseIndex));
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
        m_options.dataFolder = moved.dataFolder;
        m_options.templatePath = moved.templatePath;
        m_dataFolderEdit->setText(moved.dataFolder);
        // The move is stored already: there is nothing left to cancel.
        findChild<QPushButton *>(u"cmdCancel"_s)->setEnabled(false);
    });
    auto *tools = new QHBoxLayout;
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
        auto *button = new QPushButton(QString::fromUtf16(tool.caption), page);
        button->setObjectName(u"cmdTools_%1"_s.arg(tool.index));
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
    const QString title = index == 0 ? u"Seleccione la Carpeta en la que se almacena la Base de Datos:"_s
                                     : ApplyVocabulary(m_vocabulary, u"Seleccione la Carpeta en la que normalmente "
                                                                     u"almacena las Fotografías de %PRODPLUR%:"_s);
    const QString folder = ChooseFolder(this, title);
    if (folder.isEmpty())
        return;
    if (index == 0) {
        m_options.ChooseDataFolder(folder);
        m_dataFolderEdit->setText(m_options.dataFolder);
    } else {
        m_options.ChoosePictureFolder(folder);
        m_pictureFolderEdit->setText(m_options.pictureFolder);
    }
}

void ConfigWindow::applyAndAccept()
{
    m_options.dataFolder = m_dataFolderEdit->text();
    m_options.pictureFolder = m_pictureFolderEdit->text();
    m_options.password = m_passwordEdit->text();
    m_dataFolderChanged = m_options.ApplyTo(m_settings);
    accept();
}
