/*
 * Checks a product editing form from the outside: tests type, click and move the focus in its
 * named child widgets, then compare widget texts, catalog rows, emitted signals and recorded
 * dialog messages. The helper Form loads the field definitions, then builds the lock, the store
 * and the widget on one TestCatalog. Rows and field definitions a test needs must be in the
 * catalog before Form is built or the product is loaded. Edits reach the catalog through a save
 * point, so tests call SaveProductIfChanged before reading rows back with queryValue.
 */
#include "catalog/EditLock.h"
#include "catalog/FieldDefinitions.h"
#include "catalog/ProductStore.h"
#include "core/Settings.h"
#include "core/Vocabulary.h"
#include "editor/DetailFormWidget.h"
#include "editor/FieldSlots.h"
#include "editor/ZoneEntryWidget.h"
#include "platform/DialogsUi.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Fixed locale for the form and for the expected dates, so 1234.5 reads "1.234,50" on a machine
// with any regional settings.
const QLocale Spanish(QLocale::Spanish, QLocale::Spain);
// 10001 is also the id that newProduct expects for the first product of an empty catalog, so
// changing kFirst changes that test too.
constexpr qint64 kFirst = 10001;
constexpr qint64 kSecond = 10002;
constexpr qint64 kThird = 10003;

// Builds the object name of a slot's control: "txtFields" and 3 give "txtFields_3". Slots count
// from 0.
QString slotName(const char *prefix, int slot)
{
    return QString::fromLatin1(prefix) + u'_' + QString::number(slot);
}

// Runs the statement on the fixture's own connection and returns the first column of the first
// row. The values fill the question marks in order, so their order must follow the statement.
QVariant queryValue(TestCatalog &fixture, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(fixture.catalog().database());
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    // A failing statement and an empty result both give an invalid QVariant, which converts to an
    // empty string or to 0. A check against an empty string or 0 therefore also passes when the
    // row is absent.
    if (!query.exec() || !query.next())
        return QVariant();
    return query.value(0);
}

// Reads the stored text of one field, past the form and its store. A field with no row reads as an
// empty string, like one stored empty.
QString fieldValue(TestCatalog &fixture, qint64 productId, int fieldDefId)
{
    return queryValue(fixture,
                      uR"(SELECT "FieldValue" FROM "ProductFields" WHERE "ProductId" = ? AND "FieldDefId" = ?)"_s,
                      {productId, fieldDefId})
        .toString();
}

// Reads the stored status; 0 is a real status and also what a missing product gives. The tests use
// 1 for the front page.
int statusOf(TestCatalog &fixture, qint64 productId)
{
    return queryValue(fixture, uR"(SELECT "IsNew" FROM "Products" WHERE "ProductId" = ?)"_s, {productId}).toInt();
}

// The detail form of one running program on a test catalog, in a window of its own.
class Form
{
public:
    // The definitions are read from the catalog here, once, so a test that changes ProductFieldDef
    // has to do it before building a Form.
    explicit Form(TestCatalog &fixture, int featuredLimit = 6)
        : m_fields(loadDefinitions(fixture.catalog())), m_lock(fixture.catalog()),
          m_store(
              fixture.catalog(), m_fields, fixture.folder(), u"ES"_s, [] { return now(); }, m_lock)
    {
        // The settings are filled before the widget is built from them. The limit is the number of
        // products allowed on the front page; featuredLimitQuestion passes 2 to reach it with few
        // rows.
        settings.TemplMaxEmph = qint16(featuredLimit);
        settings.DefaultLang = u"ES"_s;
        settings.UICurrentLang = u"ES"_s;
        // The window becomes the parent and deletes the form, which is why the form is held as a
        // plain pointer.
        form = new DetailFormWidget(fixture.catalog(), m_fields, m_store, vocabulary, settings, Spanish, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(form);
        window.resize(900, 700);
        window.show();
        // Activation is asked for here but arrives later through the event loop, so tests that
        // check the focus also wait with qWaitForWindowActive.
        window.activateWindow();
        // With no rows in the list the form echoes no edits, so the usual state of a test is a
        // filled list. newProduct and echoWhileTyping switch it off themselves.
        form->setListHasRows(true);
    }

    // The store gets this as its clock, so each run sees the same moment.
    static QDateTime now() { return QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30)); }

    // Searches the whole widget tree below the form by type and object name. A widget of the right
    // name but another type is not found either, and the result is then null.
    template <typename T = QWidget> T *find(const QString &name) const
    {
        T *widget = form->findChild<T *>(name);
        // The warning puts the missing name in the test log, which the null result alone would not
        // tell.
        if (!widget)
            qWarning("No %s in the form", qPrintable(name));
        return widget;
    }
    QLineEdit *line(const QString &name) const { return find<QLineEdit>(name); }
    // The focus widget of the whole application, null while none has the focus. That is why the
    // focus tests first wait for the window to become active.
    QWidget *focused() const { return QApplication::focusWidget(); }
    ProductStore &store() { return m_store; }
    const FieldDefinitions &fields() const { return m_fields; }

    // Public so that a test can change a setting while the form is running, as echoWhileTyping
    // does with the default language.
    Settings settings;
    Vocabulary vocabulary;
    QWidget window;
    DetailFormWidget *form = nullptr;

private:
    // Static because it runs in the initializer list, before the members exist. If loading fails
    // it returns empty definitions, so the failure shows up in the checks on the slots.
    static FieldDefinitions loadDefinitions(const Catalog &catalog)
    {
        const auto definitions = FieldDefinitions::LoadFieldDefinitions(catalog);
        return definitions.ok() ? *definitions : FieldDefinitions();
    }

    // The declaration order is the construction order: the store is built from the definitions and
    // the lock, so it has to stay last of the three.
    FieldDefinitions m_fields;
    EditLock m_lock;
    ProductStore m_store;
};

} // namespace

// Qt Test runs each private slot as a test, and once per row where a slot of the same name ending
// in _data supplies rows. The tests share no state: each one that needs a catalog creates its own,
// so they can run alone or in any order.
class DetailFormTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The starter catalog: eight public fields in their kinds, and internal ones.
    void starterSlots()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        Form view(fixture);

        const QStringList captions{
            u"Superficie (m²):"_s, u"Tipo:"_s,   u"Hab. individuales:"_s,  u"Hab. dobles:"_s, u"Baños:"_s,
            u"Aseos:"_s,           u"Garaje:"_s, u"Año de construcción:"_s};
        // In the starter catalog slot 1 is the option field and slot 6 the yes/no field; the other
        // six are text. Each slot shows one of its three input controls, and the frame for unused
        // slots stays hidden.
        for (int i = 0; i < 8; ++i) {
            auto *label = view.find<QLabel>(slotName("lblFields", i));
            QCOMPARE(label->text(), captions.at(i));
            QVERIFY(label->isEnabled());
            const bool option = i == 1;
            const bool yesNo = i == 6;
            // isVisibleTo asks whether the control would show if the form did, so the result
            // doesn't depend on the window being on screen yet.
            QCOMPARE(view.find(slotName("cboFields", i))->isVisibleTo(view.form), option);
            QCOMPARE(view.find(slotName("chkFields", i))->isVisibleTo(view.form), yesNo);
            QCOMPARE(view.find(slotName("txtFields", i))->isVisibleTo(view.form), !option && !yesNo);
            QCOMPARE(view.find(slotName("shpFields", i))->isVisibleTo(view.form), false);
        }
        // A yes/no slot keeps its text box, hidden behind the check box. Its tag joins the field
        // type and the default value with a bar: type B with default 0 gives "B|0".
        QCOMPARE(view.find<QLineEdit>(u"txtFields_6"_s)->property("tag").toString(), u"B|0"_s);
        QCOMPARE(view.find(u"txtFields_2"_s)->toolTip(), u"Número de habitaciones individuales"_s);
        auto *type = view.find<QComboBox>(u"cboFields_1"_s);
        // Entries count from 0 and the entry number is the value stored for the field, so the
        // order of the choices matters as much as their texts.
        QCOMPARE(type->count(), 8);
        QCOMPARE(type->itemText(0), u"Obra Nueva"_s);
        QCOMPARE(type->itemText(7), u"Garajes"_s);
        // The button for internal data is offered here because the starter catalog has internal
        // fields; sixFieldCatalog checks the opposite case.
        QVERIFY(view.find(u"cmdInternalData"_s)->isVisibleTo(view.form));
        // The vocabulary reached the texts of the form.
        QCOMPARE(view.find<QLabel>(u"lblTitle_1"_s)->text(), u"Detalles Inmueble"_s);
        QCOMPARE(view.find<QLabel>(u"lblZone"_s)->text(), u"Zona-Población:"_s);
        QCOMPARE(view.find<QLabel>(u"lblReadOnly"_s)->text(),
                 u"Otro usuario tiene este Inmueble abierto. Accediendo sólo de lectura..."_s);
        QVERIFY(!view.find(u"fraReadOnly"_s)->isVisibleTo(view.form));
    }

    // The slots from definitions in memory: kinds, captions, unused slots, the next
    // slot shown, and whether internal fields are offered.
    void slotsFromDefinitions_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QList<int>>("next"); // after slot -1, 0, ... 7
        QTest::addColumn<bool>("internal");
        // After slot 4, the last one used, the next shown slot is -1, meaning none. That stands at
        // index 5 of the list, since index 0 holds the answer for slot -1.
        QTest::newRow("five public") << QStringList{u"T"_s, u"B"_s, u"O"_s, u"T"_s, u"T"_s}
                                     << QStringList{u"Text"_s, u"YesNo"_s,  u"Option"_s, u"Text"_s,
                                                    u"Text"_s, u"Unused"_s, u"Unused"_s, u"Unused"_s}
                                     << QList<int>{0, 1, 2, 3, 4, -1, -1, -1, -1} << false;
        // The eighth public field has the type X, which is neither B, O nor I, and is expected as
        // a plain text slot. All eight slots are used, so the internal fields that follow take
        // none.
        QTest::newRow("eight public, five internal")
            << QStringList{u"T"_s, u"T"_s, u"T"_s, u"T"_s, u"T"_s, u"T"_s, u"T"_s,
                           u"X"_s, u"I"_s, u"I"_s, u"I"_s, u"I"_s, u"I"_s}
            << QStringList{u"Text"_s, u"Text"_s, u"Text"_s, u"Text"_s, u"Text"_s, u"Text"_s, u"Text"_s, u"Text"_s}
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, -1} << true;
        // Internal fields take no visible slot: the two after the public ones leave slots 2 and 3
        // unused, though they still make the internal data offered.
        QTest::newRow("two public, two internal") << QStringList{u"B"_s, u"T"_s, u"I"_s, u"I"_s}
                                                  << QStringList{u"YesNo"_s,  u"Text"_s,   u"Unused"_s, u"Unused"_s,
                                                                 u"Unused"_s, u"Unused"_s, u"Unused"_s, u"Unused"_s}
                                                  << QList<int>{0, 1, -1, -1, -1, -1, -1, -1, -1} << true;
        // With no definitions at all each slot is unused, and even the search from -1 finds
        // nothing.
        QTest::newRow("none") << QStringList() << QStringList(8, u"Unused"_s)
                              << QList<int>{-1, -1, -1, -1, -1, -1, -1, -1, -1} << false;
    }
    // Works on FieldSlots alone, with neither catalog nor window, so combinations the starter
    // catalog lacks can be tried.
    void slotsFromDefinitions()
    {
        QFETCH(QStringList, types);
        QFETCH(QStringList, inputs);
        QFETCH(QList<int>, next);
        QFETCH(bool, internal);
        QList<FieldDefinition> definitions;
        for (int i = 0; i < types.size(); ++i) {
            FieldDefinition definition;
            definition.FieldDefId = i;
            definition.Type = types.at(i);
            // Captions hold one text per language, parted by # and led by the language code:
            // "ESCampo 3#ENField" is expected to show as "Campo 3:". The internal caption carries
            // no language code.
            definition.Caption =
                types.at(i) == u"I"_s ? u"Interno"_s : u"ESCampo "_s + QString::number(i) + u"#ENField"_s;
            // Choices are parted by a bar, and each choice again holds its languages, so the
            // Spanish options come out as "Uno" and "Dos". Every definition gets them, which shows
            // that slots of another kind ignore them.
            definition.Choices = u"ESUno#ENOne|ESDos#ENTwo"_s;
            definition.DefaultValue = u"1"_s;
            definitions << definition;
        }
        const FieldSlots slots{FieldDefinitions(definitions)};
        // Indexed with the number of the SlotInput value, so the names must stand in the order of
        // that enumeration.
        static const QStringList inputNames{u"Unused"_s, u"Text"_s, u"YesNo"_s, u"Option"_s};
        for (int i = 0; i < FieldSlots::kVisibleSlots; ++i) {
            const FieldSlot &slot = slots.at(i);
            QCOMPARE(inputNames.at(int(slot.input)), inputs.at(i));
            // An unused slot still has a caption, "No usado", while its tag and options are empty.
            QCOMPARE(slot.caption, slot.shown() ? u"Campo "_s + QString::number(i) + u':' : u"No usado"_s);
            // types.at(i) is read only for a shown slot. Rows with fewer than eight types would
            // otherwise read past the end of the list.
            QCOMPARE(slot.tag, slot.shown() ? types.at(i) + u"|1"_s : QString());
            QCOMPARE(slot.options, slot.input == SlotInput::Option ? (QStringList{u"Uno"_s, u"Dos"_s}) : QStringList());
        }
        // Starts at -1, the position before the first slot, hence the offset of one into the
        // expected list.
        for (int i = -1; i < FieldSlots::kVisibleSlots; ++i)
            QCOMPARE(slots.nextShownSlot(i), next.at(i + 1));
        QCOMPARE(slots.offersInternalData(), internal);
    }

    // Six public fields and no internal ones: slots 6 and 7 unused; Enter in slot 5
    // moves to the zone.
    void sixFieldCatalog()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        // The ids count from 0 like the slots, so this removes the fields of slots 6 and 7
        // together with the internal ones that follow. It has to run before Form reads the
        // definitions.
        QVERIFY(fixture.exec(uR"(DELETE FROM "ProductFieldDef" WHERE "FieldDefId" >= 6)"_s));
        QVERIFY(fixture.addProduct(kFirst, u"A1"_s));
        Form view(fixture);
        QVERIFY(QTest::qWaitForWindowActive(&view.window));

        // An unused slot shows a grey frame in place of an input, and its text box is disabled as
        // well as hidden.
        for (int i = 6; i < 8; ++i) {
            auto *label = view.find<QLabel>(slotName("lblFields", i));
            QCOMPARE(label->text(), u"No usado"_s);
            QVERIFY(!label->isEnabled());
            auto *text = view.find(slotName("txtFields", i));
            QVERIFY(!text->isEnabled());
            QVERIFY(!text->isVisibleTo(view.form));
            auto *shape = view.find<QFrame>(slotName("shpFields", i));
            QVERIFY(shape->isVisibleTo(view.form));
            QCOMPARE(shape->palette().color(QPalette::Window), QColor(0xE0, 0xE0, 0xE0));
            QVERIFY(!view.find(slotName("chkFields", i))->isVisibleTo(view.form));
            QVERIFY(!view.find(slotName("cboFields", i))->isVisibleTo(view.form));
        }
        QVERIFY(view.find(u"txtFields_5"_s)->isVisibleTo(view.form));
        QVERIFY(!view.find(u"cmdInternalData"_s)->isVisibleTo(view.form));

        QCOMPARE(view.form->LoadProduct(kFirst), ProductLoadOutcome::Loaded);
        // Slot 5 is the last one in use here. With the starter fields Enter would go on to slot 6,
        // so this checks that the unused slots are skipped.
        view.find(u"txtFields_5"_s)->setFocus();
        QTest::keyClick(view.find(u"txtFields_5"_s), Qt::Key_Return);
        QCOMPARE(view.focused(), view.form->zoneEntry()->field());
    }

    // Enter in each field moves as the form's keyboard flow says.
    void enterMovesOn()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QVERIFY(fixture.addProduct(kFirst, u"A1"_s));
        Form view(fixture);
        QVERIFY(QTest::qWaitForWindowActive(&view.window));
        QCOMPARE(view.form->LoadProduct(kFirst), ProductLoadOutcome::Loaded);
        // In place before the first key is sent, so that a message raised by leaving any of the
        // fields is recorded and found by the check at the end.
        Dialogs::ScriptedAnswers script;

        // Each pair is a start and the field expected after Enter; the pairs are independent, so
        // the way from slot 2 to slot 5 can be left out. Reference and status both lead to the
        // short description, and the last slot to the zone.
        const QList<std::pair<QString, QString>> steps{
            {u"txtProductRef"_s, u"txtMLFields_0"_s}, {u"cboIsNew"_s, u"txtMLFields_0"_s},
            {u"txtMLFields_0"_s, u"txtFields_0"_s},   {u"txtFields_0"_s, u"cboFields_1"_s},
            {u"cboFields_1"_s, u"txtFields_2"_s},     {u"txtFields_5"_s, u"chkFields_6"_s},
            {u"chkFields_6"_s, u"txtFields_7"_s},     {u"txtFields_7"_s, u"txtZone"_s},
            {u"txtZone"_s, u"txtMLFields_1"_s},       {u"txtPriceAmount"_s, u"cmdPictures"_s},
        };
        for (const auto &[from, to] : steps) {
            QWidget *start = view.find(from);
            start->setFocus(Qt::TabFocusReason);
            // Makes sure the start really took the focus; otherwise a wrong target could not be
            // told from a step that never began.
            QCOMPARE(view.focused(), start);
            QTest::keyClick(start, Qt::Key_Return);
            // Handles events until the focus arrives or the time runs out, so a move made through
            // the event loop passes too.
            QTRY_COMPARE(view.focused()->objectName(), to);
        }
        QCOMPARE(script.messages().size(), 0);
    }

    // Loading shows every part of the product; clearing empties the form.
    void loadFillsEveryField()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        // The arguments after the id are reference, zone, price, status and time of the last
        // update. Status 1 is expected to show as "En Portada".
        QVERIFY(fixture.addProduct(kFirst, u"PISO-7"_s, u"Centro"_s, 1234.5, 1, u"2024-02-01T09:30:00"_s));
        QVERIFY(fixture.addText(u"Products"_s, QString::number(kFirst), u"ES"_s, 0, u"Piso luminoso"_s));
        QVERIFY(fixture.addText(u"Products"_s, QString::number(kFirst), u"ES"_s, 1, u"Con terraza"_s));
        // The spaces are deliberate: the form shows "90", which differs from the stored text. The
        // first save point therefore writes, and the second finds nothing changed.
        QVERIFY(fixture.addFieldValue(kFirst, 0, u" 90 "_s));
        QVERIFY(fixture.addFieldValue(kFirst, 1, u"3"_s));
        QVERIFY(fixture.addFieldValue(kFirst, 6, u"1"_s));
        QVERIFY(fixture.addPicture(kFirst, 0, 0));
        QVERIFY(fixture.addPicture(kFirst, 1, 1));
        Form view(fixture);

        QCOMPARE(view.form->LoadProduct(kFirst), ProductLoadOutcome::Loaded);
        QCOMPARE(view.line(u"txtProductId"_s)->text(), u"10001"_s);
        QCOMPARE(view.line(u"txtProductRef"_s)->text(), u"PISO-7"_s);
        QCOMPARE(view.find<QComboBox>(u"cboIsNew"_s)->currentText(), u"En Portada"_s);
        QCOMPARE(view.line(u"txtMLFields_0"_s)->text(), u"Piso luminoso"_s);
        QCOMPARE(view.find<QPlainTextEdit>(u"txtMLFields_1"_s)->toPlainText(), u"Con terraza"_s);
        QCOMPARE(view.line(u"txtZone"_s)->text(), u"Centro"_s);
        // The loaded price is shown grouped and with two decimals. The editing form without
        // grouping appears when the field takes the focus, as priceLeaveFormatsAndEchoes checks.
        QCOMPARE(view.line(u"txtPriceAmount"_s)->text(), u"1.234,50"_s);
        QCOMPARE(view.line(u"txtPriceCurrency"_s)->text(), u"EUR"_s);
        // 1234.5 euros at 166.386 pesetas each are 205,403.517, rounded to a whole 205.404 with
        // the Spanish grouping point.
        QCOMPARE(view.line(u"txtPrizeAmountPTA"_s)->text(), u"(205.404 PTA)"_s);
        QCOMPARE(view.line(u"txtPicture"_s)->text(), u"Este Inmueble tiene 2 fotografías asociadas"_s);
        QCOMPARE(view.line(u"txtLastUpdate"_s)->text(),
                 Spanish.toString(QDateTime(QDate(2024, 2, 1), QTime(9, 30)), QLocale::ShortFormat));
        QCOMPARE(view.line(u"txtFields_0"_s)->text(), u"90"_s);
        // The hidden text box of an option slot holds the stored number, and the combo box shows
        // the entry of that number: 3 is the fourth entry, "Terrenos".
        QCOMPARE(view.line(u"txtFields_1"_s)->text(), u"3"_s);
        QCOMPARE(view.find<QComboBox>(u"cboFields_1"_s)->currentText(), u"Terrenos"_s);
        QVERIFY(view.find<QCheckBox>(u"chkFields_6"_s)->isChecked());
        // Showing is no change: nothing to save.
        QCOMPARE(view.form->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved); // " 90 " is saved trimmed
        QCOMPARE(fieldValue(fixture, kFirst, 0), u"90"_s);
        // The second save point proves that the form now agrees with the catalog, so the trimmed
        // value is not written again and again.
        QCOMPARE(view.form->SaveProductIfChanged().outcome, ProductSaveOutcome::Unchanged);

        view.form->ClearProductDetail();
        for (const QString &name : {u"txtProductId"_s, u"txtProductRef"_s, u"txtMLFields_0"_s, u"txtZone"_s,
                                    u"txtPriceAmount"_s, u"txtPrizeAmountPTA"_s, u"txtFields_0"_s, u"txtLastUpdate"_s})
            QVERIFY2(view.line(name)->text().isEmpty(), qPrintable(name));
        // The combo boxes go back to their first entry on clearing rather than to no selection.
        QCOMPARE(view.find<QComboBox>(u"cboIsNew"_s)->currentIndex(), 0);
        QVERIFY(!view.find<QCheckBox>(u"chkFields_6"_s)->isChecked());
        QCOMPARE(view.find<QComboBox>(u"cboFields_1"_s)->currentIndex(), 0);
        // The picture line is not emptied but shows a count of 0.
        QCOMPARE(view.line(u"txtPicture"_s)->text(), u"Este Inmueble tiene 0 fotografías asociadas"_s);
        // The store lets go of the product as well, so nothing is left for a later save point to
        // write.
        QCOMPARE(view.store().product(), nullptr);
    }

    // A yes/no and an option slot, from the catalog to the controls and back.
    void yesNoAndOptionBothWays_data() { TestCatalog::addEngineRows(); }
    void yesNoAndOptionBothWays()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(kFirst, u"A1"_s));
        QVERIFY(fixture.addFieldValue(kFirst, 1, u"1"_s));
        QVERIFY(fixture.addFieldValue(kFirst, 6, u"0"_s));
        Form view(fixture);
        QVERIFY(QTest::qWaitForWindowActive(&view.window));
        QCOMPARE(view.form->LoadProduct(kFirst), ProductLoadOutcome::Loaded);
        auto *garage = view.find<QCheckBox>(u"chkFields_6"_s);
        auto *type = view.find<QComboBox>(u"cboFields_1"_s);
        QVERIFY(!garage->isChecked());
        QCOMPARE(type->currentIndex(), 1);

        // The click goes near the left edge, where the box itself is drawn. A check box reacts
        // only on its box and label, so a click in the middle of a wide one could miss both.
        QTest::mouseClick(garage, Qt::LeftButton, {}, QPoint(6, garage->height() / 2));
        QVERIFY(garage->isChecked());
        // The hidden text box follows the check box at once, before any save point.
        QCOMPARE(view.line(u"txtFields_6"_s)->text(), u"1"_s);
        type->setFocus();
        // The Down key moves a closed combo box by one entry, from 1 to 2, and the hidden text box
        // must follow as "2".
        QTest::keyClick(type, Qt::Key_Down);
        QCOMPARE(type->currentIndex(), 2);
        QCOMPARE(view.line(u"txtFields_1"_s)->text(), u"2"_s);
        QCOMPARE(view.form->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        QCOMPARE(fieldValue(fixture, kFirst, 6), u"1"_s);
        QCOMPARE(fieldValue(fixture, kFirst, 1), u"2"_s);

        // Shown again from the catalog.
        view.form->ClearProductDetail();
        QCOMPARE(view.form->LoadProduct(kFirst), ProductLoadOutcome::Loaded);
        // The pointers taken before clearing are still good: the form reuses its controls for the
        // next product.
        QVERIFY(garage->isChecked());
        QCOMPARE(type->currentText(), u"Casas"_s);
    }

    // A new product in an empty catalog, with a yes/no field ticked by default.
    void newProduct()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        // Set before Form is built, because the default is part of the definitions loaded there.
        QVERIFY(fixture.exec(uR"(UPDATE "ProductFieldDef" SET "DefaultValue" = '1' WHERE "FieldDefId" = 6)"_s));
        Form view(fixture);
        QVERIFY(QTest::qWaitForWindowActive(&view.window));
        view.form->setListHasRows(false);
        QSignalSpy created(view.form, &DetailFormWidget::productCreated);

        QCOMPARE(view.form->CreateProduct(), ProductLoadOutcome::Loaded);
        QCOMPARE(created.size(), 1);
        // The first id in an empty catalog is 10001, and the new product's reference starts as the
        // same number, which keeps it filled and unique.
        QCOMPARE(created.at(0).at(0).toLongLong(), kFirst);
        QCOMPARE(view.line(u"txtProductId"_s)->text(), u"10001"_s);
        QCOMPARE(view.line(u"txtProductRef"_s)->text(), u"10001"_s);
        // A new product shows a price of "0,00", while a cleared form shows an empty price.
        QCOMPARE(view.line(u"txtPriceAmount"_s)->text(), u"0,00"_s);
        QCOMPARE(view.line(u"txtPriceCurrency"_s)->text(), u"EUR"_s);
        QCOMPARE(view.find<QComboBox>(u"cboIsNew"_s)->currentText(), u"Publicado"_s);
        QVERIFY(view.find<QCheckBox>(u"chkFields_6"_s)->isChecked());
        // The option starts at entry 1, not at the entry 0 that clearing leaves.
        QCOMPARE(view.find<QComboBox>(u"cboFields_1"_s)->currentIndex(), 1);
        // The default is already stored: creating the product writes it, with no save point in
        // between.
        QCOMPARE(fieldValue(fixture, kFirst, 6), u"1"_s);
        // The focus ends in the short description, since the reference is already filled in.
        QTRY_COMPARE(view.focused()->objectName(), u"txtMLFields_0"_s);
    }

    // The price: plain for editing, grouped after leaving, echoed in the list and in pesetas.
    void priceLeaveFormatsAndEchoes()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QVERIFY(fixture.addProduct(kFirst, u"A1"_s, QVariant(), 1234.5));
        Form view(fixture);
        QVERIFY(QTest::qWaitForWindowActive(&view.window));
        QCOMPARE(view.form->LoadProduct(kFirst), ProductLoadOutcome::Loaded);
        // The arguments are read by position in this and later tests: 0 is the product id, 1 the
        // reference, 2 the short description, 3 the price text and 4 the status.
        QSignalSpy echoed(view.form, &DetailFormWidget::productRowChanged);
        Dialogs::ScriptedAnswers script;
        QLineEdit *price = view.line(u"txtPriceAmount"_s);
        QLineEdit *pesetas = view.line(u"txtPrizeAmountPTA"_s);

        price->setFocus(Qt::TabFocusReason);
        // Taking the focus removes the grouping point, so the user edits "1234,50". This rewriting
        // of the text must not count as an edit, hence no echo.
        QCOMPARE(price->text(), u"1234,50"_s);
        QVERIFY(echoed.isEmpty());
        price->selectAll();
        QTest::keyClicks(price, u"1000"_s);
        // The pesetas follow the typing, before the field is left: 1000 times 166.386 is 166,386.
        QCOMPARE(pesetas->text(), u"(166.386 PTA)"_s);
        QVERIFY(!echoed.isEmpty());
        // Typing "1000" can echo once for each key, so the last echo is the one compared. The list
        // gets the price without decimals, "1.000", while the field itself shows "1.000,00" after
        // it is left.
        QCOMPARE(echoed.last().at(0).toLongLong(), kFirst);
        QCOMPARE(echoed.last().at(3).toString(), u"1.000"_s);
        view.line(u"txtMLFields_0"_s)->setFocus(Qt::TabFocusReason);
        QCOMPARE(price->text(), u"1.000,00"_s);
        QCOMPARE(script.messages().size(), 0);
        QCOMPARE(view.form->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        QCOMPARE(queryValue(fixture, uR"(SELECT "PriceAmount" FROM "Products" WHERE "ProductId" = ?)"_s, {kFirst})
                     .toDouble(),
                 1000.0);

        // Not a number: the message, the focus stays, no pesetas meanwhile.
        price->setFocus(Qt::TabFocusReason);
        price->selectAll();
        QTest::keyClicks(price, u"abc"_s);
        QVERIFY(pesetas->text().isEmpty());
        view.line(u"txtMLFields_0"_s)->setFocus(Qt::TabFocusReason);
        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().at(0).text, u"El campo Precio sólo admite valores numéricos"_s);
        QCOMPARE(script.messages().at(0).icon, QMessageBox::Warning);
        // The focus has already been asked to move when the message appears, so its return is
        // waited for. The wrong text stays for the user to correct.
        QTRY_COMPARE(view.focused(), price);
        QCOMPARE(price->text(), u"abc"_s);

        // A save point meanwhile saves nothing: the last number typed is not the price.
        script.clearRecords();
        QCOMPARE(view.form->SaveProductIfChanged().outcome, ProductSaveOutcome::Failed);
        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().at(0).text, u"El campo Precio sólo admite valores numéricos"_s);
        // A valid change next to the wrong price is held back too. The save point writes the whole
        // product or nothing, so the stored zone stays empty.
        view.line(u"txtZone"_s)->setText(u"Sur"_s);
        QCOMPARE(view.form->SaveProductIfChanged().outcome, ProductSaveOutcome::Failed);
        QVERIFY(queryValue(fixture, uR"(SELECT "SaleZone" FROM "Products" WHERE "ProductId" = ?)"_s, {kFirst})
                    .toString()
                    .isEmpty());
        QTRY_COMPARE(view.focused(), price);

        // Emptied: it reads 0.
        price->selectAll();
        // Deleting the selected text leaves a 0 in the field at once, a valid number, so the
        // pesetas come back as 0.
        QTest::keyClick(price, Qt::Key_Backspace);
        QCOMPARE(price->text(), u"0"_s);
        QCOMPARE(pesetas->text(), u"(0 PTA)"_s);
    }

    // The reference rules on leaving the field: the message and the focus kept.
    void referenceRules_data()
    {
        // An empty message means the reference is accepted. "shown" is what the field holds after
        // it is left, accepted or not.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lower case accepted") << u"pi-so_9"_s << QString() << u"PI-SO_9"_s;
        // The check for duplicates must not count the product itself, or leaving an unchanged
        // reference would be refused.
        QTest::newRow("own reference") << u"A1"_s << QString() << u"A1"_s;
        QTest::newRow("empty") << QString() << u"El campo Referencia es obligatorio"_s << QString();
        QTest::newRow("blank") << u"A B"_s
                               << u"El campo Referencia debe estar formado por letras, números y/o los caracteres "
                                  u"guion(-) o guion bajo(_)"_s
                               << u"A B"_s;
        // One character over the limit of 10. All eleven stay in the field, so the typing is not
        // cut off and the rule is applied on leaving.
        QTest::newRow("eleven") << u"abcdefghijk"_s << u"El campo Referencia debe tener como máximo 10 caracteres"_s
                                << u"ABCDEFGHIJK"_s;
        // Breaks both the length and the character rule. The character message is expected, and
        // just one message, so that rule comes first.
        QTest::newRow("eleven with a bad character")
            << u"abcdefghij'"_s
            << u"El campo Referencia debe estar formado por letras, números y/o los caracteres "
               u"guion(-) o guion bajo(_)"_s
            << u"ABCDEFGHIJ'"_s;
        // Typed in lower case and still found to clash with B2, because the comparison uses the
        // upper-case text.
        QTest::newRow("another product's") << u"b2"_s
                                           << u"Ya existe un registro con la Referencia B2\n\nEs necesaria una "
                                              u"Referencia que identifique el Inmueble de manera única"_s
                                           << u"B2"_s;
    }
    void referenceRules()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QVERIFY(fixture.addProduct(kFirst, u"A1"_s, QVariant(), 0.0, 0, u"2024-01-01T10:00:00"_s));
        QVERIFY(fixture.addProduct(kSecond, u"B2"_s));
        Form view(fixture);
        QVERIFY(QTest::qWaitForWindowActive(&view.window));
        QCOMPARE(view.form->LoadProduct(kFirst), ProductLoadOutcome::Loaded);
        Dialogs::ScriptedAnswers script;
        QLineEdit *ref = view.line(u"txtProductRef"_s);

        ref->setFocus(Qt::TabFocusReason);
        ref->selectAll();
        // The old text is deleted with a key of its own, so the row that types nothing really
        // leaves an empty field.
        QTest::keyClick(ref, Qt::Key_Delete);
        QTest::keyClicks(ref, typed);
        view.line(u"txtMLFields_0"_s)->setFocus(Qt::TabFocusReason);
        QCOMPARE(ref->text(), shown);
        if (message.isEmpty()) {
            QCOMPARE(script.messages().size(), 0);
            // Deleting A1 and typing it again ends with the loaded value, which counts as
            // unchanged even though the field was edited.
            QCOMPARE(view.form->SaveProductIfChanged().outcome,
                     typed == u"A1"_s ? ProductSaveOutcome::Unchanged : ProductSaveOutcome::Saved);
            QCOMPARE(queryValue(fixture, uR"(SELECT "ProductRef" FROM "Products" WHERE "ProductId" = ?)"_s, {kFirst})
                         .toString(),
                     shown);
            return;
        }
        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().at(0).text, message);
        QCOMPARE(script.messages().at(0).icon, QMessageBox::Warning);
        QCOMPARE(script.messages().at(0).title, view.vocabulary.words().ApplicationName);
        QTRY_COMPARE(view.focused(), ref);
        // A save point with the reference still invalid writes nothing.
        script.clearRecords();
        // The save point checks the reference again and repeats the message, so a product can't be
        // saved by skipping the field's own check.
        QCOMPARE(view.form->SaveProductIfChanged().outcome, ProductSaveOutcome::InvalidReference);
        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(
            queryValue(fixture, uR"(SELECT "ProductRef" FROM "Products" WHERE "ProductId" = ?)"_s, {kFirst}).toString(),
            u"A1"_s);
    }

    // Typing in the reference upper-cases it in place and in the list; the short
    // description reaches the list only in the default language.
    void echoWhileTyping()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QVERIFY(fixture.addProduct(kFirst, u"A1"_s));
        Form view(fixture);
        QVERIFY(QTest::qWaitForWindowActive(&view.window));
        QCOMPARE(view.form->LoadProduct(kFirst), ProductLoadOutcome::Loaded);
        QSignalSpy echoed(view.form, &DetailFormWidget::productRowChanged);
        QLineEdit *ref = view.line(u"txtProductRef"_s);

        ref->setFocus(Qt::TabFocusReason);
        // Focus by Tab selects the whole text, and setting the cursor drops that selection. The
        // cursor now stands between A and 1, and "bc" is inserted instead of replacing A1.
        ref->setCursorPosition(1);
        QTest::keyClicks(ref, u"bc"_s);
        QCOMPARE(ref->text(), u"ABC1"_s);
        // Two characters typed after position 1 leave the cursor at 3. Had the upper-casing put
        // the cursor at the end, it would be at 4 and the letters would land in the wrong order.
        QCOMPARE(ref->cursorPosition(), 3);
        QCOMPARE(echoed.last().at(1).toString(), u"ABC1"_s);

        echoed.clear();
        QLineEdit *shortDesc = view.line(u"txtMLFields_0"_s);
        shortDesc->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(shortDesc, u"Ático"_s);
        QCOMPARE(echoed.last().at(2).toString(), u"Ático"_s);

        echoed.clear();
        // Changed under the running form: the text being edited is still Spanish, now no longer
        // the default language, so the list must not show it.
        view.settings.DefaultLang = u"EN"_s;
        QTest::keyClicks(shortDesc, u" alto"_s);
        QVERIFY(echoed.isEmpty());
        // The store takes the text on typing, without a save point, whether or not the list is
        // told.
        QCOMPARE(view.store().product()->texts.entries.at(0).value, u"Ático alto"_s);

        // Nothing is echoed while the list is empty.
        view.form->setListHasRows(false);
        // Spanish is the default again, so the empty list is the one reason left for the missing
        // echo.
        view.settings.DefaultLang = u"ES"_s;
        QTest::keyClicks(shortDesc, u"!"_s);
        QVERIFY(echoed.isEmpty());
    }

    // The front page is full: the replacement question, answered Yes and No.
    void featuredLimitQuestion_data()
    {
        // The engine column has to be added first, since each row gives the engine name before the
        // answer.
        TestCatalog::addEngineColumn();
        QTest::addColumn<bool>("yes");
        QTest::newRow("sqlite yes") << u"sqlite"_s << true;
        QTest::newRow("sqlite no") << u"sqlite"_s << false;
        QTest::newRow("postgres yes") << u"postgres"_s << true;
        QTest::newRow("postgres no") << u"postgres"_s << false;
    }
    void featuredLimitQuestion()
    {
        QFETCH(bool, yes);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // Two products fill the front page, and the third, to be put there, has a date between
        // theirs. Replacing the oldest must take OLD from January, not NEWER from June.
        QVERIFY(fixture.addProduct(kFirst, u"OLD"_s, QVariant(), 0.0, 1, u"2023-01-01T10:00:00"_s));
        QVERIFY(fixture.addProduct(kSecond, u"NEWER"_s, QVariant(), 0.0, 1, u"2023-06-01T10:00:00"_s));
        QVERIFY(fixture.addProduct(kThird, u"SHOWN"_s, QVariant(), 0.0, 0, u"2023-03-01T10:00:00"_s));
        Form view(fixture, 2);
        QVERIFY(QTest::qWaitForWindowActive(&view.window));
        // The form doesn't ask about the limit on the strength of the catalog alone: it is told
        // how many products are on the front page, here as many as the limit of 2.
        view.form->setFeaturedCount(2);
        QCOMPARE(view.form->LoadProduct(kThird), ProductLoadOutcome::Loaded);
        QSignalSpy reload(view.form, &DetailFormWidget::reloadListRequested);
        Dialogs::ScriptedAnswers script;
        // The answer is set before the question can come up, so no real dialog waits for a user.
        script.setNextAnswers({yes ? Dialogs::Reply::Yes : Dialogs::Reply::No});
        auto *status = view.find<QComboBox>(u"cboIsNew"_s);

        status->setFocus(Qt::TabFocusReason);
        QTest::keyClick(status, Qt::Key_Down);
        QCOMPARE(status->currentText(), u"En Portada"_s);
        view.line(u"txtMLFields_0"_s)->setFocus(Qt::TabFocusReason);

        QCOMPARE(script.messages().size(), 1);
        const Dialogs::ShownMessage &question = script.messages().at(0);
        QCOMPARE(question.icon, QMessageBox::Information);
        QCOMPARE(question.buttons, (QList<Dialogs::Reply>{Dialogs::Reply::Yes, Dialogs::Reply::No}));
        QCOMPARE(question.text, u"La Plantilla de Diseño Web actual no permite más de 2 Inmuebles en Portada.\n\n"
                                u"¿Desea quitar de Portada el anuncio más antiguo y substituirlo por el Inmueble "
                                u"actual?"_s);
        if (yes) {
            // Answering Yes stores both changes without a separate save point: the current product
            // gets status 1 and the oldest goes to 0. The reload request names the current
            // product.
            QCOMPARE(statusOf(fixture, kThird), 1);
            QCOMPARE(statusOf(fixture, kFirst), 0);
            QCOMPARE(statusOf(fixture, kSecond), 1);
            QCOMPARE(status->currentIndex(), 1);
            QCOMPARE(reload.size(), 1);
            QCOMPARE(reload.at(0).at(0).toLongLong(), kThird);
        } else {
            // Answering No puts the combo box back to the stored status, so the save point below
            // finds nothing to write.
            QCOMPARE(status->currentIndex(), 0);
            QCOMPARE(statusOf(fixture, kThird), 0);
            QCOMPARE(statusOf(fixture, kFirst), 1);
            QCOMPARE(statusOf(fixture, kSecond), 1);
            QVERIFY(reload.isEmpty());
            QCOMPARE(view.form->SaveProductIfChanged().outcome, ProductSaveOutcome::Unchanged);
        }
        // Leaving again without a new choice asks nothing more.
        status->setFocus(Qt::TabFocusReason);
        // The choice has been dealt with by now. The count of messages stays at 1 for both
        // answers.
        view.line(u"txtMLFields_0"_s)->setFocus(Qt::TabFocusReason);
        QCOMPARE(script.messages().size(), 1);
    }

    // Below the limit a change of status only paints the row and counts.
    void statusBelowTheLimit()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QVERIFY(fixture.addProduct(kFirst, u"A1"_s));
        Form view(fixture, 6);
        QVERIFY(QTest::qWaitForWindowActive(&view.window));
        // 5 of 6 places are taken, so putting this product on the front page just reaches the
        // limit and needs no question.
        view.form->setFeaturedCount(5);
        QCOMPARE(view.form->LoadProduct(kFirst), ProductLoadOutcome::Loaded);
        QSignalSpy echoed(view.form, &DetailFormWidget::productRowChanged);
        Dialogs::ScriptedAnswers script;
        auto *status = view.find<QComboBox>(u"cboIsNew"_s);

        status->setFocus(Qt::TabFocusReason);
        QTest::keyClick(status, Qt::Key_Down);
        QTest::keyClick(status, Qt::Key_Return);
        QCOMPARE(view.focused()->objectName(), u"txtMLFields_0"_s);
        QCOMPARE(script.messages().size(), 0);
        // The count kept by the form moves with the status: 5 becomes 6 on entering the front
        // page, and 5 again below when the status goes on to 2.
        QCOMPARE(view.form->featuredCount(), 6);
        QCOMPARE(echoed.last().at(4).toInt(), 1);
        status->setFocus(Qt::TabFocusReason);
        QTest::keyClick(status, Qt::Key_Down);
        view.line(u"txtMLFields_0"_s)->setFocus(Qt::TabFocusReason);
        QCOMPARE(view.form->featuredCount(), 5);
        QCOMPARE(view.form->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        // The two changes of status end in one save with the last value.
        QCOMPARE(statusOf(fixture, kFirst), 2);
    }

    // A product held by another program shows the banner and saves nothing.
    void readOnlyBanner_data() { TestCatalog::addEngineRows(); }
    void readOnlyBanner()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(kFirst, u"A1"_s, u"Norte"_s));
        QVERIFY(fixture.addProduct(kSecond, u"B2"_s));
        // A second connection to the same catalog plays the other program. Its lock must be held
        // before the form loads the product, or the form would get it first.
        Catalog otherCatalog;
        QVERIFY(otherCatalog.OpenCatalog(fixture.location(), fixture.password()).ok);
        EditLock otherLock(otherCatalog);
        QCOMPARE(otherLock.tryAcquire(kFirst).state, EditLockState::Held);
        Form view(fixture);
        auto *banner = view.find(u"fraReadOnly"_s);

        QCOMPARE(view.form->LoadProduct(kFirst), ProductLoadOutcome::ReadOnly);
        QVERIFY(banner->isVisibleTo(view.form));
        QVERIFY(view.form->ProductReadOnly());
        // The text is set by the program, past any barrier to typing, so this checks that the save
        // point itself refuses to write.
        view.line(u"txtZone"_s)->setText(u"Sur"_s);
        QCOMPARE(view.form->SaveProductIfChanged().outcome, ProductSaveOutcome::ReadOnly);
        QCOMPARE(
            queryValue(fixture, uR"(SELECT "SaleZone" FROM "Products" WHERE "ProductId" = ?)"_s, {kFirst}).toString(),
            u"Norte"_s);

        QCOMPARE(view.form->LoadProduct(kSecond), ProductLoadOutcome::Loaded);
        QVERIFY(!banner->isVisibleTo(view.form));
        QVERIFY(otherLock.release(kFirst).ok);
        // The same product can be edited once the other side has let it go, but the form finds
        // that out by loading it again.
        QCOMPARE(view.form->LoadProduct(kFirst), ProductLoadOutcome::Loaded);
        QVERIFY(!banner->isVisibleTo(view.form));
        otherCatalog.CloseCatalog();
    }

    // The picture album runs after the save point and gives back the editing language.
    void pictureAlbum()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QVERIFY(fixture.addProduct(kFirst, u"A1"_s, QVariant(), 0.0, 0, u"2024-01-01T10:00:00"_s));
        Form view(fixture);
        QCOMPARE(view.form->LoadProduct(kFirst), ProductLoadOutcome::Loaded);
        // An edit not yet saved, so that the album has something to wait for.
        view.line(u"txtZone"_s)->setText(u"Norte"_s);
        Dialogs::ScriptedAnswers script;
        bool albumShown = false;

        // The form calls the function directly and returns after it. A failing check inside leaves
        // just the function, not the test, which then goes on with the checks below.
        view.form->runWithPictureAlbum([&] {
            albumShown = true;
            // Saved before the album opened.
            QCOMPARE(queryValue(fixture, uR"(SELECT "SaleZone" FROM "Products" WHERE "ProductId" = ?)"_s, {kFirst})
                         .toString(),
                     u"Norte"_s);
            // The album switches the language and adds a picture.
            QVERIFY(view.store().setEditingLanguage(u"EN"_s).outcome != ProductSaveOutcome::Failed);
            QVERIFY(fixture.addPicture(kFirst, 0, 0));
        });
        QVERIFY(albumShown);
        QCOMPARE(view.store().editingLanguage(), u"ES"_s);
        // The picture count is taken again after the album closes, from 0 to 1. The wording has no
        // singular form.
        QCOMPARE(view.line(u"txtPicture"_s)->text(), u"Este Inmueble tiene 1 fotografías asociadas"_s);
        QCOMPARE(view.line(u"txtZone"_s)->text(), u"Norte"_s);

        // An invalid reference keeps the album closed.
        view.line(u"txtProductRef"_s)->setText(u"A 1"_s);
        albumShown = false;
        // The save point before the album fails on the space in the reference, so the function is
        // not called. The single message also shows that the first run raised none.
        view.form->runWithPictureAlbum([&] { albumShown = true; });
        QVERIFY(!albumShown);
        QCOMPARE(script.messages().size(), 1);
    }

    // A product deleted meanwhile by another program: the notice, and the list is told.
    void deletedByAnother()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QVERIFY(fixture.addProduct(kFirst, u"A1"_s));
        QVERIFY(fixture.addProduct(kSecond, u"B2"_s));
        Form view(fixture);
        // Another product is shown first, so the empty reference at the end proves that the form
        // was cleared and not merely never filled.
        QCOMPARE(view.form->LoadProduct(kSecond), ProductLoadOutcome::Loaded);
        // Deleted directly in the catalog, without the form or its store being told.
        QVERIFY(fixture.exec(uR"(DELETE FROM "Products" WHERE "ProductId" = ?)"_s, {kFirst}));
        QSignalSpy gone(view.form, &DetailFormWidget::productGone);
        Dialogs::ScriptedAnswers script;

        QCOMPARE(view.form->LoadProduct(kFirst), ProductLoadOutcome::Deleted);
        QCOMPARE(gone.size(), 1);
        QCOMPARE(gone.at(0).at(0).toLongLong(), kFirst);
        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().at(0).title, u"Este Inmueble ya no existe"_s);
        QCOMPARE(script.messages().at(0).text, u"El Inmueble acaba de ser eliminado por otro usuario"_s);
        QCOMPARE(script.messages().at(0).icon, QMessageBox::Information);
        QVERIFY(view.line(u"txtProductRef"_s)->text().isEmpty());
    }

    // Another program saved the product since this form let go of it at its last
    // save point: its zone is taken into the form, and for the price both changed
    // the user is asked which one stays.
    void otherProgramsChangesKeptOrAsked_data()
    {
        QTest::addColumn<bool>("keepMine");
        QTest::newRow("keep mine") << true;
        QTest::newRow("take theirs") << false;
    }
    void otherProgramsChangesKeptOrAsked()
    {
        QFETCH(bool, keepMine);
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QVERIFY(fixture.addProduct(kFirst, u"A1"_s, u"Norte"_s, 100.0, 0, u"2024-01-01T10:00:00"_s));
        Form view(fixture);
        // Two forms with a store and a lock each, on the same catalog, play the two programs.
        Form other(fixture);
        QCOMPARE(view.form->LoadProduct(kFirst), ProductLoadOutcome::Loaded);
        view.line(u"txtProductRef"_s)->setText(u"A2"_s);
        QCOMPARE(view.form->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);

        // Loaded and not ReadOnly: the save above ended the first form's hold on the product,
        // while its contents stayed on screen.
        QCOMPARE(other.form->LoadProduct(kFirst), ProductLoadOutcome::Loaded);
        other.line(u"txtPriceAmount"_s)->setText(u"300"_s);
        other.line(u"txtZone"_s)->setText(u"Este"_s);
        QCOMPARE(other.form->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);

        // The first form still knows price 100 and zone Norte. The price is now 200 here and 300
        // in the catalog, so both sides changed it; the zone changed only in the other form.
        view.line(u"txtPriceAmount"_s)->setText(u"200"_s);
        Dialogs::ScriptedAnswers script;
        script.setNextAnswers({keepMine ? Dialogs::Reply::Yes : Dialogs::Reply::No});
        // Keeping 200 leaves something to write. Taking 300 makes the form equal to the catalog,
        // so the save point reports Unchanged.
        QCOMPARE(view.form->SaveProductIfChanged().outcome,
                 keepMine ? ProductSaveOutcome::Saved : ProductSaveOutcome::Unchanged);
        QCOMPARE(script.messages().size(), 1);
        const Dialogs::ShownMessage &question = script.messages().first();
        QCOMPARE(question.buttons, (QList<Dialogs::Reply>{Dialogs::Reply::Yes, Dialogs::Reply::No}));
        QVERIFY2(question.text.contains(u"- Precio: usted «200,00», el otro usuario «300,00»"_s),
                 qPrintable(question.text));
        // The zone is merged without a word, as this side never touched it.
        QVERIFY2(!question.text.contains(u"Zona"_s), qPrintable(question.text));

        // The column name is joined into the statement because a bound value can't stand for a
        // name. The names come from the literals below.
        const auto stored = [&](const QString &column) {
            return queryValue(fixture, u"SELECT \""_s + column + u"\" FROM \"Products\" WHERE \"ProductId\" = ?"_s,
                              {kFirst});
        };
        QCOMPARE(stored(u"PriceAmount"_s).toDouble(), keepMine ? 200.0 : 300.0);
        QCOMPARE(stored(u"SaleZone"_s).toString(), u"Este"_s);
        // The reference saved earlier by this form survives the save of the other one, under
        // either answer.
        QCOMPARE(stored(u"ProductRef"_s).toString(), u"A2"_s);
        // The form shows what is stored, so the next save point takes nothing back.
        QCOMPARE(view.line(u"txtZone"_s)->text(), u"Este"_s);
        QCOMPARE(view.line(u"txtPriceAmount"_s)->text(), keepMine ? u"200,00"_s : u"300,00"_s);
        // The merged values now count as the loaded ones. Otherwise this save point would put the
        // old zone back or ask the same question again.
        QCOMPARE(view.form->SaveProductIfChanged().outcome, ProductSaveOutcome::Unchanged);
        QCOMPARE(stored(u"SaleZone"_s).toString(), u"Este"_s);
        QCOMPARE(script.messages().size(), 1);
    }
};

// The moc file has to be included after it, because the class with Q_OBJECT is defined in this
// source file and not in a header.
QV_TEST_MAIN(DetailFormTest)
#include "tst_detailform.moc"
