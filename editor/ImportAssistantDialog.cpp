/*
 * Leads the user through importing products from a CSV file in six pages: folder depth, file,
 * preview, column choices, check and summary. goNext does the work of the page being left and
 * shows the following one when that work succeeds. The steps hand results on through members:
 * readFile sets m_file, which the preview, the column choices, the check and the import read;
 * runCheck sets m_check, which decides whether the import may start; runImport sets m_summary. The
 * reading order is therefore fixed, and a method that dereferences one of these must run after the
 * step that fills it.
 */
#include "editor/ImportAssistantDialog.h"

#include "platform/DialogsUi.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A folder tree with the given number of nested levels.
QIcon DirectoryLevelsPicture(int levels)
{
    // The size fits three levels: the third folder starts at x 40, y 44 and ends at x 66, y 61. A
    // fourth would need a larger picture here and a larger icon size on the buttons.
    QPixmap picture(72, 64);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor folder(230, 180, 60);
    for (int level = 0; level < levels; ++level) {
        const int x = 4 + level * 18;
        const int y = 4 + level * 20;
        // The first folder has no parent, so the elbow line starts with the second. For level 1 it
        // runs down at x 12 from y 18, inside the folder above, to y 32 and then right to the new
        // folder at x 22.
        if (level > 0) {
            painter.setPen(QPen(Qt::darkGray, 1.5));
            painter.drawLine(x - 10, y - 6, x - 10, y + 8);
            painter.drawLine(x - 10, y + 8, x, y + 8);
        }
        painter.setPen(folder.darker(140));
        painter.setBrush(folder);
        painter.drawRoundedRect(QRectF(x, y + 2, 26, 15), 2, 2);
        painter.drawRect(QRectF(x, y, 10, 4));
    }
    return QIcon(picture);
}

const QString kTitle = u"Asistente de Importación"_s;

struct StepText
{
    QString title;
    QString text;
};

// Indexed by the step constants, so the entries must stay in the order of those constants and of
// the pages in m_pages. The summary has no text of its own because its page shows the result of
// the run instead.
const StepText kSteps[ImportAssistantDialog::kStepCount] = {
    {u"Estructura de directorios"_s,
     u"Indique cómo tiene actualmente organizados los datos y fotografías de los inmuebles en su carpeta de "
     u"documentos."_s},
    {u"Fichero de datos"_s,
     u"Elija el fichero CSV con los datos de %PRODPLUR% (la primera fila con los nombres de las columnas) y, si "
     u"quiere importar sus fotografías, la carpeta que tiene dentro una carpeta por referencia."_s},
    {u"Vista previa"_s, u"Compruebe que las primeras filas del fichero se leen bien."_s},
    {u"Columnas"_s,
     u"Indique qué dato de %PPROSING% %PRODSING% contiene cada columna. La referencia es obligatoria: con ella se "
     u"actualiza %PDETSING% %PRODSING% que ya la tenga o se añade una nueva."_s},
    {u"Comprobación"_s, u"Las filas no válidas no se importarán. Pulse «Importar» para importar las demás."_s},
    {u"Resumen"_s, {}},
};

QTableWidget *NewTable(QWidget *parent, const QString &name)
{
    auto *table = new QTableWidget(parent);
    table->setObjectName(name);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

void FillIssues(QTableWidget *table, const QList<ImportIssue> &issues)
{
    // clear() removes the header labels as well as the cells, which is why the labels are set
    // again on each fill. An empty list leaves a table with headers and no rows.
    table->clear();
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels({u"Línea"_s, u"Referencia"_s, u"Motivo"_s});
    // The rows must exist before setItem is called, since a cell outside the table is not
    // accepted. The table owns the items from then on.
    table->setRowCount(int(issues.size()));
    for (int row = 0; row < issues.size(); ++row) {
        const ImportIssue &issue = issues.at(row);
        table->setItem(row, 0, new QTableWidgetItem(QString::number(issue.line)));
        table->setItem(row, 1, new QTableWidgetItem(issue.ref));
        table->setItem(row, 2, new QTableWidgetItem(issue.reason));
    }
    // The line and reference columns shrink to their contents; the reason takes the remaining
    // width through the stretched last section set in NewTable.
    table->resizeColumnToContents(0);
    table->resizeColumnToContents(1);
}

// A folder chooser beside a path box.
QLineEdit *PathRow(QWidget *parent, QFormLayout *form, const QString &label, const QString &name,
                   const std::function<QString(const QString &current)> &choose)
{
    auto *path = new QLineEdit(parent);
    path->setObjectName(name);
    auto *browse = new QPushButton(u"Examinar..."_s, parent);
    // Drops the three-letter prefix of the box's name: "txtImportFile" gives
    // "cmdBrowse_ImportFile".
    browse->setObjectName(u"cmdBrowse_"_s + name.mid(3));
    // Buttons in a dialog are auto-default unless told otherwise, and Enter in a path box could
    // then open the chooser instead of moving to the next step.
    browse->setAutoDefault(false);
    // choose is captured by copy because the caller passes a temporary that is gone when the
    // button is clicked. With path as context object, the connection ends when the box is
    // destroyed.
    QObject::connect(browse, &QPushButton::clicked, path, [path, choose] {
        const QString chosen = choose(path->text());
        // An empty answer keeps the path already in the box.
        if (!chosen.isEmpty())
            path->setText(chosen);
    });
    auto *row = new QHBoxLayout;
    row->addWidget(path, 1);
    row->addWidget(browse);
    form->addRow(label, row);
    return path;
}

} // namespace

// Without an import object the dialog shows its first page with the next button disabled, so no
// later step can be reached.
ImportAssistantDialog::ImportAssistantDialog(QWidget *parent) : ImportAssistantDialog(nullptr, {}, parent) {}

// A null import is accepted, as above; otherwise the object has to stay alive while the dialog is
// in use, since the column, check and import steps call it. The window flags leave a title bar
// without the usual close button.
ImportAssistantDialog::ImportAssistantDialog(CsvImport *import, QString editingLang, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_import(import),
      m_editingLang(std::move(editingLang))
{
    setObjectName(u"frmImport"_s);
    setWindowTitle(u"Asistente de Importación de Inmuebles"_s);

    m_step = new QLabel(this);
    m_step->setObjectName(u"lblStep"_s);
    m_stepTitle = new QLabel(this);
    m_stepTitle->setObjectName(u"lblStepTitle"_s);
    QFont bold = m_stepTitle->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_stepTitle->setFont(bold);
    // Pages must be added in step order, because showStep uses the step number as the index in
    // this stack.
    m_pages = new QStackedWidget(this);

    // Step 1: how deep the photo folders are.
    auto *levelsPage = new QWidget(m_pages);
    auto *text = new QLabel(kSteps[LevelsStep].text, levelsPage);
    text->setObjectName(u"lblStepText"_s);
    text->setWordWrap(true);
    auto *levelsLabel = new QLabel(u"Niveles de clasificación:"_s, levelsPage);
    levelsLabel->setObjectName(u"lblDirLevels"_s);
    m_levels = new QButtonGroup(this);
    m_levels->setExclusive(true);
    auto *levelsRow = new QHBoxLayout;
    const QString tooltips[] = {u"1 nivel"_s, u"2 niveles"_s, u"3 niveles"_s};
    for (int index = 0; index < 3; ++index) {
        auto *option = new QToolButton(levelsPage);
        option->setObjectName(u"optDirLevels_%1"_s.arg(index));
        option->setCheckable(true);
        // One button is checked from the start and the group is exclusive, so checkedId() has a
        // valid id and directoryLevels() does not have to handle "none chosen".
        option->setChecked(index == 0);
        option->setToolTip(tooltips[index]);
        option->setIcon(DirectoryLevelsPicture(index + 1));
        option->setIconSize(QSize(72, 64));
        // The id is the zero-based index; directoryLevels() adds 1, so the button with id 2 stands
        // for 3 levels.
        m_levels->addButton(option, index);
        levelsRow->addWidget(option);
    }
    levelsRow->addStretch();
    auto *levelsHint = new QLabel(u"Con 1 nivel, las fotografías de cada %PRODSING% están en una carpeta con su "
                                  u"referencia (CARPETA/REF/*.jpg); con 2 o 3, esas carpetas están dentro de otras "
                                  u"(por ejemplo CARPETA/ZONA/REF/*.jpg)."_s,
                                  levelsPage);
    levelsHint->setWordWrap(true);
    auto *levelsLayout = new QVBoxLayout(levelsPage);
    levelsLayout->addWidget(text);
    levelsLayout->addSpacing(8);
    levelsLayout->addWidget(levelsLabel);
    levelsLayout->addLayout(levelsRow);
    levelsLayout->addWidget(levelsHint);
    levelsLayout->addStretch();
    m_pages->addWidget(levelsPage);

    // Step 2: the file and the photo folder.
    auto *filePage = new QWidget(m_pages);
    auto *fileText = new QLabel(kSteps[FileStep].text, filePage);
    fileText->setWordWrap(true);
    auto *fileForm = new QFormLayout;
    // The file chooser is given the folder part of the current path, "datos" for
    // "datos/pisos.csv", while the photo chooser below is given its path whole because it is a
    // folder already.
    m_filePath = PathRow(filePage, fileForm, u"Fichero CSV:"_s, u"txtImportFile"_s, [this](const QString &current) {
        return Dialogs::OpenFileName(this, u"Fichero de datos"_s, QFileInfo(current).path(),
                                     u"Ficheros CSV (*.csv *.txt);;Todos los archivos (*)"_s);
    });
    m_photoFolder =
        PathRow(filePage, fileForm, u"Carpeta de fotografías:"_s, u"txtPhotoFolder"_s, [this](const QString &current) {
            return Dialogs::ExistingFolder(this, u"Carpeta de fotografías"_s, current);
        });
    m_photoFolder->setPlaceholderText(u"(opcional)"_s);
    auto *fileLayout = new QVBoxLayout(filePage);
    fileLayout->addWidget(fileText);
    fileLayout->addLayout(fileForm);
    fileLayout->addStretch();
    m_pages->addWidget(filePage);

    // Step 3: preview.
    auto *previewPage = new QWidget(m_pages);
    m_fileInfo = new QLabel(previewPage);
    m_fileInfo->setObjectName(u"lblFileInfo"_s);
    m_fileInfo->setWordWrap(true);
    m_preview = NewTable(previewPage, u"lstPreview"_s);
    auto *previewLayout = new QVBoxLayout(previewPage);
    previewLayout->addWidget(m_fileInfo);
    previewLayout->addWidget(m_preview, 1);
    m_pages->addWidget(previewPage);

    // Step 4: the columns.
    auto *columnsPage = new QWidget(m_pages);
    auto *columnsText = new QLabel(kSteps[ColumnsStep].text, columnsPage);
    columnsText->setWordWrap(true);
    auto *scroll = new QScrollArea(columnsPage);
    scroll->setWidgetResizable(true);
    // This container lives as long as the page; fillColumns replaces what is inside it whenever a
    // file is read.
    m_columns = new QWidget(scroll);
    m_columnsLayout = new QVBoxLayout(m_columns);
    scroll->setWidget(m_columns);
    auto *loadMap = new QPushButton(u"Cargar correspondencia..."_s, columnsPage);
    loadMap->setObjectName(u"cmdLoadMap"_s);
    loadMap->setAutoDefault(false);
    connect(loadMap, &QPushButton::clicked, this, [this] {
        const QString path =
            Dialogs::OpenFileName(this, u"Cargar correspondencia de columnas"_s, QFileInfo(m_filePath->text()).path(),
                                  u"Correspondencias (*.map);;Todos los archivos (*)"_s);
        if (!path.isEmpty())
            loadMapFile(path);
    });
    auto *saveMap = new QPushButton(u"Guardar correspondencia..."_s, columnsPage);
    saveMap->setObjectName(u"cmdSaveMap"_s);
    saveMap->setAutoDefault(false);
    connect(saveMap, &QPushButton::clicked, this, [this] {
        QString path =
            Dialogs::SaveFileName(this, u"Guardar correspondencia de columnas"_s, QFileInfo(m_filePath->text()).path(),
                                  u"Correspondencias (*.map);;Todos los archivos (*)"_s);
        if (path.isEmpty())
            return;
        // A name without a suffix gets one, so "pisos" becomes "pisos.map", while "pisos.txt" is
        // kept as typed.
        if (QFileInfo(path).suffix().isEmpty())
            path += u".map"_s;
        saveMapFile(path);
    });
    auto *mapButtons = new QHBoxLayout;
    mapButtons->addWidget(loadMap);
    mapButtons->addWidget(saveMap);
    mapButtons->addStretch();
    auto *columnsLayout = new QVBoxLayout(columnsPage);
    columnsLayout->addWidget(columnsText);
    columnsLayout->addWidget(scroll, 1);
    columnsLayout->addLayout(mapButtons);
    m_pages->addWidget(columnsPage);

    // Step 5: the check.
    auto *checkPage = new QWidget(m_pages);
    auto *checkText = new QLabel(kSteps[CheckStep].text, checkPage);
    checkText->setWordWrap(true);
    // Holds either the counts of a successful check or the message of a failed one; runCheck
    // writes both.
    m_checkInfo = new QLabel(checkPage);
    m_checkInfo->setObjectName(u"lblCheckInfo"_s);
    m_checkInfo->setWordWrap(true);
    m_invalid = NewTable(checkPage, u"lstInvalidRows"_s);
    auto *checkLayout = new QVBoxLayout(checkPage);
    checkLayout->addWidget(checkText);
    checkLayout->addWidget(m_checkInfo);
    checkLayout->addWidget(m_invalid, 1);
    m_pages->addWidget(checkPage);

    // Step 6: the summary.
    auto *summaryPage = new QWidget(m_pages);
    m_summaryInfo = new QLabel(summaryPage);
    m_summaryInfo->setObjectName(u"lblSummary"_s);
    m_summaryInfo->setWordWrap(true);
    m_skipped = NewTable(summaryPage, u"lstSkippedRows"_s);
    auto *summaryLayout = new QVBoxLayout(summaryPage);
    summaryLayout->addWidget(m_summaryInfo);
    summaryLayout->addWidget(m_skipped, 1);
    m_pages->addWidget(summaryPage);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    m_previous = new QPushButton(u"< Anterior"_s, this);
    m_previous->setObjectName(u"cmdPrevious"_s);
    m_previous->setAutoDefault(false);
    connect(m_previous, &QPushButton::clicked, this, &ImportAssistantDialog::goPrevious);
    m_next = new QPushButton(u"Siguiente >"_s, this);
    // This is the one button left auto-default, so Enter moves the assistant forward.
    m_next->setObjectName(u"cmdNext"_s);
    connect(m_next, &QPushButton::clicked, this, &ImportAssistantDialog::goNext);
    auto *exit = new QPushButton(u"Salir"_s, this);
    exit->setObjectName(u"cmdExit"_s);
    exit->setAutoDefault(false);
    connect(exit, &QPushButton::clicked, this, &ImportAssistantDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    buttons->addSpacing(12);
    buttons->addWidget(exit);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_step);
    layout->addWidget(m_stepTitle);
    layout->addWidget(m_pages, 1);
    layout->addWidget(line);
    layout->addLayout(buttons);
    setMinimumSize(620, 440);
    // Has to come last: showStep writes to the labels, the page stack and both navigation buttons
    // created above.
    showStep(LevelsStep);
}

int ImportAssistantDialog::directoryLevels() const
{
    return m_levels->checkedId() + 1;
}

// The page stack is the single record of the current step, so there is no second variable to keep
// in step with it.
int ImportAssistantDialog::step() const
{
    return m_pages->currentIndex();
}

// The step must be between 0 and kStepCount - 1, as it indexes kSteps unchecked. On the check page
// the next button depends on m_check, so runCheck has to finish before this is called for that
// page.
void ImportAssistantDialog::showStep(int step)
{
    m_pages->setCurrentIndex(step);
    m_step->setText(u"Paso %1 de %2"_s.arg(step + 1).arg(kStepCount));
    m_stepTitle->setText(kSteps[step].title);
    // Going back is closed on the summary: once a run has ended, by success, failure or
    // cancelling, another import needs a new dialog.
    m_previous->setEnabled(step > LevelsStep && step < SummaryStep);
    // Without a catalog there is nothing to import into.
    m_next->setEnabled(m_import && step < SummaryStep && (step != CheckStep || (m_check && m_check->ok)));
    m_next->setText(step == CheckStep ? u"Importar"_s : u"Siguiente >"_s);
    m_next->setVisible(step < SummaryStep);
}

// Changes the page and discards nothing. Going back from the check to the columns keeps the
// choices made there; going back as far as the file page and forward again reads the file anew and
// rebuilds them.
void ImportAssistantDialog::goPrevious()
{
    if (step() > LevelsStep)
        showStep(step() - 1);
}

// A step that cannot be completed returns without showStep, which leaves the user on the same page
// to correct the input.
void ImportAssistantDialog::goNext()
{
    if (!m_import)
        return;
    switch (step()) {
    case LevelsStep:
        showStep(FileStep);
        break;
    case FileStep:
        if (!readFile())
            return;
        // Both pages are filled as soon as the file is read, although the columns appear one step
        // later. Moving between preview and columns therefore does not reset the user's choices.
        fillPreview();
        fillColumns();
        showStep(PreviewStep);
        break;
    case PreviewStep:
        showStep(ColumnsStep);
        break;
    case ColumnsStep:
        // Runs on each move forward from the columns, so a changed column, path or folder depth is
        // checked again before the import button can be used.
        runCheck();
        showStep(CheckStep);
        break;
    case CheckStep:
        // No showStep here: runImport moves to the summary itself, whatever the outcome.
        runImport();
        break;
    default:
        break;
    }
}

// Returns true with m_file set, or false after a warning. m_file is assigned after a successful
// read, so a failed attempt leaves the file read earlier in place.
bool ImportAssistantDialog::readFile()
{
    const QString path = m_filePath->text().trimmed();
    if (path.isEmpty()) {
        Dialogs::Warning(this, kTitle, u"Indique el fichero CSV que desea importar."_s);
        return false;
    }
    const QString photos = m_photoFolder->text().trimmed();
    // The photo folder is optional: an empty box passes, but a path that is given has to be an
    // existing folder.
    if (!photos.isEmpty() && !QFileInfo(photos).isDir()) {
        Dialogs::Warning(this, kTitle, u"La carpeta de fotografías %1 no existe."_s.arg(photos));
        return false;
    }
    const CsvReadResult read = ReadCsvFile(path);
    if (!read.ok) {
        Dialogs::Warning(this, kTitle, read.message);
        return false;
    }
    m_file = read.file;
    return true;
}

// Needs m_file to hold a file, so it is called after readFile has returned true.
void ImportAssistantDialog::fillPreview()
{
    const CsvFile &file = *m_file;
    // One arg() call with three strings replaces the markers in a single pass, so a "%" sequence
    // inside an inserted name is not taken for a marker.
    m_fileInfo->setText(u"Codificación: %1. Separador: %2. Filas de datos: %3."_s.arg(
        file.encodingName(), file.separatorName(), QString::number(file.rows.size())));
    m_preview->clear();
    m_preview->setColumnCount(int(file.header.size()));
    m_preview->setHorizontalHeaderLabels(file.header);
    // Caps the preview at kPreviewRows; a file with fewer rows shows just those it has.
    const int rows = int(std::min<qsizetype>(kPreviewRows, file.rows.size()));
    m_preview->setRowCount(rows);
    // The header sets the width. Under five headers, a row with three fields gets two empty cells,
    // since value() returns an empty text past the end, and fields beyond the fifth are not shown.
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < file.header.size(); ++column)
            m_preview->setItem(row, column, new QTableWidgetItem(file.rows.at(row).fields.value(column)));
}

void ImportAssistantDialog::fillColumns()
{
    // A file read again gets new rows of names and choices.
    m_columnChoices.clear();
    // Direct children only: a combo box owns widgets of its own, and a recursive search would list
    // those too, leaving pointers to widgets already deleted with their parent. The choice list is
    // cleared first so that it keeps no pointer to a deleted box.
    for (QWidget *child : m_columns->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;
    // What remains are the old grid and the stretch. takeAt hands over ownership, so the items
    // must be deleted here.
    while (QLayoutItem *item = m_columnsLayout->takeAt(0))
        delete item;
    auto *grid = new QGridLayout;
    const QList<ImportChoice> choices = m_import->choices();
    const ImportMap guessed = m_import->GuessMap(*m_file);
    for (int column = 0; column < m_file->header.size(); ++column) {
        auto *name = new QLabel(m_file->header.at(column), m_columns);
        auto *choice = new QComboBox(m_columns);
        choice->setObjectName(u"cboColumn_%1"_s.arg(column));
        // The target's key is stored with its caption; currentMap, the guess and a loaded map all
        // find an entry by this key and not by its text or position.
        for (const ImportChoice &option : choices)
            choice->addItem(option.caption, option.target.key());
        // findData gives -1 for a key that is not offered, and the maximum turns that into the
        // first entry. A key found at position 4 selects entry 4.
        choice->setCurrentIndex(std::max(0, choice->findData(guessed.value(column).key())));
        grid->addWidget(name, column, 0);
        grid->addWidget(choice, column, 1);
        m_columnChoices << choice;
    }
    grid->setColumnStretch(1, 1);
    m_columnsLayout->addLayout(grid);
    m_columnsLayout->addStretch();
}

// Entry i belongs to header column i, because the boxes were appended in column order. A box whose
// key cannot be parsed gives a default ImportTarget, so the map keeps one entry per box and later
// columns do not shift.
ImportMap ImportAssistantDialog::currentMap() const
{
    ImportMap map;
    for (const QComboBox *choice : m_columnChoices)
        map << ImportTarget::fromKey(choice->currentData().toString()).value_or(ImportTarget{});
    return map;
}

// Returns false silently when there is no import object or no file read yet, and with a warning
// when the map cannot be loaded. The choices on the page change only after a successful load.
bool ImportAssistantDialog::loadMapFile(const QString &path)
{
    if (!m_import || !m_file)
        return false;
    QString error;
    const auto map = m_import->LoadMapFile(path, *m_file, &error);
    if (!map) {
        Dialogs::Warning(this, kTitle, error);
        return false;
    }
    // Every box is set, so the loaded map replaces earlier choices completely; a column without a
    // usable target falls back to the first entry, as in fillColumns.
    for (int column = 0; column < m_columnChoices.size(); ++column)
        m_columnChoices[column]->setCurrentIndex(
            std::max(0, m_columnChoices[column]->findData(map->value(column).key())));
    return true;
}

// Saves the choices as they stand on the page, checked or not. m_import is not tested because
// SaveMapFile is static.
bool ImportAssistantDialog::saveMapFile(const QString &path)
{
    if (!m_file)
        return false;
    QString error;
    if (!CsvImport::SaveMapFile(path, *m_file, currentMap(), &error)) {
        Dialogs::Warning(this, kTitle, error);
        return false;
    }
    return true;
}

// Read from the widgets at each call. The check and the import still get the same values: these
// inputs are on earlier pages, and coming back from there passes through runCheck again.
ImportOptions ImportAssistantDialog::options() const
{
    return ImportOptions{m_photoFolder->text().trimmed(), directoryLevels(), m_editingLang};
}

// Needs m_file and m_import. A new result replaces the previous one, and showStep reads it
// afterwards to enable or disable the import button.
void ImportAssistantDialog::runCheck()
{
    setCursor(Qt::WaitCursor);
    m_check = m_import->Check(*m_file, currentMap(), options());
    unsetCursor();
    if (!m_check->ok) {
        m_checkInfo->setText(m_check->message);
        // Empties the table so that rows from an earlier check do not stay beside the failure
        // message.
        FillIssues(m_invalid, {});
        return;
    }
    m_checkInfo->setText(u"Se añadirán %1 fichas y se actualizarán %2. Filas no válidas: %3."_s.arg(
        QString::number(m_check->toAdd), QString::number(m_check->toUpdate), QString::number(m_check->invalid.size())));
    FillIssues(m_invalid, m_check->invalid);
}

// Needs a successful m_check, which the disabled button on the check page ensures.
void ImportAssistantDialog::runImport()
{
    // The maximum is at least 1 because a range of 0 to 0 makes Qt show a busy indicator instead
    // of progress.
    QProgressDialog progress(u"Importando..."_s, u"Cancelar"_s, 0, std::max<int>(1, m_check->rows.size()), this);
    progress.setObjectName(u"dlgImportProgress"_s);
    progress.setWindowTitle(kTitle);
    // Window modality blocks the assistant while processEvents runs below; otherwise a second
    // click on the import button could start another run inside this one.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // With automatic reset and close the dialog would vanish as soon as the value reached the
    // maximum, even if Run had not returned yet.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.show();
    m_summary = m_import->Run(*m_file, currentMap(), options(), [&progress](int done, int total) {
        // The total reported by Run replaces the first estimate. It is set before the value, since
        // a value above the current maximum would not be shown.
        progress.setMaximum(std::max(1, total));
        progress.setValue(done);
        // The one thread lets the window's events run, "Cancelar" among them.
        QCoreApplication::processEvents();
        // False is how a cancel reaches Run; the outcome in the summary then tells which text to
        // show.
        return !progress.wasCanceled();
    });
    progress.close();

    const ImportSummary &summary = *m_summary;
    switch (summary.outcome) {
    case ImportSummary::Outcome::Imported:
        m_summaryInfo->setText(
            u"Importación terminada. Añadidas: %1. Actualizadas: %2. Sin cambios: %3. Omitidas: %4. Fotografías: %5."_s
                .arg(summary.added)
                .arg(summary.updated)
                .arg(summary.unchanged)
                .arg(summary.skipped)
                .arg(summary.photos));
        break;
    case ImportSummary::Outcome::Cancelled:
        m_summaryInfo->setText(u"Importación cancelada: no se ha importado nada."_s);
        break;
    case ImportSummary::Outcome::Failed:
        m_summaryInfo->setText(summary.message + u"\n\nNo se ha importado nada."_s);
        break;
    }
    // Filled for all three outcomes, so rows reported by a failed or cancelled run can be seen as
    // well.
    FillIssues(m_skipped, summary.invalid);
    showStep(SummaryStep);
}

// The exit button, Esc and closing the window all end here. Until something has been imported the
// user has to confirm, and a refusal leaves the dialog open on the same page. The qualified call
// to QDialog::reject is needed, as an unqualified one would call this method again.
void ImportAssistantDialog::reject()
{
    if (imported() ||
        Dialogs::Question(this, kTitle, u"Aún no se ha realizado ninguna importación, ¿Seguro que desea salir?"_s))
        QDialog::reject();
}
