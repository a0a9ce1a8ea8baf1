/*
 * Walks the import assistant from its first step to its summary, against a new SQLite catalog and
 * CSV files written to temporary folders. Each test builds its own catalog and program, goes to
 * the check step through one shared helper, and then presses the next button once more to run the
 * import. One test lets the import finish, the other cancels it from a timer while it runs. The
 * outcome is checked twice, in what the dialog shows and by SQL on the catalog itself.
 */
#include "catalog/ProductStoreFixture.h"
#include "support/TestCatalog.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "catalog/CsvImport.h"
#include "catalog/TextRecords.h"
#include "core/Cp1252.h"
#include "core/Vocabulary.h"
#include "editor/ImportAssistantDialog.h"
#include "platform/DialogsUi.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Into a folder made for it.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    // mkpath() also succeeds when the folder is already there, so files placed directly in a
    // temporary folder work too. If it fails, nothing is written.
    return QDir().mkpath(QFileInfo(path).absolutePath()) && TestSupport::WriteFile(path, bytes);
}

// A real picture encoded in memory, so the import gets a file that can be decoded. The format is
// named because a buffer has no file extension to tell it.
QByteArray jpegBytes()
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// First column of the first row as a number, which also serves to read a single field. A failed
// query or an empty result gives -1, so it can't pass for a count of 0.
int count(TestCatalog &fixture, const QString &sql)
{
    QSqlQuery query(fixture.catalog().database());
    return query.exec(sql) && query.next() ? query.value(0).toInt() : -1;
}

void clickNext(ImportAssistantDialog &assistant)
{
    QTest::mouseClick(assistant.findChild<QPushButton *>(u"cmdNext"_s), Qt::LeftButton);
}

} // namespace

class ImportAssistantTest : public QObject
{
    Q_OBJECT

    struct Program
    {
        // Members are initialised in the order they are declared, and the import is built from the
        // store, the languages and the messages. It has to stay the last of them.
        explicit Program(TestCatalog &fixture, const QString &dataFolder)
            : store(fixture.catalog(), dataFolder), languages(*LanguageTable::LoadLanguages(fixture.catalog())),
              messages(BuildMessageTable(SectorVocabulary())),
              import(fixture.catalog(), store.fields(), languages, messages, dataFolder, SystemClock, store.lock())
        {
        }
        ProgramStore store;
        LanguageTable languages;
        MessageTable messages;
        CsvImport import;
    };

    // Steps 1 to 5 with the file, the photo folder and the columns as guessed.
    void walkToCheck(ImportAssistantDialog &assistant, const QString &csv, const QString &photos)
    {
        // The cast gives QCOMPARE two plain ints to compare.
        QCOMPARE(assistant.step(), int(ImportAssistantDialog::LevelsStep));
        QCOMPARE(assistant.findChild<QLabel *>(u"lblStep"_s)->text(), u"Paso 1 de 6"_s);
        QVERIFY(!assistant.findChild<QPushButton *>(u"cmdPrevious"_s)->isEnabled());
        clickNext(assistant);
        QCOMPARE(assistant.step(), int(ImportAssistantDialog::FileStep));

        // Without a file the step says so and stays.
        Dialogs::ScriptedAnswers script;
        // The answer is queued before the click, because the message comes up during it. The
        // single recorded message then shows that the missing file was reported once.
        script.setNextAnswers({Dialogs::Reply::Ok});
        clickNext(assistant);
        QCOMPARE(assistant.step(), int(ImportAssistantDialog::FileStep));
        QCOMPARE(script.messages().size(), 1);

        assistant.findChild<QLineEdit *>(u"txtImportFile"_s)->setText(csv);
        // The cancel test passes an empty path here, which leaves the import without a photo
        // folder.
        assistant.findChild<QLineEdit *>(u"txtPhotoFolder"_s)->setText(photos);
        clickNext(assistant);
        QCOMPARE(assistant.step(), int(ImportAssistantDialog::PreviewStep));
        clickNext(assistant);
        QCOMPARE(assistant.step(), int(ImportAssistantDialog::ColumnsStep));
        clickNext(assistant);
        QCOMPARE(assistant.step(), int(ImportAssistantDialog::CheckStep));
    }

private Q_SLOTS:
    // From the file to the summary, as a user goes through it.
    void importsThroughEverySteps()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QTemporaryDir data;
        Program program(fixture, data.path());
        QVERIFY(program.store->CreateProduct().outcome == ProductLoadOutcome::Loaded);
        // In capitals on purpose: the last CSV row says "vieja", and the import must take both for
        // the same product.
        program.store->product()->edited.ProductRef = u"VIEJA"_s;
        QCOMPARE(program.store->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        program.store->UnloadProduct();

        const QString csv = data.filePath(u"fichas.csv"_s);
        QVERIFY(writeFile(csv, EncodeCp1252(u"Referencia,Zona,Precio,Estado,Tipo\r\n"
                                            u"N1,Málaga,\"250.000\",Publicado,Pisos\r\n"
                                            u"N2,Cádiz,1000,En Portada,Casas\r\n"
                                            u"N3,Ronda,mucho,Publicado,Pisos\r\n"
                                            u"vieja,Nerja,5,Archivado,Garajes\r\n"_s)));
        QTemporaryDir photos;
        // The subfolder carries the reference N1, which ties the picture to that product.
        QVERIFY(writeFile(photos.filePath(u"N1/fachada.jpg"_s), jpegBytes()));

        ImportAssistantDialog assistant(&program.import, u"ES"_s);
        assistant.show();
        walkToCheck(assistant, csv, photos.path());

        // The preview shows the file as read.
        QVERIFY2(assistant.findChild<QLabel *>(u"lblFileInfo"_s)->text().contains(u"Windows-1252"_s),
                 qPrintable(assistant.findChild<QLabel *>(u"lblFileInfo"_s)->text()));
        QVERIFY(assistant.findChild<QLabel *>(u"lblFileInfo"_s)->text().contains(u"coma (,)"_s));
        auto *preview = assistant.findChild<QTableWidget *>(u"lstPreview"_s);
        // Four data rows; the header is not counted among them.
        QCOMPARE(preview->rowCount(), 4);
        QCOMPARE(preview->item(1, 1)->text(), u"Cádiz"_s);
        // Columns as guessed from their names, and the map saved as a file.
        QCOMPARE(assistant.findChild<QComboBox *>(u"cboColumn_2"_s)->currentData().toString(), u"price"_s);
        // The combo names count columns from 0: cboColumn_2 is "Precio", the third, and
        // cboColumn_4 is "Tipo", the fifth.
        QCOMPARE(assistant.findChild<QComboBox *>(u"cboColumn_4"_s)->currentText(), u"Tipo"_s);
        const QString mapPath = data.filePath(u"columnas.map"_s);
        QVERIFY(assistant.saveMapFile(mapPath));
        QFile map(mapPath);
        QVERIFY(map.open(QIODevice::ReadOnly));
        QVERIFY(map.readAll().contains("field:1=Tipo"));

        // The check lists the invalid row by its line; nothing is written yet.
        auto *invalid = assistant.findChild<QTableWidget *>(u"lstInvalidRows"_s);
        QCOMPARE(invalid->rowCount(), 1);
        // The line in the file with the header counted, not the position among the data rows,
        // which would be 3.
        QCOMPARE(invalid->item(0, 0)->text(), u"4"_s);
        QVERIFY(invalid->item(0, 2)->text().contains(u"«mucho»"_s));
        // The same button that led through the steps now starts the import.
        QCOMPARE(assistant.findChild<QPushButton *>(u"cmdNext"_s)->text(), u"Importar"_s);
        // The one product is "VIEJA", saved before the import.
        QCOMPARE(count(fixture, u"SELECT count(*) FROM \"Products\""_s), 1);

        // The import runs inside this click, so the summary can be checked right after it without
        // waiting.
        clickNext(assistant);
        QCOMPARE(assistant.step(), int(ImportAssistantDialog::SummaryStep));
        const QString summary = assistant.findChild<QLabel *>(u"lblSummary"_s)->text();
        // N1 and N2 are added, "vieja" updates the saved product, N3 is left out for its price,
        // and the picture is N1's. Together they account for the four data rows.
        QVERIFY2(summary.contains(u"Añadidas: 2. Actualizadas: 1. Sin cambios: 0. Omitidas: 1. Fotografías: 1."_s),
                 qPrintable(summary));
        QVERIFY(assistant.imported());
        QCOMPARE(assistant.findChild<QTableWidget *>(u"lstSkippedRows"_s)->rowCount(), 1);
        // One product from before plus two added. A fourth would mean that "vieja" had been stored
        // as a new product.
        QCOMPARE(count(fixture, u"SELECT count(*) FROM \"Products\""_s), 3);
        // Reads the field itself, not a count; -1 would mean that no product is found under
        // "VIEJA".
        QCOMPARE(count(fixture, u"SELECT \"IsNew\" FROM \"Products\" WHERE \"ProductRef\" = 'VIEJA'"_s), 2);
        QCOMPARE(count(fixture, u"SELECT count(*) FROM \"Pictures\""_s), 1);

        // After an import "Salir" asks nothing.
        Dialogs::ScriptedAnswers script;
        QTest::mouseClick(assistant.findChild<QPushButton *>(u"cmdExit"_s), Qt::LeftButton);
        QVERIFY(!assistant.isVisible());
        QCOMPARE(script.messages().size(), 0);
    }

    // "Cancelar" of the progress window: nothing is imported, and the summary says so.
    void cancelImportsNothing()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QTemporaryDir data;
        Program program(fixture, data.path());
        // Fifty rows, from C0 at 1000 to C49 at 1049, split by semicolons where the other test
        // uses commas.
        QString rows = u"Referencia;Precio\n"_s;
        for (int index = 0; index < 50; ++index)
            rows += u"C%1;%2\n"_s.arg(index).arg(1000 + index);
        const QString csv = data.filePath(u"fichas.csv"_s);
        QVERIFY(writeFile(csv, rows.toUtf8()));

        ImportAssistantDialog assistant(&program.import, u"ES"_s);
        assistant.show();
        walkToCheck(assistant, csv, {});
        // Runs at the import's first look at the window's events, as a click would.
        bool cancelled = false;
        // Set after the walk and before the click, which doesn't return until the import is over.
        // It fires once: if events were handled before the progress window existed, it would find
        // nothing and cancelled would stay false.
        QTimer::singleShot(0, &assistant, [&] {
            if (auto *progress = assistant.findChild<QProgressDialog *>(u"dlgImportProgress"_s)) {
                QCOMPARE(progress->labelText(), u"Importando..."_s);
                progress->cancel();
                cancelled = true;
            }
        });
        clickNext(assistant);
        QVERIFY(cancelled);
        // A cancelled import still moves on to the summary instead of staying at the check.
        QCOMPARE(assistant.step(), int(ImportAssistantDialog::SummaryStep));
        QCOMPARE(assistant.findChild<QLabel *>(u"lblSummary"_s)->text(),
                 u"Importación cancelada: no se ha importado nada."_s);
        QVERIFY(!assistant.imported());
        // The catalog started empty, so 0 shows that no row was kept from the part already done.
        QCOMPARE(count(fixture, u"SELECT count(*) FROM \"Products\""_s), 0);
    }
};

QV_TEST_MAIN(ImportAssistantTest)
#include "tst_importassistant.moc"
