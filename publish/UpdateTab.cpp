/*
 * Builds the update tab and connects it to a run. RefreshUpdateTab fills in what the run will use,
 * RunWebUpdate locks the controls and starts the run, and the tracker's signals then drive the
 * step pictures, bars and remaining time until runEnded unlocks everything and reports the result.
 * The tracker belongs to the tab and is shared with the run, so the run has to be destroyed first.
 * Widgets are touched on the window thread only: a question from the worker is passed over with a
 * blocking call.
 */
#include "publish/UpdateTab.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogQueries.h"
#include "core/InterfaceTextsUi.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "generator/TemplateInfo.h"
#include "platform/DialogsUi.h"
#include "publish/StepPicturesUi.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Serves both as the box given to ReadTemplateInfo and as the fixed size of the preview label.
constexpr QSize PreviewBox(200, 150);

QLabel *NamedLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QLabel *TitleLabel(const QString &name, const QString &text, QWidget *parent)
{
    QLabel *label = NamedLabel(name, text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QPushButton *NamedButton(const QString &name, const QString &text, const QString &tip, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    return button;
}

// A failed query counts as 0, so the tab still fills in and shows no error for it.
int CountWithStatus(const CatalogQueries &queries, ProductStatus status)
{
    const CatalogResult<int> counted = queries.countProductsWithStatus(status);
    return counted ? counted.value() : 0;
}

} // namespace

// The order matters: the controls must exist before texts are applied to them and before
// m_remaining is connected, and ResetSteps comes last so that its signals reach showStepPicture
// and paint the first pictures.
UpdateTab::UpdateTab(SettingsService &settings, const Catalog &catalog, const SectorVocabulary &words, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_catalog(catalog), m_words(words)
{
    setObjectName(u"UpdateTab"_s);
    m_update = new WebUpdate(m_tracker, &m_settings, this);
    buildControls();
    ApplyInterfaceTexts(this, m_words);

    // These use the default connection type: a signal emitted on the worker thread is queued to
    // the window thread, while one emitted on the window thread calls the slot directly.
    connect(&m_tracker, &StepTracker::stepPictureChanged, this, &UpdateTab::showStepPicture);
    connect(&m_tracker, &StepTracker::progressChanged, this, &UpdateTab::showProgress);
    connect(&m_tracker, &StepTracker::remainingTimeChanged, m_remaining, &QLabel::setText);
    connect(m_update, &WebUpdate::finished, this, &UpdateTab::runEnded);
    m_tracker.ResetSteps();
}

// Child widgets and objects are deleted by the base class destructor, which runs after the members
// are gone. Left to that, the run would outlive m_tracker, so it is deleted by hand while the
// tracker still exists.
UpdateTab::~UpdateTab()
{
    // The run refers to the tracker, which goes with this object.
    delete m_update;
    // isRunning tests this pointer first, so from here on it answers false instead of using the
    // deleted run.
    m_update = nullptr;
}

// Lays out two columns with a stretch of 3 to 2: the run on the left, the design and storage
// summary on the right. Labels whose text depends on settings or catalog start empty and are
// filled by RefreshUpdateTab. Every control gets a parent that owns it, so the pointer members are
// never deleted here.
void UpdateTab::buildControls()
{
    auto *columns = new QHBoxLayout(this);

    // What to do and how it goes.
    auto *runColumn = new QVBoxLayout;
    runColumn->addWidget(TitleLabel(u"lblTitle_4"_s, u"¿Qué desea hacer?"_s, this));
    m_changedOnly = new QRadioButton(u"Actualizar el contenido modificado (Recomendado)"_s, this);
    m_changedOnly->setObjectName(u"optAllOrChanged_0"_s);
    m_changedOnly->setToolTip(u"Genera solamente el contenido de %PDETPLUR% %PRODPLUR% modificados o añadidos"_s);
    // Radio buttons with the same parent exclude each other, so exactly one stays checked and
    // RunWebUpdate needs to read only m_everything.
    m_changedOnly->setChecked(true);
    m_everything = new QRadioButton(u"Generar todo el Sitio Web"_s, this);
    m_everything->setObjectName(u"optAllOrChanged_1"_s);
    m_everything->setToolTip(
        u"Genera todo el contenido del Sitio Web (Se necesitará más tiempo para completar el proceso)"_s);
    runColumn->addWidget(m_changedOnly);
    runColumn->addWidget(m_everything);

    auto *buttons = new QHBoxLayout;
    m_updateButton = NamedButton(u"cmdUpdateWeb_0"_s, u"Actualizar ahora"_s,
                                 u"Genera el contenido web y lo envía al servidor"_s, this);
    m_cancelButton = NamedButton(u"cmdUpdateWeb_1"_s, u"Cancelar"_s, u"Cancela el proceso de actualización"_s, this);
    // The update and cancel buttons take turns: setRunning shows one and hides the other.
    m_cancelButton->setVisible(false);
    buttons->addWidget(m_updateButton);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);
    runColumn->addLayout(buttons);
    connect(m_updateButton, &QPushButton::clicked, this, &UpdateTab::RunWebUpdate);
    connect(m_cancelButton, &QPushButton::clicked, this, &UpdateTab::CancelWebUpdate);

    runColumn->addSpacing(12);
    runColumn->addWidget(TitleLabel(u"lblTitle_5"_s, u"Progreso de la Actualización"_s, this));
    runColumn->addWidget(
        NamedLabel(u"lblInfo_3"_s, u"Por favor, espere mientras se realizan todas las tareas:"_s, this));
    auto *steps = new QGridLayout;
    for (int row = 0; row < StepTracker::StepCount; ++row) {
        m_stepPictures[row] = NamedLabel(u"imgStep_%1"_s.arg(row), QString(), this);
        m_stepPictures[row]->setFixedSize(18, 18);
        m_stepCaptions[row] = NamedLabel(u"lblSteps_%1"_s.arg(row), QString(), this);
        steps->addWidget(m_stepPictures[row], row, 0);
        steps->addWidget(m_stepCaptions[row], row, 1);
    }
    steps->setColumnStretch(1, 1);
    runColumn->addLayout(steps);

    auto *bars = new QGridLayout;
    const QString barCaptions[] = {u"Tarea actual:"_s, u"Todas las Tareas:"_s};
    // The position here must agree with BarIndex, which showProgress uses to pick the bar.
    for (int bar = 0; bar < 2; ++bar) {
        bars->addWidget(NamedLabel(u"lblProgress_%1"_s.arg(bar), barCaptions[bar], this), bar, 0);
        m_bars[bar] = new QProgressBar(this);
        m_bars[bar]->setObjectName(u"prbProgress_%1"_s.arg(bar));
        m_bars[bar]->setValue(0);
        bars->addWidget(m_bars[bar], bar, 1);
    }
    bars->addWidget(NamedLabel(u"lblProgress_2"_s, u"Tiempo restante:"_s, this), 2, 0);
    m_remaining = NamedLabel(u"lblRemaining"_s, QString(), this);
    bars->addWidget(m_remaining, 2, 1);
    runColumn->addLayout(bars);
    auto *summaryRow = new QHBoxLayout;
    m_summary = NamedLabel(u"lblSummary"_s, QString(), this);
    m_summary->setWordWrap(true);
    m_openSite = NamedButton(u"cmdOpenSite"_s, u"Abrir el sitio"_s,
                             u"Abre la página principal del Sitio Web guardado en la carpeta"_s, this);
    m_openSite->setVisible(false);
    connect(m_openSite, &QPushButton::clicked, this, &UpdateTab::openSite);
    summaryRow->addWidget(m_summary, 1);
    summaryRow->addWidget(m_openSite, 0, Qt::AlignTop);
    runColumn->addLayout(summaryRow);
    runColumn->addStretch(1);
    columns->addLayout(runColumn, 3);

    // Design and storage summary.
    auto *summary = new QFrame(this);
    summary->setObjectName(u"fraDessignProps"_s);
    summary->setFrameShape(QFrame::StyledPanel);
    auto *props = new QVBoxLayout(summary);
    props->addWidget(TitleLabel(u"lblTitle_2"_s, u"Diseño del Sitio Web"_s, summary));
    props->addWidget(NamedLabel(u"lblTemplate_0"_s, u"Diseño seleccionado:"_s, summary));
    m_templateName = NamedLabel(u"lblTemplName_1"_s, QString(), summary);
    props->addWidget(m_templateName);
    m_templatePreview = NamedLabel(u"imgTemplPreview"_s, QString(), summary);
    m_templatePreview->setToolTip(u"Vista previa de la Plantilla de Diseño seleccionada"_s);
    m_templatePreview->setFixedSize(PreviewBox);
    m_templatePreview->setAlignment(Qt::AlignCenter);
    props->addWidget(m_templatePreview);
    for (int index = 0; index < 3; ++index) {
        m_productCounts[index] = NamedLabel(u"lblNumProducts_%1"_s.arg(index), QString(), summary);
        props->addWidget(m_productCounts[index]);
    }
    props->addWidget(
        NamedLabel(u"lblInfo_1"_s, u"Para escoger entre otros diseños disponibles pulse aquí:"_s, summary));
    m_templatesButton = NamedButton(
        u"cmdTemplates"_s, u"Otros Diseños"_s,
        u"Le lleva a Configuración, para que pueda escoger otras Plantillas de Diseño para su Sitio Web"_s, summary);
    props->addWidget(m_templatesButton, 0, Qt::AlignLeft);
    // The tab does not open the configuration itself; it emits which configuration tab is wanted
    // and leaves the rest to the listener.
    connect(m_templatesButton, &QPushButton::clicked, this, [this] { Q_EMIT configurationRequested(DesignTab); });

    props->addSpacing(12);
    props->addWidget(TitleLabel(u"lblTitle_3"_s, u"Almacenar Resultado en..."_s, summary));
    m_whereSave[2] = NamedLabel(u"lblWhereSave_2"_s, u"Almacenar Resultado en:"_s, summary);
    m_whereSave[0] = NamedLabel(u"lblWhereSave_0"_s, QString(), summary);
    m_whereSave[1] = NamedLabel(u"lblWhereSave_1"_s, QString(), summary);
    // Index 2 is the fixed heading and so goes first; 0 and 1 receive the storage kind and the
    // target in RefreshUpdateTab.
    for (QLabel *label : {m_whereSave[2], m_whereSave[0], m_whereSave[1]})
        props->addWidget(label);
    props->addWidget(NamedLabel(u"lblInfo_0"_s, u"Para cambiar la Configuración pulse aquí:"_s, summary));
    m_hostingButton =
        NamedButton(u"cmdHosting"_s, u"Cambiar"_s,
                    u"Le lleva a Configuración, para que pueda especificar donde se alojará su Sitio Web"_s, summary);
    props->addWidget(m_hostingButton, 0, Qt::AlignLeft);
    connect(m_hostingButton, &QPushButton::clicked, this, [this] { Q_EMIT configurationRequested(HostingTab); });
    props->addStretch(1);
    columns->addWidget(summary, 2);
}

// Also called by RunWebUpdate just before a start, so the captions, counts and target on show
// match the current settings.
void UpdateTab::RefreshUpdateTab(bool reloadTemplate)
{
    const Settings &settings = m_settings.settings();
    const QPixmap shown = m_templatePreview->pixmap();
    // While no preview is shown the template is read even without reloadTemplate, so a template
    // that has no preview image is read again at each refresh.
    if (reloadTemplate || shown.isNull()) {
        const TemplateInfo info = ReadTemplateInfo(settings.TemplPath, PreviewBox);
        // A template that cannot be read leaves the tab as it was; the run reports it.
        if (info.ok) {
            m_templateName->setText(info.name);
            m_templatePreview->setPixmap(info.preview.isNull() ? QPixmap() : QPixmap::fromImage(info.preview));
        } else if (reloadTemplate) {
            // An explicit reload that fails clears the old name and picture, which could belong to
            // another template; a plain refresh leaves them alone.
            m_templateName->clear();
            m_templatePreview->clear();
        }
    }

    // With the catalog closed all three counts stay 0.
    int published = 0, featured = 0, archived = 0;
    if (m_catalog.CatalogOpen()) {
        const CatalogQueries queries(m_catalog);
        published = CountWithStatus(queries, ProductStatus::Published);
        featured = CountWithStatus(queries, ProductStatus::Featured);
        archived = CountWithStatus(queries, ProductStatus::Archived);
    }
    const MessageTable messages = BuildMessageTable(m_words);
    // Featured products are published too but are counted under their own status: 12 published and
    // 3 featured show as 15 here, and the 3 appear again in the next label.
    QString publishedText = messages.at(Message::PublishedCount).arg(published + featured);
    publishedText.replace(u"\r\n"_s, u"\n"_s);
    m_productCounts[0]->setText(publishedText);
    m_productCounts[1]->setText(messages.at(Message::FeaturedCount).arg(featured) + u" de "_s +
                                QString::number(settings.TemplMaxEmph));
    m_productCounts[2]->setText(messages.at(Message::ArchivedCount).arg(archived));

    // Any stored value other than 1 is treated as the local folder.
    const StorageKind storage = settings.StorageMethod == 1 ? StorageKind::Ftp : StorageKind::LocalFolder;
    m_whereSave[0]->setText(StorageKindCaption(storage));
    m_whereSave[1]->setText(ShortenedTargetText(StorageTargetText(settings)));
    // The label holds a shortened target, so the tooltip carries the full text.
    m_whereSave[1]->setToolTip(StorageTargetText(settings));

    const QStringList captions = StepCaptions(storage, settings.PZname);
    // QStringList::value gives an empty string past the end, so a list with fewer captions than
    // rows just leaves the remaining labels blank.
    for (int row = 0; row < StepTracker::StepCount; ++row)
        m_stepCaptions[row]->setText(captions.value(row));
    // The fifth row, index 4, is shown for FTP only; its caption and picture are hidden together.
    const bool lastRowUsed = storage == StorageKind::Ftp;
    m_stepCaptions[4]->setVisible(lastRowUsed);
    m_stepPictures[4]->setVisible(lastRowUsed);

    // A refresh during a run must not wipe the rows the worker has already marked.
    if (!isRunning())
        m_tracker.ResetSteps();
}

// Does nothing during a run. The old result is cleared first, then the tab is refreshed while
// isRunning is still false, which is what resets the rows; only then are the controls locked and
// the request built and started.
void UpdateTab::RunWebUpdate()
{
    if (isRunning())
        return;
    // Without a destination there is nothing to connect to: say so and offer the tab.
    if (!HasStorageTarget(m_settings.settings())) {
        if (Dialogs::Question(this, m_words.ApplicationName, NoStorageTargetMessage()))
            Q_EMIT configurationRequested(HostingTab);
        return;
    }
    m_summary->clear();
    m_openSite->setVisible(false);
    // The rows follow the storage method the run will use.
    RefreshUpdateTab(false);
    for (QProgressBar *bar : m_bars)
        bar->reset();
    m_remaining->clear();
    setRunning(true);
    WebUpdateRequest request = WebUpdateRequestFrom(m_settings.settings(), m_everything->isChecked(), &m_catalog);
    request.options.showApiLogo = m_settings.ShowAPIlogo() == u"1"_s;
    // Asked from the worker between generation and upload; it waits for the answer.
    request.confirmRemoval = [this, limit = request.deleteMax](int count) {
        // Starts as false, so nothing is removed unless the question is answered with yes. The
        // references captured below stay valid because the worker blocks until the dialog closes.
        // For the same reason this callback must not run on the window thread, where the blocking
        // call would deadlock. The limit was copied on creation, since the request itself is moved
        // into the run.
        bool remove = false;
        QMetaObject::invokeMethod(
            this,
            [&] { remove = Dialogs::Question(this, m_words.ApplicationName, StaleRemovalQuestion(count, limit)); },
            Qt::BlockingQueuedConnection);
        return remove;
    };
    // The controls were locked before the start, so a start that returns false has to unlock them
    // here.
    if (!m_update->start(std::move(request)))
        setRunning(false);
}

// Only passes the request on; the tab stays in its running state until runEnded is called.
void UpdateTab::CancelWebUpdate()
{
    if (isRunning())
        m_update->CancelWebUpdate();
}

bool UpdateTab::isRunning() const
{
    return m_update && m_update->isRunning();
}

// Switches the tab between idle and running, and is called with false both when a run ends and
// when it fails to start.
void UpdateTab::setRunning(bool running)
{
    m_updateButton->setVisible(!running);
    m_cancelButton->setVisible(running);
    if (m_windowLock)
        m_windowLock(running);
    // The tab's own controls lock too when no window lock is installed.
    for (QWidget *control :
         std::initializer_list<QWidget *>{m_changedOnly, m_everything, m_templatesButton, m_hostingButton})
        control->setEnabled(!running);
    // Must come after the window lock, which may have disabled these two buttons along with the
    // rest of the window; without it a run could not be cancelled.
    m_updateButton->setEnabled(true);
    m_cancelButton->setEnabled(true);
    // The cancel button, which may have had the focus, is hidden by now, so the focus goes to the
    // button that replaced it.
    if (!running)
        m_updateButton->setFocus();
}

void UpdateTab::showStepPicture(int row, StepTracker::StepPicture)
{
    if (row < 0 || row >= StepTracker::StepCount)
        return;
    // The cancel button changes a row here while the worker's own changes are still
    // queued: the row shows the tracker's state now, not the one the signal carried.
    const StepTracker::StepPicture picture = m_tracker.stepPicture(row);
    m_stepPictures[row]->setPixmap(QPixmap::fromImage(StepPictureImage(picture, 16)));
    // Keeps the state on the label as a property, so it can be read back without comparing pixels.
    m_stepPictures[row]->setProperty("stepPicture", QVariant::fromValue(picture));
}

void UpdateTab::showProgress(ProgressBar bar, int value, int maximum, int minimum)
{
    if (!IsProgressBar(bar))
        return;
    // The range goes first because QProgressBar ignores a value outside its current range: 300 of
    // 500 sent to a bar still at 0 to 100 would be lost.
    m_bars[BarIndex(bar)]->setRange(minimum, maximum);
    m_bars[BarIndex(bar)]->setValue(value);
}

// Unlocks the tab before any dialog opens, then shows the failure message, the summary and the
// notices in that order. A cancelled run gets no failure message, but its notices are still shown.
void UpdateTab::runEnded(bool ok, bool cancelled, const QString &message, bool isWarning)
{
    setRunning(false);
    // Repaints every row from the tracker, so the final pictures do not depend on which change
    // signals have been handled.
    for (int row = 0; row < StepTracker::StepCount; ++row)
        showStepPicture(row, m_tracker.stepPicture(row));
    const QString &title = m_words.ApplicationName;
    if (!ok && !cancelled && !message.isEmpty()) {
        if (isWarning)
            Dialogs::Warning(this, title, message);
        else
            Dialogs::Information(this, title, message);
    }
    const WebUpdateOutcome &outcome = m_update->outcome();
    if (ok) {
        // Set on success only; after a failure or a cancel the label stays empty, as RunWebUpdate
        // cleared it.
        m_summary->setText(UpdateSummaryText(outcome));
        const QString index = FolderWithSlash(outcome.storagePath) + u"index.html"_s;
        // Stays empty for an FTP run or when index.html is not a file in the folder, and the open
        // button is then hidden.
        m_siteIndex = outcome.storage == StorageKind::LocalFolder && QFileInfo(index).isFile() ? index : QString();
        m_openSite->setVisible(!m_siteIndex.isEmpty());
    }
    const QStringList &notices = outcome.notices;
    if (!notices.isEmpty())
        Dialogs::Information(this, title, notices.join(u'\n'));
    Q_EMIT updateFinished(ok);
}

void UpdateTab::openSite()
{
    // An empty path would give no page to open, so the click is ignored.
    if (!m_siteIndex.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_siteIndex));
}
