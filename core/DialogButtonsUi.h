#pragma once

#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

// The "Aceptar" / "Cancelar" / "Ayuda" row that ends the program's dialogs,
// right-aligned, with "Aceptar" as the default button. The caller connects them.
struct DialogButtons
{
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
    QPushButton *help = nullptr;
    QHBoxLayout *row = nullptr;
};

// cancelName: the object name of the cancel button (cmdCancel in most windows).
DialogButtons MakeDialogButtons(QWidget *owner, const QString &cancelName);
