#pragma once

#include "editor/SystemInformation.h"

#include <QDialog>

#include <functional>

// The About window: program title, version, what the program is for, and what
// the program knows of the system it runs on.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    using InformationSource = std::function<SystemInformation()>;

    // systemInformation is asked each time the user wants it, so the free space is current.
    AboutDialog(const QString &productName, InformationSource systemInformation, QWidget *parent = nullptr);

    // " Versión: " + major.minor.revision
    static QString VersionText();
    // The first sentence of the program description.
    static QString DescriptionText();

    // Shows the system information in a message.
    void showSystemInformation();

private:
    InformationSource m_systemInformation;
};
