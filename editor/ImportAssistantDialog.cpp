#include "editor/ImportAssistantDialog.h"

#include "platform/DialogsUi.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A folder tree with the given number of nested levels.
QIcon DirectoryLevelsPicture(int levels)
{
    QPixmap picture(72, 64);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor folder(230, 180, 60);
    for (int level = 0; level < levels; ++level) {
        const int x = 4 + level * 18;
        const int y = 4 + level * 20;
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

} // namespace

ImportAssistantDialog::ImportAssistantDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(u"frmImport"_s);
    setWindowTitle(u"Asistente de Importación de Inmuebles"_s);

    auto *step = new QLabel(u"Paso 1 de 2"_s, this);
    step->setObjectName(u"lblStep"_s);
    auto *stepTitle = new QLabel(u"Estructura de directorios"_s, this);
    stepTitle->setObjectName(u"lblStepTitle"_s);
    QFont bold = stepTitle->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    stepTitle->setFont(bold);
    auto *text = new QLabel(u"Indique cómo tiene actualmente organizados los datos y fotografías de los inmuebles "
                            u"en su carpeta de documentos."_s,
                            this);
    text->setObjectName(u"lblStepText"_s);
    text->setWordWrap(true);
    auto *levelsLabel = new QLabel(u"Niveles de clasificación:"_s, this);
    levelsLabel->setObjectName(u"lblDirLevels"_s);

    m_levels = new QButtonGroup(this);
    m_levels->setExclusive(true);
    auto *levelsRow = new QHBoxLayout;
    const QString tooltips[] = {u"1 nivel"_s, u"2 niveles"_s, u"3 niveles"_s};
    for (int index = 0; index < 3; ++index) {
        auto *option = new QToolButton(this);
        option->setObjectName(u"optDirLevels_%1"_s.arg(index));
        option->setCheckable(true);
        option->setChecked(index == 0);
        option->setToolTip(tooltips[index]);
        option->setIcon(DirectoryLevelsPicture(index + 1));
        option->setIconSize(QSize(72, 64));
        m_levels->addButton(option, index);
        levelsRow->addWidget(option);
    }
    levelsRow->addStretch();

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto *previous = new QPushButton(u"< Anterior"_s, this);
    previous->setObjectName(u"cmdPrevious"_s);
    previous->setEnabled(false);
    // There is no second step yet: nothing to go on to.
    auto *next = new QPushButton(u"Siguiente >"_s, this);
    next->setObjectName(u"cmdNext"_s);
    next->setEnabled(false);
    auto *exit = new QPushButton(u"Salir"_s, this);
    exit->setObjectName(u"cmdExit"_s);
    exit->setAutoDefault(false);
    connect(exit, &QPushButton::clicked, this, &ImportAssistantDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(previous);
    buttons->addWidget(next);
    buttons->addSpacing(12);
    buttons->addWidget(exit);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(step);
    layout->addWidget(stepTitle);
    layout->addWidget(text);
    layout->addSpacing(8);
    layout->addWidget(levelsLabel);
    layout->addLayout(levelsRow);
    layout->addStretch();
    layout->addWidget(line);
    layout->addLayout(buttons);
    setMinimumSize(520, 360);
}

int ImportAssistantDialog::directoryLevels() const
{
    return m_levels->checkedId() + 1;
}

void ImportAssistantDialog::reject()
{
    if (Dialogs::Question(this, u"Asistente de Importación"_s,
                          u"Aún no se ha realizado ninguna importación, ¿Seguro que desea salir?"_s))
        QDialog::reject();
}
