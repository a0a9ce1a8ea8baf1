#pragma once

#include <QDialog>
#include <QStringList>

// The About window: program title, version, what the program is for, and a way
// to the desktop's system information tool.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(const QString &productName, QWidget *parent = nullptr);

    // " Versión: " + major.minor.revision
    static QString VersionText();
    // The first sentence of the program description.
    static QString DescriptionText();
    static QString SystemInfoUnavailableText();

    // The system information programs looked for, first found wins.
    void setSystemInfoPrograms(const QStringList &programs) { m_systemInfoPrograms = programs; }
    // Starts the first of them found; false (after saying so) when there is none.
    bool startSystemInfo();

private:
    QStringList m_systemInfoPrograms;
};
