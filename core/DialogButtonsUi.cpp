/*
 * Builds three buttons as children of owner, which deletes them, and lines them up in a layout
 * that has no parent until the caller puts it into one.
 */
#include "core/DialogButtonsUi.h"

#include <QHBoxLayout>
#include <QPushButton>

using namespace Qt::StringLiterals;

DialogButtons MakeDialogButtons(QWidget *owner, const QString &cancelName)
{
    DialogButtons buttons;
    buttons.ok = new QPushButton(u"Aceptar"_s, owner);
    buttons.ok->setObjectName(u"cmdOK"_s);
    buttons.ok->setDefault(true);
    buttons.cancel = new QPushButton(u"Cancelar"_s, owner);
    buttons.cancel->setObjectName(cancelName);
    buttons.help = new QPushButton(u"Ayuda"_s, owner);
    buttons.help->setObjectName(u"cmdHelp"_s);
    buttons.row = new QHBoxLayout;
    // The stretch goes first and takes the spare width, so the buttons end up on the right.
    buttons.row->addStretch();
    buttons.row->addWidget(buttons.ok);
    buttons.row->addWidget(buttons.cancel);
    buttons.row->addWidget(buttons.help);
    return buttons;
}
