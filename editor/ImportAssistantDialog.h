#pragma once

#include <QDialog>

class QButtonGroup;

// frmImport: the import assistant. Only its first step exists: how the user's
// folders of product data and photos are organised.
class ImportAssistantDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ImportAssistantDialog(QWidget *parent = nullptr);

    // 1, 2 or 3 classification levels.
    int directoryLevels() const;

    // "Salir" and Esc: leave only after confirming.
    void reject() override;

private:
    QButtonGroup *m_levels = nullptr;
};
