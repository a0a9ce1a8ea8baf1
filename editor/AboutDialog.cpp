/*
 * Builds a modal-style window in code from labels and two buttons, with no state beyond the
 * callback it was given. The constructor takes its texts from the two static functions and wires
 * the buttons; the second button leads to showSystemInformation, which asks the callback for fresh
 * data and shows it as a message on top of this window.
 */
#include "editor/AboutDialog.h"

#include "core/ArtworkUi.h"
#include "platform/DialogsUi.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

AboutDialog::AboutDialog(const QString &productName, InformationSource systemInformation, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_systemInformation(std::move(systemInformation))
{
    setObjectName(u"frmAbout"_s);
    setWindowTitle(u"Acerca de "_s + productName);

    auto *icon = new QLabel(this);
    icon->setObjectName(u"picIcon"_s);
    icon->setPixmap(artwork::ProgramIcon().pixmap(48, 48));

    auto *title = new QLabel(productName, this);
    title->setObjectName(u"lblTitle"_s);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    // Scales the size the label already has, so the title follows the desktop font: 10 points
    // become 14.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    auto *version = new QLabel(VersionText(), this);
    version->setObjectName(u"lblVersion"_s);
    auto *description = new QLabel(DescriptionText(), this);
    description->setObjectName(u"lblDescription"_s);
    description->setWordWrap(true);

    auto *ok = new QPushButton(u"Aceptar"_s, this);
    ok->setObjectName(u"cmdOK"_s);
    // Lets Enter close the window through this button.
    ok->setDefault(true);
    auto *systemInfo = new QPushButton(u"Información del &Sistema..."_s, this);
    systemInfo->setObjectName(u"cmdSysInfo"_s);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(systemInfo, &QPushButton::clicked, this, &AboutDialog::showSystemInformation);

    auto *texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(version);
    texts->addSpacing(8);
    texts->addWidget(description);
    texts->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(systemInfo);
    buttons->addStretch();
    top->addLayout(buttons);
    setLayout(top);
    setMinimumWidth(480);
}

QString AboutDialog::VersionText()
{
    // The numbers are joined without padding and the leading space is part of the result: 2, 0 and
    // 15 give " Versión: 2.0.15".
    return u" Versión: "_s + QString::number(QV_VERSION_MAJOR) + u"."_s + QString::number(QV_VERSION_MINOR) + u"."_s +
           QString::number(QV_VERSION_PATCH);
}

QString AboutDialog::DescriptionText()
{
    return u"Programa con el que una agencia inmobiliaria mantiene el catálogo de sus inmuebles y lo publica "
           u"como su propio sitio web."_s;
}

void AboutDialog::showSystemInformation()
{
    // An empty callback is a valid argument to the constructor: calling an empty std::function
    // would throw, so the information is then collected here without a catalog-specific source.
    const SystemInformation info = m_systemInformation ? m_systemInformation() : CollectSystemInformation(nullptr, {});
    Dialogs::Information(this, u"Información del Sistema"_s, SystemInformationLines(info).join(u'\n'));
}
