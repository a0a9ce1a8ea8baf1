/*
 * Drives the internal information dialog through its widgets, looked up by object name, and checks
 * what it leaves in the product it was given. The first two tests run in memory: definitions() and
 * productWithValues() build matching data, and box n edits the value in slot 8 + n. The last test
 * takes the same dialog through a catalog and a ProgramStore, where an edit first reaches the
 * loaded product and is written to the database by SaveProductIfChanged(). The helpers that read
 * the screen or the database return a marker text on failure, so a failed lookup shows up in the
 * comparison.
 */
#include "catalog/ProductStoreFixture.h"
#include "support/ModalWindows.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/CatalogQueries.h"
#include "editor/InternalInfoDialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kProduct = 10001;
// The stamp the product is added with. The save test compares the stored column with this same
// text at the end, so it has to be in the form the column gives back.
const QString kOldStamp = u"2020-01-01T00:00:00"_s;

// Reads the column with a query of its own instead of asking the store, so it shows what was
// really written. A failed query gives "<failed>", which no test expects, instead of an empty
// result being dereferenced.
QVariant storedValue(TestCatalog &fixture, int fieldDefId)
{
    const CatalogQueries queries(fixture.catalog());
    const auto value =
        queries.scalar(u"SELECT \"FieldValue\" FROM \"ProductFields\" WHERE \"ProductId\" = ? AND \"FieldDefId\" = ?"_s,
                       {kProduct, fieldDefId}, u"test"_s);
    return value ? *value : QVariant(u"<failed>"_s);
}

// Works like storedValue(), but returns text so that the result compares directly with kOldStamp.
QString storedLastUpdate(TestCatalog &fixture)
{
    const CatalogQueries queries(fixture.catalog());
    const auto value =
        queries.scalar(u"SELECT \"LastUpdate\" FROM \"Products\" WHERE \"ProductId\" = ?"_s, {kProduct}, u"test"_s);
    return value ? value->toString() : u"<failed>"_s;
}

// Eight public text fields, then `internal` internal ones.
FieldDefinitions definitions(int internal)
{
    // The ids run without gaps and equal the position in the list: 0 to 7 are public and the
    // internal ones start at 8. With internal = 5 the last id is 12.
    QList<FieldDefinition> list;
    for (int id = 0; id < 8; ++id)
        list << FieldDefinition{id, u"T"_s, u"ESCampo "_s + QString::number(id), {}, {}, {}};
    for (int k = 0; k < internal; ++k)
        list << FieldDefinition{8 + k, u"I"_s, u"Interno "_s + QString::number(k), u"Ayuda "_s + QString::number(k),
                                {},    {}};
    return FieldDefinitions(list);
}

// Pass 8 plus the number given to definitions(), because a value's slot is its field id: 5
// internal fields need 13 slots, 13 need 21.
LoadedProduct productWithValues(int slots)
{
    LoadedProduct product;
    product.edited.ProductRef = u"REF-7"_s;
    // The two texts differ on purpose of the title check: layout() expects "Piso luminoso", the
    // second one, in the window title.
    product.texts.entries << EditedText{0, u"Piso"_s, u"Piso luminoso"_s};
    for (int slot = 0; slot < slots; ++slot) {
        const QString text = u"valor "_s + QString::number(slot);
        // The same text goes in twice, so an entry nobody edits reports changed() as false. The
        // last loop of leaving() depends on that.
        product.fieldValues << EditedText{slot, text, text};
    }
    return product;
}

// A box is either a one-line or a multi-line edit, so both casts are tried. qobject_cast of a null
// pointer gives null, so a box that does not exist falls through to "<missing>".
QString boxText(QDialog &dialog, int box)
{
    QWidget *edit = dialog.findChild<QWidget *>(u"txtFields_"_s + QString::number(box));
    if (auto *line = qobject_cast<QLineEdit *>(edit))
        return line->text();
    if (auto *multiLine = qobject_cast<QPlainTextEdit *>(edit))
        return multiLine->toPlainText();
    return u"<missing>"_s;
}

QString labelText(QDialog &dialog, int box)
{
    auto *label = dialog.findChild<QLabel *>(u"lblFields_"_s + QString::number(box));
    return label ? label->text() : u"<missing>"_s;
}

} // namespace

// Qt Test runs the private slots as tests. Where a slot has a partner with the suffix _data, it
// runs once for each row the partner adds.
class InternalInfoTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Five internal definitions label boxes 0 to 4; 5 to 12 keep "Desc. Campo:" and take nothing.
    void layout()
    {
        // Five internal fields and 13 values belong together: 8 public slots, then slots 8 to 12
        // for boxes 0 to 4.
        const FieldDefinitions fields = definitions(5);
        LoadedProduct product = productWithValues(13);
        InternalInfoDialog dialog(product, fields);

        QCOMPARE(dialog.objectName(), u"frmInternal"_s);
        QCOMPARE(dialog.windowTitle(), u"Información Interna (Ref. REF-7 - Piso luminoso)"_s);
        const QList<std::pair<const char *, QString>> groups{
            {"fraOwnerData", u" Propietario "_s}, {"fraCustData", u" Cliente "_s}, {"fraEstateData", u" Inmueble "_s}};
        for (const auto &[name, caption] : groups) {
            auto *frame = dialog.findChild<QGroupBox *>(QString::fromLatin1(name));
            QVERIFY2(frame, name);
            QCOMPARE(frame->title(), caption);
        }
        for (int box = 0; box < InternalInfoDialog::kBoxCount; ++box) {
            // These three are the multi-line boxes, the last one of each group. leaving() uses
            // boxes 3 and 12 for its multi-line rows.
            const bool multiLine = box == 3 || box == 7 || box == 12;
            QWidget *edit = dialog.findChild<QWidget *>(u"txtFields_"_s + QString::number(box));
            // QVERIFY returns from the test when the box is missing, so the lines below can use
            // the pointer.
            QVERIFY(edit);
            QCOMPARE(qobject_cast<QPlainTextEdit *>(edit) != nullptr, multiLine);
            // Box 3 is in the owner's group, box 4 in the customer's, box 8 in the property's.
            const char *group = box < 4 ? "fraOwnerData" : box < 8 ? "fraCustData" : "fraEstateData";
            QCOMPARE(edit->parentWidget()->objectName(), QString::fromLatin1(group));
            if (box < 5) {
                QCOMPARE(labelText(dialog, box), u"Interno "_s + QString::number(box) + u':');
                QCOMPARE(edit->toolTip(), u"Ayuda "_s + QString::number(box));
                // The public values must be skipped: box 2 shows "valor 10", from slot 8 + 2, and
                // not "valor 2".
                QCOMPARE(boxText(dialog, box), u"valor "_s + QString::number(8 + box));
                QVERIFY(edit->isEnabled());
            } else {
                QCOMPARE(labelText(dialog, box), u"Desc. Campo:"_s);
                QCOMPARE(boxText(dialog, box), QString());
                QVERIFY(!edit->isEnabled());
            }
        }
        QVERIFY(dialog.findChild<QPushButton *>(u"cmdClose"_s)->isDefault());
        QCOMPARE(dialog.findChild<QPushButton *>(u"cmdClose"_s)->text(), u"Guardar y salir"_s);
        QCOMPARE(dialog.findChild<QPushButton *>(u"cmdUndo"_s)->text(), u"Salir sin guardar"_s);
    }

    // Keys and buttons: Enter in a one-line box and "Guardar y salir" keep the edit;
    // Esc and "Salir sin guardar" leave the values as they were; Enter in a multi-line
    // box is a line break.
    void leaving_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("kept");
        QTest::newRow("Enter in a one-line box") << 1 << u"enter"_s << true;
        QTest::newRow("Guardar y salir") << 3 << u"cmdClose"_s << true;
        QTest::newRow("Esc") << 1 << u"escape"_s << false;
        QTest::newRow("Salir sin guardar") << 12 << u"cmdUndo"_s << false;
    }
    void leaving()
    {
        QFETCH(int, box);
        QFETCH(QString, how);
        QFETCH(bool, kept);
        // Thirteen internal fields give all the boxes a definition. With fewer, box 12 of the last
        // row would be disabled and would take no typing.
        const FieldDefinitions fields = definitions(13);
        LoadedProduct product = productWithValues(21);
        InternalInfoDialog dialog(product, fields);
        // Set after the last step of the lambda, so the check after exec() proves that these steps
        // ran to their end.
        bool driven = false;
        // The steps are handed over before exec(), because exec() does not return until the dialog
        // is closed.
        WhenModalAppears<InternalInfoDialog>([&](InternalInfoDialog *shown) {
            QWidget *edit = shown->findChild<QWidget *>(u"txtFields_"_s + QString::number(box));
            edit->setFocus();
            // The new text must land after the old one. In a multi-line box the End key goes to
            // the end of the current line, so the cursor is moved to the end of the whole text
            // instead.
            if (auto *multiLine = qobject_cast<QPlainTextEdit *>(edit))
                multiLine->moveCursor(QTextCursor::End);
            else
                QTest::keyClick(edit, Qt::Key_End);
            QTest::keyClicks(edit, u" nuevo"_s);
            if (qobject_cast<QPlainTextEdit *>(edit)) {
                // Return must stay inside a multi-line box and not press the default button, which
                // would close the dialog before "linea" is typed.
                QTest::keyClick(edit, Qt::Key_Return);
                QVERIFY(shown->isVisible());
                QTest::keyClicks(edit, u"linea"_s);
            }
            // For the two button rows, "how" is the object name of the button to click.
            if (how == u"enter")
                QTest::keyClick(edit, Qt::Key_Return);
            else if (how == u"escape")
                QTest::keyClick(edit, Qt::Key_Escape);
            else
                QTest::mouseClick(shown->findChild<QPushButton *>(how), Qt::LeftButton);
            driven = true;
        });
        const int outcome = dialog.exec();
        QVERIFY(driven);
        QCOMPARE(outcome, int(kept ? QDialog::Accepted : QDialog::Rejected));
        // Box 3 edits slot 11: "valor 11" becomes "valor 11 nuevo", a line break and "linea". Box
        // 12 is left without saving, so slot 20 must still hold "valor 20".
        const QString original = u"valor "_s + QString::number(8 + box);
        QString expected = original;
        if (kept)
            expected = box == 3 || box == 12 ? original + u" nuevo\nlinea"_s : original + u" nuevo"_s;
        QCOMPARE(product.fieldValues.at(8 + box).value, expected);
        // The other slots, public ones included, are untouched.
        for (const EditedText &value : std::as_const(product.fieldValues))
            if (value.fieldDefId != 8 + box)
                QVERIFY(!value.changed());
    }

    // On a real catalog: the edit is stored at the next save point without moving
    // LastUpdate; leaving without saving stores nothing.
    void savedWithoutMovingLastUpdate_data() { TestCatalog::addEngineRows(); }
    void savedWithoutMovingLastUpdate()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY2(fixture.addProduct(kProduct, u"INT-1"_s, u"Centro"_s, 100000.0, 0, kOldStamp),
                 qPrintable(fixture.lastError()));
        ProgramStore store(fixture.catalog());
        // The test needs at least one internal field: slots.first() below may not be called on an
        // empty list.
        QVERIFY(store.fields().hasInternalFields());
        // Its public rows, as every product has them; the internal ones come with the first load.
        for (int id = 0; id < store.fields().PublicFieldCount(); ++id)
            QVERIFY2(fixture.addFieldValue(kProduct, id, u"p"_s), qPrintable(fixture.lastError()));
        QVERIFY(store->LoadProduct(kProduct).shown());
        LoadedProduct *product = store->product();
        // The values are indexed by field id from 0 up to the highest one, hence the + 1.
        QCOMPARE(product->fieldValues.size(), store.fields().HighestFieldDefId() + 1);
        // Maps a box number to a field id. The first internal id follows directly on the public
        // ones, so with 8 public fields box 0 would edit field 8.
        const QList<int> slots = InternalInfoDialog::internalSlots(store.fields());
        QCOMPARE(slots.first(), store.fields().PublicFieldCount());

        {
            InternalInfoDialog dialog(*product, store.fields());
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QCOMPARE(labelText(dialog, 0), store.fields().caption(slots.first()) + u':');
            QTest::keyClicks(dialog.findChild<QLineEdit *>(u"txtFields_0"_s), u"Juan O'Neill"_s);
            QTest::mouseClick(dialog.findChild<QPushButton *>(u"cmdUndo"_s), Qt::LeftButton);
        }
        // Unchanged shows that the text typed before "Salir sin guardar" did not stay in the
        // loaded product.
        QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::Unchanged);

        {
            // Opens on the same product in memory. Typing adds to what a box holds, so a name left
            // over from the first dialog would end up stored twice in a row.
            InternalInfoDialog dialog(*product, store.fields());
            dialog.show();
            QTest::keyClicks(dialog.findChild<QLineEdit *>(u"txtFields_0"_s), u"Juan O'Neill"_s);
            auto *notes = dialog.findChild<QPlainTextEdit *>(u"txtFields_12"_s);
            QTest::keyClicks(notes, u"Llaves en porteria"_s);
            QTest::mouseClick(dialog.findChild<QPushButton *>(u"cmdClose"_s), Qt::LeftButton);
        }
        // Moves the store's clock on before saving, so that a save which stamped the product would
        // write a different LastUpdate.
        store.now = ProgramStore::morning().addDays(3);
        QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        // The apostrophe also checks that the text passes through the SQL unharmed.
        QCOMPARE(storedValue(fixture, slots.at(0)).toString(), u"Juan O'Neill"_s);
        QCOMPARE(storedValue(fixture, slots.at(12)).toString(), u"Llaves en porteria"_s);
        QCOMPARE(storedLastUpdate(fixture), kOldStamp);

        // Shown again, the stored values are in their boxes.
        QVERIFY(store->LoadProduct(kProduct).shown());
        // Asks the store for the product again after the reload instead of using the earlier
        // pointer.
        InternalInfoDialog again(*store->product(), store.fields());
        QCOMPARE(boxText(again, 0), u"Juan O'Neill"_s);
        QCOMPARE(boxText(again, 12), u"Llaves en porteria"_s);
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output is included below, after the class
// definition it refers to.
QV_TEST_MAIN(InternalInfoTest)
#include "tst_internalinfo.moc"
