#pragma once

#include <QString>

class QWidget;

// The folder chooser: folders only. Returns the chosen folder as the dialog gives
// it (no final "/"), or empty text when the user cancels.
QString ChooseFolder(QWidget *owner, const QString &title, const QString &startFolder = {});
