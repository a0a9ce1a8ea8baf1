#pragma once

#include "catalog/CsvImport.h"

#include <QDialog>

#include <optional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;

// frmImport: the import assistant. Its steps: how the photo folders are
// organised, the file and the photo folder, a preview of the file, the column
// of each value, the check of every row, and the import with its summary. The
// import itself is CsvImport's; without one (no catalog open) only the first
// step is shown.
class ImportAssistantDialog : public QDialog
{
    Q_OBJECT
public:
    enum Step { LevelsStep, FileStep, PreviewStep, ColumnsStep, CheckStep, SummaryStep };
    static constexpr int kStepCount = 6;
    static constexpr int kPreviewRows = 10;

    explicit ImportAssistantDialog(QWidget *parent = nullptr);
    ImportAssistantDialog(CsvImport *import, QString editingLang, QWidget *parent = nullptr);

    // 1, 2 or 3 classification levels.
    int directoryLevels() const;
    int step() const;
    // Whether an import was committed: the list must be read again.
    bool imported() const { return m_summary && m_summary->imported(); }
    const std::optional<ImportSummary> &summary() const { return m_summary; }

    // The column map file, as the buttons of the columns step load and save it.
    bool loadMapFile(const QString &path);
    bool saveMapFile(const QString &path);

    // "Salir" and Esc: leave only after confirming, unless an import was made.
    void reject() override;

private:
    void goNext();
    void goPrevious();
    void showStep(int step);
    bool readFile();
    void fillPreview();
    void fillColumns();
    ImportMap currentMap() const;
    void runCheck();
    void runImport();
    ImportOptions options() const;

    CsvImport *m_import = nullptr;
    QString m_editingLang;
    QButtonGroup *m_levels = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_step = nullptr;
    QLabel *m_stepTitle = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    QLineEdit *m_filePath = nullptr;
    QLineEdit *m_photoFolder = nullptr;
    QLabel *m_fileInfo = nullptr;
    QTableWidget *m_preview = nullptr;
    QWidget *m_columns = nullptr;
    QVBoxLayout *m_columnsLayout = nullptr;
    QList<QComboBox *> m_columnChoices;
    QLabel *m_checkInfo = nullptr;
    QTableWidget *m_invalid = nullptr;
    QLabel *m_summaryInfo = nullptr;
    QTableWidget *m_skipped = nullptr;

    std::optional<CsvFile> m_file;
    std::optional<ImportCheck> m_check;
    std::optional<ImportSummary> m_summary;
};
