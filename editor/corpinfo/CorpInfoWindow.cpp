/*
 * A modal dialog edits the company's details, pictures, web texts and registry data. The
 * constructor builds the controls, fills them from the store's record and loads the texts of the
 * current language; from then on the widgets hold the edits, and SaveCorpInfo() gathers them,
 * writing the record first and the texts second. Changing a picture, previewing a section or
 * switching the language writes at once, so these turn Cancel off. Controls are tied to the data
 * by position: single-line fields, text fields, pictures and registry parts share an index order
 * with what they load and save.
 */
#include "editor/corpinfo/CorpInfoWindow.h"

#include "catalog/TextRecords.h"
#include "core/DialogButtonsUi.h"
#include "core/InterfaceTextsUi.h"
#include "core/Settings.h"
#include "editor/LanguageSelectorWidget.h"
#include "editor/PictureChooserUi.h"
#include "editor/PictureFit.h"
#include "generator/GenerationSnapshot.h"
#include "generator/SiteGenerator.h"
#include "platform/DialogsUi.h"
#include "program/Application.h"
#include "program/HelpManual.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// 90 twips at 15 twips a pixel.
constexpr int kPictureMargin = 6;
// In pixels. The frame never grows with its content; showPicture() fits the picture to the frame
// instead.
constexpr QSize kPictureFrame(168, 112);

const QString kPictureUnreadable =
    u"No se puede abrir la imagen.\nCompruebe que el fichero existe, que tiene permisos de acceso al mismo, y que "
    u"no está dañado.\nUtilice el botón Cambiar de la barra de herramientas para seleccionar un fichero válido."_s;

// The text fields mix both kinds of editor, and QWidget has no common way to read them, so the
// type is tested here. Any other widget, or null, gives an empty string.
QString plainText(const QWidget *field)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(field))
        return line->text();
    if (const auto *box = qobject_cast<const QPlainTextEdit *>(field))
        return box->toPlainText();
    return {};
}

void setPlainText(QWidget *field, const QString &text)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        line->setText(text);
    else if (auto *box = qobject_cast<QPlainTextEdit *>(field))
        box->setPlainText(text);
}

// Tab moves on to the next field instead of entering a tab character. The box has no parent yet;
// it gets one when its form is laid out on a page.
QPlainTextEdit *multiLine(const QString &name, const QString &toolTip = {})
{
    auto *box = new QPlainTextEdit;
    box->setObjectName(name);
    box->setToolTip(toolTip);
    box->setTabChangesFocus(true);
    return box;
}

} // namespace

CorpInfoWindow::CorpInfoWindow(Application &application, int tab, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_application(application), m_store(application.corporateInfo()), m_language(application.settings().UICurrentLang)
{
    setObjectName(u"frmCorpInfo"_s);
    setWindowTitle(u"Información Corporativa"_s);
    setModal(true);
    // The controls must exist first: the interface texts, the search for txtZone and
    // ShowCorpInfo() all work on them.
    buildControls();
    const SectorVocabulary &words = application.vocabulary().words();
    ApplyInterfaceTexts(this, words);
    // The sector's zone help is about a product's zone; this field is the agency's town.
    findChild<QLineEdit *>(u"txtZone"_s)->setToolTip(u"Población en la que se encuentran sus Oficinas"_s);

    // A record that is already loaded is shown as it is. A failed load just warns, and the window
    // opens with whatever record the store holds.
    if (!m_store.loaded()) {
        const CatalogStatus loaded = m_store.LoadCorpInfo();
        if (!loaded.ok)
            Dialogs::Warning(this, windowTitle(), loaded.error.message);
    }
    // Setting the picture names here already reads the files, so a picture that cannot be opened
    // gives its warning before the window appears.
    ShowCorpInfo(m_store.record());
    m_sectionTitle->setText(
        u"Por ejemplo 'Quiénes somos', 'Información Corporativa', o 'Qué es %1'"_s.arg(m_store.record().Name));
    // Needed although the registry fields are connected to it: setting an empty field to empty
    // text sends no textChanged, so a record without registry data would leave the label without
    // its sentence.
    UpdateRegistryPreview();
    m_cancel->setEnabled(true);
    const Settings &settings = application.settings();
    m_languages->SetupLanguageButtons(settings.UserLangs, m_language, application.languages());
    loadTexts();
    SelectTab(tab);
}

void CorpInfoWindow::buildControls()
{
    auto *header = new QLabel(u"Rellene los campos con la información de su Empresa que desea que aparezca en su "
                              u"Portal Web. Recuerde que como más completa sea ésta, más fácil lo tendrán sus "
                              u"Clientes para contactar con Ustedes."_s);
    header->setObjectName(u"lblHeader"_s);
    header->setWordWrap(true);

    m_languages = new LanguageSelectorWidget;
    connect(m_languages, &LanguageSelectorWidget::languageChosen, this, &CorpInfoWindow::switchLanguage);
    auto *top = new QHBoxLayout;
    top->addWidget(header, 1);
    top->addWidget(m_languages, 0, Qt::AlignRight | Qt::AlignBottom);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(u"fraTabs"_s);
    // The order fixes the index of each tab, which is what SelectTab() takes; moving a page would
    // send its callers to the wrong one.
    const std::pair<QWidget *, QString> pages[] = {
        {buildGeneralPage(), u"General"_s},
        {buildFindUsPage(), u"Cómo Llegar"_s},
        {buildWebOptionsPage(), u"Opciones Web"_s},
        {buildRegistryPage(), u"Reg. Mercantil"_s},
    };
    for (int index = 0; index < 4; ++index) {
        pages[index].first->setObjectName(u"fraMain_%1"_s.arg(index));
        m_tabs->addTab(pages[index].first, pages[index].second);
    }

    const DialogButtons buttons = MakeDialogButtons(this, u"cmdCancel"_s);
    m_ok = buttons.ok;
    m_cancel = buttons.cancel;
    connect(m_ok, &QPushButton::clicked, this, &CorpInfoWindow::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CorpInfoWindow::reject);
    connect(buttons.help, &QPushButton::clicked, this,
            [this] { OpenHelpManual(m_application.settings().AppPath, m_application.applicationName()); });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons.row);
    resize(720, 520);
}

// The order of the calls becomes the order of m_lines, which ShowCorpInfo() and editedRecord()
// match to the record's members: txtName is entry 0, txtContactEmail entry 7. A new line needs its
// place in the lists of both methods.
QLineEdit *CorpInfoWindow::addLine(const QString &name, const QString &toolTip)
{
    auto *line = new QLineEdit;
    line->setObjectName(name);
    line->setToolTip(toolTip);
    m_lines << line;
    return line;
}

QWidget *CorpInfoWindow::buildPictureBox(CorporatePicture picture, const QString &caption, const QString &browseTip,
                                         const QString &deleteTip)
{
    const int index = int(picture);
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(caption);
    layout->addWidget(label);

    auto *frame = new QFrame;
    frame->setObjectName(u"shpPicture_%1"_s.arg(index));
    frame->setFrameShape(QFrame::Box);
    frame->setFixedSize(kPictureFrame);
    // Positioned by showPicture() through its geometry, so it gets no layout, and hidden until
    // there is a picture to show.
    auto *image = new QLabel(frame);
    image->setObjectName(u"imgPicture_%1"_s.arg(index));
    image->setScaledContents(true);
    image->hide();
    m_pictureFrames[index] = frame;
    m_pictures[index] = image;
    layout->addWidget(frame);

    // This hidden field holds the picture's stored file name. Setting it, whether from the record,
    // after a new choice or on removal, makes showPicture() run, and editedRecord() reads the name
    // back from it.
    auto *path = new QLineEdit(box);
    path->setObjectName(u"txtPicturePath_%1"_s.arg(index));
    path->hide();
    m_picturePaths[index] = path;
    connect(path, &QLineEdit::textChanged, this, [this, index] { showPicture(index); });

    auto *browse = new QPushButton(u"Cambiar..."_s);
    browse->setObjectName(u"cmdBrowse_%1"_s.arg(index));
    browse->setToolTip(browseTip);
    connect(browse, &QPushButton::clicked, this, [this, picture] { browsePicture(picture); });
    auto *remove = new QPushButton(u"Quitar"_s);
    remove->setObjectName(u"cmdDelete_%1"_s.arg(index));
    remove->setToolTip(deleteTip);
    connect(remove, &QPushButton::clicked, this, [this, picture] { deletePicture(picture); });
    auto *row = new QHBoxLayout;
    row->addWidget(browse);
    row->addWidget(remove);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    return box;
}

QWidget *CorpInfoWindow::buildGeneralPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout;
    form->addRow(u"Nombre:"_s, addLine(u"txtName"_s, u"Nombre Comercial o Razón Social de su Empresa"_s));
    form->addRow(u"C.I.F.:"_s, addLine(u"txtCIF"_s, u"Código de Identificación Fiscal de su Empresa"_s));
    form->addRow(u"Teléfono:"_s,
                 addLine(u"txtPhone"_s, u"Número de teléfono en el que quiera atender las consultas"_s));
    form->addRow(u"Fax:"_s, addLine(u"txtFax"_s, u"Fax en el que quiera recibir las consultas"_s));
    form->addRow(u"Móvil:"_s, addLine(u"txtCellular"_s, u"Teléfono móvil de contacto"_s));
    // Kept apart from m_lines, which holds single-line editors, so loading and saving treat the
    // address by itself.
    m_address = multiLine(u"txtAddress"_s, u"Dirección de sus Oficinas"_s);
    m_address->setFixedHeight(56);
    form->addRow(u"Dirección:"_s, m_address);
    form->addRow(u"Código Postal:"_s,
                 addLine(u"txtPostalCode"_s, u"Código Postal en el que se encuentran sus Oficinas"_s));
    form->addRow(u"Población:"_s, addLine(u"txtZone"_s, u"Población en la que se encuentran sus Oficinas"_s));
    form->addRow(u"E-mail:"_s,
                 addLine(u"txtContactEmail"_s, u"Dirección de Correo Electrónico donde recibir consultas"_s));
    m_apiLogo = new QCheckBox(u"Mostrar logo API"_s);
    m_apiLogo->setObjectName(u"chkShowAPIlogo"_s);
    form->addRow(QString(), m_apiLogo);

    auto *layout = new QHBoxLayout(page);
    layout->addLayout(form, 1);
    layout->addWidget(buildPictureBox(CorporatePicture::Logo, u"Logotipo:"_s,
                                      u"Permite especificar el fichero que contiene el Logotipo de su Empresa"_s,
                                      u"Quita el Logotipo actual"_s));
    return page;
}

QWidget *CorpInfoWindow::buildFindUsPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout;
    auto *title = new QLineEdit;
    title->setObjectName(u"txtMLFields_3"_s);
    // The slot is the position of the text in m_texts.entries, not the order on the page. This
    // page fills slots 3 and 1, the web options page 4, 2 and 0; showTexts() walks through all the
    // slots, so none may stay null.
    m_textFields[3] = title;
    form->addRow(u"Cómo Llegar:"_s, title);
    QPlainTextEdit *location = multiLine(u"txtMLFields_1"_s);
    m_textFields[1] = location;
    form->addRow(u"Situación y Horarios:"_s, location);

    auto *layout = new QHBoxLayout(page);
    layout->addLayout(form, 1);
    layout->addWidget(buildPictureBox(CorporatePicture::Map, u"Mapa de Situación:"_s,
                                      u"Permite especificar el fichero que contiene el Mapa de Situación"_s,
                                      u"Quita el Mapa de Situación actual"_s));
    return page;
}

QWidget *CorpInfoWindow::buildWebOptionsPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout;
    auto *home = new QLineEdit;
    home->setObjectName(u"txtMLFields_4"_s);
    m_textFields[4] = home;
    form->addRow(u"Título Portada:"_s, home);
    auto *about = new QLineEdit;
    about->setObjectName(u"txtMLFields_2"_s);
    m_textFields[2] = about;
    form->addRow(u"Quienes somos:"_s, about);
    m_sectionTitle = new QLabel;
    m_sectionTitle->setObjectName(u"lblSectionTitle"_s);
    m_sectionTitle->setWordWrap(true);
    form->addRow(QString(), m_sectionTitle);
    QPlainTextEdit *presentation = multiLine(u"txtMLFields_0"_s);
    m_textFields[0] = presentation;
    form->addRow(u"Comentario:"_s, presentation);

    auto *colour = new QHBoxLayout;
    m_brandColor = new QLineEdit;
    m_brandColor->setObjectName(u"txtBrandColor"_s);
    m_brandColor->setPlaceholderText(DefaultBrandColor.toString());
    m_brandColor->setMaxLength(7);
    // The pattern has to let a colour through while it is being typed, so "#" and "#1A2" both
    // pass. SaveCorpInfo() is where an incomplete colour is turned away.
    m_brandColor->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"#[0-9a-fA-F]{0,6}"_s), m_brandColor));
    m_brandColor->setToolTip(u"Color de su marca (# y seis cifras hexadecimales), con el que los diseños "
                             u"corporativos pintan su web. Vacío: %1"_s.arg(DefaultBrandColor));
    connect(m_brandColor, &QLineEdit::textChanged, this, &CorpInfoWindow::showBrandColorSample);
    m_brandColorSample = new QLabel;
    m_brandColorSample->setObjectName(u"lblBrandColorSample"_s);
    m_brandColorSample->setFixedSize(40, 22);
    m_brandColorSample->setFrameShape(QFrame::Box);
    // Without this the label would not paint the Window colour that showBrandColorSample() puts in
    // its palette.
    m_brandColorSample->setAutoFillBackground(true);
    auto *choose = new QPushButton(u"Elegir..."_s);
    choose->setObjectName(u"cmdBrandColor"_s);
    choose->setToolTip(u"Permite elegir el color de su marca"_s);
    connect(choose, &QPushButton::clicked, this, &CorpInfoWindow::chooseBrandColor);
    colour->addWidget(m_brandColor);
    colour->addWidget(m_brandColorSample);
    colour->addWidget(choose);
    colour->addStretch();
    form->addRow(u"Color corporativo:"_s, colour);

    auto *previews = new QHBoxLayout;
    // The captions must stand in the order of the PreviewSection values, because the loop index is
    // converted into the section to preview.
    const QString captions[] = {u"Sección 'Quienes somos'"_s, u"Sección 'Cómo llegar'"_s};
    for (int index = 0; index < 2; ++index) {
        auto *button = new QPushButton(captions[index]);
        button->setObjectName(u"cmdPreview_%1"_s.arg(index));
        button->setToolTip(u"Vista Previa de la sección "_s + captions[index]);
        connect(button, &QPushButton::clicked, this, [this, index] { showPreview(PreviewSection(index)); });
        m_previewButtons[index] = button;
        previews->addWidget(button);
    }
    previews->addStretch();
    form->addRow(u"Vista Previa:"_s, previews);

    auto *layout = new QHBoxLayout(page);
    layout->addLayout(form, 1);
    layout->addWidget(buildPictureBox(CorporatePicture::Office, u"Imagen adicional:"_s,
                                      u"Permite especificar una imagen, foto o logo adicional"_s,
                                      u"Quita la imagen actual"_s));
    return page;
}

QWidget *CorpInfoWindow::buildRegistryPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout;
    // The captions follow the order of MRinfo, which is also the order of the parts handed to
    // RegistrySentence().
    const QString captions[RegistryPartCount] = {u"Población:"_s, u"Tomo:"_s, u"Libro:"_s,      u"Folio:"_s,
                                                 u"Sección:"_s,   u"Hoja:"_s, u"Inscripción:"_s};
    for (int index = 0; index < RegistryPartCount; ++index) {
        auto *part = new QLineEdit;
        part->setObjectName(u"txtMRInfo_%1"_s.arg(index));
        // The slot reads all the registry fields and writes to a label created further down. That
        // works because no text is set while the page is being built.
        connect(part, &QLineEdit::textChanged, this, &CorpInfoWindow::UpdateRegistryPreview);
        m_registry[index] = part;
        form->addRow(captions[index], part);
    }
    m_registryPreview = new QLabel;
    m_registryPreview->setObjectName(u"lblMRPreview"_s);
    m_registryPreview->setWordWrap(true);
    m_registryPreview->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addWidget(new QLabel(u"Así aparecerá en su web:"_s));
    layout->addWidget(m_registryPreview);
    layout->addStretch();
    return page;
}

// An index out of range leaves the current tab as it is, so the constructor can pass on its
// argument unchecked.
void CorpInfoWindow::SelectTab(int index)
{
    if (index >= 0 && index < m_tabs->count())
        m_tabs->setCurrentIndex(index);
}

int CorpInfoWindow::currentTab() const
{
    return m_tabs->currentIndex();
}

void CorpInfoWindow::ShowCorpInfo(const CorporateInfo &record)
{
    // Entry n belongs to line n of m_lines. The loop runs over the lines, so there must be at
    // least as many entries as lines; there are eight of each.
    const QString *values[] = {&record.Name,     &record.CIF,        &record.Phone, &record.Fax,
                               &record.Cellular, &record.PostalCode, &record.Zone,  &record.ContactEmail};
    for (qsizetype index = 0; index < m_lines.size(); ++index)
        m_lines.at(index)->setText(*values[index]);
    m_address->setPlainText(record.Address);
    m_apiLogo->setChecked(record.showApiLogo);
    m_brandColor->setText(record.BrandColor);
    // Called although the field is connected to it: putting an empty colour into an empty field
    // sends no signal, and the sample would then miss the default colour.
    showBrandColorSample();
    for (int index = 0; index < CorporatePictureCount; ++index)
        m_picturePaths[index]->setText(record.pictures[index]);
    for (int index = 0; index < RegistryPartCount; ++index)
        m_registry[index]->setText(record.MRinfo[index]);
}

CorporateInfo CorpInfoWindow::editedRecord() const
{
    // Starting from the stored record keeps the values of members that have no control in this
    // window.
    CorporateInfo edited = m_store.record();
    QString *values[] = {&edited.Name,     &edited.CIF,        &edited.Phone, &edited.Fax,
                         &edited.Cellular, &edited.PostalCode, &edited.Zone,  &edited.ContactEmail};
    for (qsizetype index = 0; index < m_lines.size(); ++index)
        *values[index] = m_lines.at(index)->text();
    edited.Address = m_address->toPlainText();
    edited.showApiLogo = m_apiLogo->isChecked();
    // Text that is no complete colour becomes empty here, which is why SaveCorpInfo() checks it
    // before calling this.
    edited.BrandColor = NormalizedBrandColor(m_brandColor->text());
    for (int index = 0; index < CorporatePictureCount; ++index)
        edited.pictures[index] = m_picturePaths[index]->text();
    for (int index = 0; index < RegistryPartCount; ++index)
        edited.MRinfo[index] = m_registry[index]->text();
    return edited;
}

// Returns true when both the record and the texts went through. The colour is checked before
// anything is written, but when the texts fail the record has already been saved. Each failure
// shows its own warning, so callers need not add one.
bool CorpInfoWindow::SaveCorpInfo()
{
    // A colour typed half way would be saved as none and the site lose its colour unseen.
    if (!m_brandColor->text().trimmed().isEmpty() && NormalizedBrandColor(m_brandColor->text()).isEmpty()) {
        // The page comes first: a field on a hidden tab could not show the focus, and the user
        // would not see what the warning is about.
        SelectTab(WebOptionsTab);
        m_brandColor->setFocus();
        Dialogs::Warning(this, windowTitle(),
                         u"El color corporativo se escribe con # y seis cifras hexadecimales, por ejemplo %1."_s.arg(
                             DefaultBrandColor));
        return false;
    }
    const CatalogStatus saved = m_store.SaveCorpInfo(editedRecord());
    if (!saved.ok) {
        Dialogs::Warning(this, windowTitle(), saved.error.message);
        return false;
    }
    return saveTexts();
}

bool CorpInfoWindow::saveTexts()
{
    // After a failed load there is nothing to write back, and the blank fields must not replace
    // the texts in the catalog. Returning true lets the save of the record count as done.
    if (m_texts.isEmpty())
        return true;
    // Bounded on both sides, since the number of loaded texts need not match the number of fields.
    // Just the value is replaced; the rest of the entry stays as it was loaded.
    for (qsizetype index = 0; index < m_texts.entries.size() && index < qsizetype(m_textFields.size()); ++index)
        m_texts.entries[index].value = plainText(m_textFields[index]);
    const CatalogStatus saved = SaveCorpInfoTexts(m_application.catalog(), m_texts);
    if (!saved.ok) {
        Dialogs::Warning(this, windowTitle(), saved.error.message);
        return false;
    }
    return true;
}

// Overwrites the text fields, so typed texts have to be saved before the call, as switchLanguage()
// does.
void CorpInfoWindow::loadTexts()
{
    CatalogResult<ItemTexts> loaded = LoadCorpInfoTexts(m_application.catalog(), m_language);
    if (!loaded) {
        // Emptied before the warning is shown, so the fields are already blank and disabled behind
        // it and no longer show texts of another language.
        m_texts = {};
        showTexts();
        Dialogs::Warning(this, windowTitle(), loaded.error().message);
        return;
    }
    m_texts = std::move(loaded.value());
    showTexts();
}

void CorpInfoWindow::showTexts()
{
    for (int index = 0; index < int(m_textFields.size()); ++index) {
        // With 3 loaded entries, fields 0 to 2 are filled and enabled and the rest are blanked and
        // disabled, since saveTexts() would have no entry to put their text in.
        const bool present = index < m_texts.entries.size();
        setPlainText(m_textFields[index], present ? m_texts.entries.at(index).value : QString());
        m_textFields[index]->setEnabled(present);
    }
}

void CorpInfoWindow::showPicture(int index)
{
    QLabel *image = m_pictures[index];
    const QString name = m_picturePaths[index]->text();
    // The old picture goes first, so every early return below leaves an empty frame rather than a
    // picture that does not match the name.
    image->clear();
    image->hide();
    if (name.isEmpty())
        return;
    QString refused;
    const QString path = m_store.picturePath(name, &refused);
    if (path.isEmpty()) {
        Dialogs::Warning(this, windowTitle(), refused);
        return;
    }
    // The stored copy keeps the bytes of whatever file was chosen, under ".dat".
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // Applies the orientation stored in the file, so the size measured below is that of the
    // picture as it will be seen.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        Dialogs::Warning(this, windowTitle(), kPictureUnreadable);
        return;
    }
    const QRect place = FitPictureInBox(picture.size(), m_pictureFrames[index]->size(), kPictureMargin);
    if (place.isEmpty())
        return;
    image->setGeometry(place);
    // Scaled to exactly the size of the label, with the smooth filter, so that the label's own
    // scaling has nothing left to stretch.
    image->setPixmap(QPixmap::fromImage(picture.scaled(place.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    image->show();
}

void CorpInfoWindow::browsePicture(CorporatePicture picture)
{
    // Indexed by CorporatePicture, so the titles must stay in the order of its values.
    const QString titles[] = {u"Seleccione la imagen de Logotipo"_s, u"Seleccione la imagen adicional"_s,
                              u"Seleccione la imagen del Mapa de Situación"_s};
    const int index = int(picture);
    const QString chosen = ChoosePictureFile(this, titles[index], m_application.settings().UIDefPictPath);
    if (chosen.isEmpty())
        return;
    const CorporatePictureResult copied = m_store.ReplacePicture(picture, chosen);
    if (copied.ok) {
        // Emptied first, so the picture is read again under the same name.
        m_picturePaths[index]->clear();
        m_picturePaths[index]->setText(copied.fileName);
    } else {
        Dialogs::Warning(this, titles[index], copied.message);
    }
    // Cancel cannot bring a replaced file back, so the record is saved at once, together with
    // everything else typed in the window, and the button is turned off.
    SaveCorpInfo();
    disableCancel();
}

void CorpInfoWindow::deletePicture(CorporatePicture picture)
{
    const int index = int(picture);
    const QString name = m_picturePaths[index]->text();
    if (name.isEmpty())
        return;
    // The file is removed before the name is cleared and the record saved, so a failure here
    // leaves both untouched and Cancel still available.
    const CorporatePictureResult removed = m_store.DeletePicture(name);
    if (!removed.ok) {
        // The file is still there: the record keeps naming it.
        Dialogs::Warning(this, windowTitle(), removed.message);
        return;
    }
    m_picturePaths[index]->clear();
    SaveCorpInfo();
    disableCancel();
}

void CorpInfoWindow::showPreview(PreviewSection section)
{
    const QString caption = m_previewButtons[section]->text();
    // Saved first: the page is built from what the catalog holds.
    const bool saved = SaveCorpInfo();
    // Turned off even when the save failed, because the record may have been written before the
    // texts were refused.
    disableCancel();
    if (!saved)
        return;

    // Nothing up to restoreOverrideCursor() returns early, so the two calls stay paired. The
    // cursor is restored before the warning below, which would otherwise wait for a click under
    // the busy cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString page;
    QString reason;
    CatalogResult<GenerationSnapshot> snapshot = TakeSnapshot(m_application.catalog());
    if (snapshot) {
        const Settings &settings = m_application.settings();
        GenerationOptions options = GenerationOptionsFrom(settings, true);
        // The logo switch comes from the corporate record and the language from this window, so
        // the preview shows the language being edited even when it differs from the one in the
        // settings.
        options.showApiLogo = m_store.record().showApiLogo;
        options.uiCurrentLang = m_language;
        SiteGenerator generator(std::move(snapshot.value()), options);
        page = generator.GeneratePreview(section == AboutUsPreview ? u"ABOUTUS"_s : u"FINDUS"_s, settings.TemplPath);
        reason = generator.result().message;
    } else {
        reason = snapshot.error().message;
    }
    QApplication::restoreOverrideCursor();

    // An empty path means that no page was made, and then the browser is not called. Both cases
    // share one message; the reason from the snapshot or the generator is added when there is one.
    if (page.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(page))) {
        QString message = u"No es posible mostrar la Vista Previa. Asegúrese de que tiene un navegador web "
                          u"instalado en el sistema."_s;
        if (!reason.isEmpty())
            message += u"\n\n"_s + reason;
        Dialogs::Warning(this, u"Vista Previa de la sección "_s + caption, message);
    }
}

// Reads the fields rather than the record, so the sentence follows typing that has not been saved
// yet.
void CorpInfoWindow::UpdateRegistryPreview()
{
    std::array<QString, RegistryPartCount> parts;
    for (int index = 0; index < RegistryPartCount; ++index)
        parts[index] = m_registry[index]->text();
    m_registryPreview->setText(RegistrySentence(parts));
}

// The order matters: the texts in the fields belong to m_language, so they are saved before it
// changes. If that fails, the selector is set back to the old language and the fields keep what
// was typed. Names, pictures and the other data without a language are neither saved nor reloaded
// here.
void CorpInfoWindow::switchLanguage(const QString &langCode)
{
    disableCancel();
    if (!saveTexts()) {
        m_languages->showEditingLanguage(m_language);
        return;
    }
    m_language = langCode;
    loadTexts();
}

// Called once something may have been written that Cancel could no longer take back.
void CorpInfoWindow::disableCancel()
{
    m_cancel->setEnabled(false);
}

void CorpInfoWindow::showBrandColorSample()
{
    // An empty or half-typed colour shows the default one, in the sample as well as in its tool
    // tip.
    QString colour = NormalizedBrandColor(m_brandColor->text());
    if (colour.isEmpty())
        colour = DefaultBrandColor.toString();
    QPalette palette = m_brandColorSample->palette();
    palette.setColor(QPalette::Window, QColor::fromString(colour));
    m_brandColorSample->setPalette(palette);
    m_brandColorSample->setToolTip(colour);
}

void CorpInfoWindow::chooseBrandColor()
{
    QString current = NormalizedBrandColor(m_brandColor->text());
    if (current.isEmpty())
        current = DefaultBrandColor.toString();
    // The chooser is shown with open(), which returns at once, so the choice arrives later through
    // colorSelected; cancelling sends none and leaves the field alone. It deletes itself when
    // closed, so no pointer to it is kept.
    auto *chooser = new QColorDialog(QColor::fromString(current), this);
    chooser->setObjectName(u"dlgBrandColor"_s);
    chooser->setWindowTitle(u"Color corporativo"_s);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // HexRgb gives # and six digits, which fits the field's limit of 7 characters. Setting the
    // text also repaints the sample through textChanged.
    connect(chooser, &QColorDialog::colorSelected, this,
            [this](const QColor &chosen) { m_brandColor->setText(chosen.name(QColor::HexRgb)); });
    chooser->open();
}

void CorpInfoWindow::accept()
{
    if (!SaveCorpInfo())
        return; // nothing is lost: the window stays open with what was typed
    // The agency's data is on every page: the next update rebuilds them all.
    Settings &settings = m_application.settings();
    // Reached after a successful save, so a refused one does not force a full rebuild. The
    // settings are saved before the dialog closes.
    settings.LastWebUpdate.clear();
    m_application.SaveSettings();
    QDialog::accept();
}
