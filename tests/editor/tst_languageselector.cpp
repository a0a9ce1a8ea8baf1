/*
 * Checks how the editor handles the languages of a site, from the flag buttons to the help offered
 * for untranslated fields. A click on a flag emits languageChosen, and the connected code calls
 * SwitchEditingLanguage(), which saves the texts being edited and loads those of the new language
 * into the store. The assist panel watches the focus of its fields and asks an offer source, here
 * backed by catalog queries, for a text to show under an empty one. The remaining tests call the
 * scroll arithmetic, the configuration choices and the flag drawing directly, without a catalog.
 */
#include "catalog/ProductStoreFixture.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/CatalogDate.h"
#include "catalog/CatalogQueries.h"
#include "catalog/TextRecords.h"
#include "core/Settings.h"
#include "editor/LanguageSelectorWidget.h"
#include "editor/TranslationAssist.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Lets a list of these choices be a column of test data. The macro has to stand outside any
// namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(ConfigLanguageChoice)

namespace {

constexpr qint64 kProduct = 10001;

// Built once, on the first call, and then shared by reference. It holds five languages, one more
// than there are buttons, and has no XX, which the tests use as the unknown code.
const LanguageTable &languages()
{
    static const LanguageTable table({{u"ES"_s, u"Español"_s, 1},
                                      {u"EN"_s, u"Inglés"_s, 2},
                                      {u"FR"_s, u"Francés"_s, 3},
                                      {u"DE"_s, u"Alemán"_s, 4},
                                      {u"IT"_s, u"Italiano"_s, 5}});
    return table;
}

// The buttons are numbered from 0 to 3 by position, not by language. The result is null when there
// is no button of that number.
QToolButton *flagButton(QWidget &selector, int index)
{
    return selector.findChild<QToolButton *>(u"optLang_"_s + QString::number(index));
}

// Reads the text straight from the database, past the store, so it tells a saved text from one
// that is just edited in memory. The product id is bound as text, in the same form as the "10001"
// given to addText(). A failed query gives "<failed>".
QVariant storedText(TestCatalog &fixture, const QString &lang, int fieldDefId)
{
    const CatalogQueries queries(fixture.catalog());
    const auto value = queries.scalar(u"SELECT \"FieldValue\" FROM \"MultiLangFields\" WHERE \"TableName\" = "
                                      u"'Products' AND \"ItemId\" = ? AND \"LangCode\" = ? AND \"FieldDefId\" = ?"_s,
                                      {QString::number(kProduct), lang, fieldDefId}, u"test"_s);
    return value ? *value : QVariant(u"<failed>"_s);
}

// Two multi-language fields of a product and a control after them, with the assist panel over them.
struct AssistForm
{
    AssistForm(const CatalogQueries &queries, const QString &editingLang) : assist(queries)
    {
        // The window is the parent of the layout, the fields and the panel, so it deletes them.
        // The pointers in this struct are borrowed.
        auto *layout = new QVBoxLayout(&window);
        shortDesc = new QLineEdit(&window);
        shortDesc->setObjectName(u"txtMLFields_0"_s);
        longDesc = new QPlainTextEdit(&window);
        longDesc->setObjectName(u"txtMLFields_1"_s);
        after = new QLineEdit(&window);
        after->setObjectName(u"txtAfter"_s);
        layout->addWidget(shortDesc);
        // The added spaces leave room under the two watched fields, which is where the panel
        // appears.
        layout->addSpacing(60);
        layout->addWidget(longDesc);
        layout->addSpacing(120);
        layout->addWidget(after);
        // A child of the window but not part of its layout. The panel can therefore lie over other
        // widgets, and its position is in the same coordinates as that of the fields. Being
        // created last, it is stacked above them.
        panel = new TranslationAssistPanel(&window);
        // The number given here comes back as fieldIndex in the offer source, where it serves as
        // the field id to look up: 0 for the short text, 1 for the long one.
        panel->watch(shortDesc, 0);
        panel->watch(longDesc, 1);
        // The lambda keeps its own copy of editingLang, since the parameter is gone once the
        // constructor returns. The lookup has two levels, whether it worked and whether there is a
        // text to offer. The panel gets no offer in either negative case.
        panel->setOfferSource([this, editingLang](int fieldIndex, const QString &text) {
            const auto offer = assist.offerFor(u"Products"_s, QString::number(kProduct), fieldIndex, editingLang, text);
            return offer ? *offer : std::nullopt;
        });
        window.resize(400, 400);
        window.show();
        // Widgets get the keyboard focus just while their window is active, and the panel reacts
        // to focus. The tests therefore wait for activation before they call setFocus().
        window.activateWindow();
    }

    QWidget window;
    TranslationAssist assist;
    QLineEdit *shortDesc = nullptr;
    QPlainTextEdit *longDesc = nullptr;
    QLineEdit *after = nullptr;
    TranslationAssistPanel *panel = nullptr;
};

} // namespace

// Each test builds its own catalog, settings and widgets as it needs them, so a test can be run
// alone. They share nothing but the constant language table.
class LanguageSelectorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The buttons follow UserLangs: a single language shows none, a fifth gets no button.
    void buttons_data()
    {
        QTest::addColumn<QString>("userLangs");
        QTest::addColumn<QString>("editingLang");
        QTest::addColumn<QStringList>("tags");
        // The index of the button that must be down, or -1 when the editing language has no
        // button.
        QTest::addColumn<int>("pressed");
        QTest::addColumn<bool>("frameShown");
        // The frame is hidden here, yet button 0 is still set up and checked.
        QTest::newRow("one language") << u"ES"_s << u"ES"_s << QStringList{u"ES"_s} << 0 << false;
        QTest::newRow("three languages") << u"ES|EN|FR"_s << u"EN"_s << QStringList{u"ES"_s, u"EN"_s, u"FR"_s} << 1
                                         << true;
        // IT is fifth and gets no button, so with -1 the loop in buttons() expects all four to be
        // up.
        QTest::newRow("five languages, editing the fifth")
            << u"ES|EN|FR|DE|IT"_s << u"IT"_s << QStringList{u"ES"_s, u"EN"_s, u"FR"_s, u"DE"_s} << -1 << true;
    }
    void buttons()
    {
        QFETCH(QString, userLangs);
        QFETCH(QString, editingLang);
        QFETCH(QStringList, tags);
        QFETCH(int, pressed);
        QFETCH(bool, frameShown);
        QWidget container;
        auto *selector = new LanguageSelectorWidget(&container);
        // Counts the signals from the start, because setting up the buttons must not look like a
        // choice by the user. In the program code of switchingLanguage() such a signal would start
        // a save and a reload.
        QSignalSpy chosen(selector, &LanguageSelectorWidget::languageChosen);
        container.show();
        // Set up twice, as after a change of the site languages: the second wins.
        selector->SetupLanguageButtons(u"FR|DE"_s, u"FR"_s, languages());
        selector->SetupLanguageButtons(userLangs, editingLang, languages());

        QCOMPARE(selector->objectName(), u"fraLang"_s);
        QCOMPARE(selector->isVisible(), frameShown);
        // The frame is as wide as its used buttons plus 2 pixels: three languages give 3 *
        // kButtonWidth + 2.
        QCOMPARE(selector->width(), int(tags.size()) * LanguageSelectorWidget::kButtonWidth + 2);
        for (int i = 0; i < 4; ++i) {
            QToolButton *button = flagButton(*selector, i);
            QVERIFY(button);
            // value(i) gives an empty string past the end of the list, which is what an unused
            // button must report.
            QCOMPARE(selector->buttonLanguage(i), tags.value(i));
            // Asks whether the button would be seen if the selector were. Plain isVisible() would
            // be false in the one-language row, where the whole selector is hidden.
            QCOMPARE(button->isVisibleTo(selector), i < tags.size());
            QCOMPARE(button->toolTip(), i < tags.size() ? languages().find(tags.at(i))->Caption : QString());
            QCOMPARE(button->icon().isNull(), i >= tags.size());
            QCOMPARE(button->isChecked(), i == pressed);
        }
        QCOMPARE(chosen.size(), 0);
    }

    // Pressing a flag saves the texts of the editing language first (stamping the
    // product), then shows the texts of the new one and remembers it.
    void switchingLanguage_data() { TestCatalog::addEngineRows(); }
    void switchingLanguage()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(kProduct, u"LANG-1"_s, u"Centro"_s, 1000.0, 0, u"2020-01-01T00:00:00"_s));
        // Both languages get both fields, so after a switch each entry has a stored text to show,
        // if only an empty one.
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 0, u"Piso"_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 1, QString()));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"EN"_s, 0, u"Flat"_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"EN"_s, 1, u"Sunny"_s));
        ProgramStore store(fixture.catalog());
        QVERIFY(store->LoadProduct(kProduct).shown());
        Settings settings;
        settings.UICurrentLang = u"ES"_s;

        LanguageSelectorWidget selector;
        selector.SetupLanguageButtons(u"ES|EN"_s, settings.UICurrentLang, languages());
        // When the save fails, the selector is told to show the store's language again, so that
        // the pressed flag agrees with the texts still being edited.
        QObject::connect(&selector, &LanguageSelectorWidget::languageChosen, &selector, [&](const QString &code) {
            if (SwitchEditingLanguage(*store, settings, code).outcome == ProductSaveOutcome::Failed)
                selector.showEditingLanguage(store->editingLanguage());
        });
        selector.show();

        // Writes into the loaded product directly, as a form would after typing. The database
        // keeps "Piso" until the click below.
        store->product()->texts.entries[0].value = u"Piso reformado"_s;
        // The clock is moved before the click, so the stamp expected below can come from that save
        // alone and not from the 2020 date the product was added with.
        store.now = ProgramStore::morning().addDays(1);
        QTest::mouseClick(flagButton(selector, 1), Qt::LeftButton);

        QCOMPARE(storedText(fixture, u"ES"_s, 0).toString(), u"Piso reformado"_s);
        QCOMPARE(store->product()->edited.LastUpdate, CatalogDateText(store.now));
        QCOMPARE(store->editingLanguage(), u"EN"_s);
        // The product is asked for again after the switch, and its texts must now be the English
        // ones, loaded in place of the Spanish.
        QCOMPARE(store->product()->texts.langCode, u"EN"_s);
        QCOMPARE(store->product()->texts.entries.at(0).value, u"Flat"_s);
        QCOMPARE(settings.UICurrentLang, u"EN"_s);
        QCOMPARE(selector.pressedLanguage(), u"EN"_s);

        // Pressing the pressed flag again changes nothing.
        store->product()->texts.entries[1].value = u"Sunny and quiet"_s;
        QTest::mouseClick(flagButton(selector, 1), Qt::LeftButton);
        // The database still has the old text although the one in memory was changed: the second
        // press did not save.
        QCOMPARE(storedText(fixture, u"EN"_s, 1).toString(), u"Sunny"_s);
        // Back to Spanish: the English edit is saved on the way.
        QTest::mouseClick(flagButton(selector, 0), Qt::LeftButton);
        QCOMPARE(storedText(fixture, u"EN"_s, 1).toString(), u"Sunny and quiet"_s);
        QCOMPARE(store->product()->texts.entries.at(0).value, u"Piso reformado"_s);
        QCOMPARE(settings.UICurrentLang, u"ES"_s);
    }

    // Entering an empty field offers another language's text; a double click copies it and moves on.
    void translationAssist_data() { TestCatalog::addEngineRows(); }
    void translationAssist()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(kProduct, u"LANG-1"_s));
        // Both Spanish fields are empty, so both may be offered a text. Field 0 has one in
        // English. For field 1 the English text is just spaces and the French one is null, and
        // both must count as blank.
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 0, QString()));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 1, QString()));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"EN"_s, 0, u"Sunny flat with O'Neill's garden"_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"EN"_s, 1, u"   "_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"FR"_s, 1, QVariant()));
        const CatalogQueries queries(fixture.catalog());
        AssistForm form(queries, u"ES"_s);
        QVERIFY(QTest::qWaitForWindowActive(&form.window));

        form.shortDesc->setFocus();
        // The panel may appear after some events have been handled, so the check is repeated until
        // it holds or times out.
        QTRY_VERIFY(form.panel->isVisible());
        QCOMPARE(form.panel->fieldIndex(), 0);
        QCOMPARE(form.panel->offeredText(), u"Sunny flat with O'Neill's garden"_s);
        // QRect::bottom() is the last row inside the field, so + 1 is the first row below it: a
        // field with top 10 and height 20 has bottom 29, and the panel starts at 30.
        QCOMPARE(form.panel->geometry().top(), form.shortDesc->geometry().bottom() + 1);
        QCOMPARE(form.panel->geometry().left(), form.shortDesc->geometry().left());
        QCOMPARE(form.panel->width(), form.shortDesc->width());
        // This field has one line, so its offer has no scroll arrow.
        QVERIFY(!form.panel->findChild<QLabel *>(u"lblLangScroll_1"_s)->isVisibleTo(form.panel));

        // Leaving the field hides the panel; a field blank in every other language shows none.
        form.longDesc->setFocus();
        // Waits until the focus has arrived before looking at the panel. Otherwise the check could
        // pass before the second field had its chance to offer something.
        QTRY_VERIFY(form.longDesc->hasFocus());
        QVERIFY(!form.panel->isVisible());

        form.shortDesc->setFocus();
        QTRY_VERIFY(form.panel->isVisible());
        QLabel *label = form.panel->offerLabel();
        QTest::mouseDClick(label, Qt::LeftButton, {}, label->rect().center());
        QCOMPARE(form.shortDesc->text(), u"Sunny flat with O'Neill's garden"_s);
        QVERIFY(!form.panel->isVisible());
        // The focus moves on to the next watched field. That one has nothing to offer, so the
        // panel stays away.
        QTRY_VERIFY(form.longDesc->hasFocus());

        // A field that holds text offers nothing.
        form.shortDesc->setFocus();
        QTRY_VERIFY(form.shortDesc->hasFocus());
        QVERIFY(!form.panel->isVisible());
    }

    // A multi-line field's offer scrolls with the arrows, never further back than its start.
    void scrolling()
    {
        TestCatalog fixture;
        // This test has no data rows to choose an engine, so it opens SQLite directly.
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QVERIFY(fixture.addProduct(kProduct, u"LANG-1"_s));
        QString longText;
        // Forty sentences make the offer long enough for scrolling to matter.
        for (int line = 0; line < 40; ++line)
            longText += u"Line "_s + QString::number(line) + u" of a long description. "_s;
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"EN"_s, 1, longText));
        const CatalogQueries queries(fixture.catalog());
        AssistForm form(queries, u"ES"_s);
        QVERIFY(QTest::qWaitForWindowActive(&form.window));

        form.longDesc->setFocus();
        QTRY_VERIFY(form.panel->isVisible());
        QCOMPARE(form.panel->fieldIndex(), 1);
        auto *up = form.panel->findChild<QLabel *>(u"lblLangScroll_0"_s);
        auto *down = form.panel->findChild<QLabel *>(u"lblLangScroll_1"_s);
        QVERIFY(up->isVisible() && down->isVisible());
        QLabel *label = form.panel->offerLabel();
        const int start = label->y();
        // One press moves the text by a quarter of the field's height, in whole pixels. Both
        // values are measured while the panel is shown, so the test does not depend on the font or
        // the style.
        const int step = form.longDesc->height() / 4;
        // With a start of 2 and a step of 25, two presses down give -23 and -48, and one up gives
        // -23. Of the last two presses up, the first returns to 2 and the second is ignored.
        QTest::mousePress(down, Qt::LeftButton);
        QTest::mousePress(down, Qt::LeftButton);
        QCOMPARE(label->y(), start - 2 * step);
        QTest::mousePress(up, Qt::LeftButton);
        QCOMPARE(label->y(), start - step);
        QTest::mousePress(up, Qt::LeftButton);
        QTest::mousePress(up, Qt::LeftButton);
        QCOMPARE(label->y(), start);
    }

    void scrolledTop_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<bool>("down");
        QTest::addColumn<int>("expected");
        // The field height is 100, so a step is 25, and the start is at 2. Going down gives 2 - 25
        // = -23, and going up from there gives 2 again.
        QTest::newRow("down from the start") << 2 << true << -23;
        QTest::newRow("up back to the start") << -23 << false << 2;
        // -10 + 25 = 15 would lie past the start at 2. The move is dropped as a whole: the text
        // stays at -10 and is not set to 2.
        QTest::newRow("up past the start does not move") << -10 << false << -10;
        QTest::newRow("up at the start does not move") << 2 << false << 2;
    }
    void scrolledTop()
    {
        QFETCH(int, top);
        QFETCH(bool, down);
        QTEST(TranslationAssist::scrolledTop(top, 100,
                                             down ? TranslationAssist::Scroll::Down : TranslationAssist::Scroll::Up, 2),
              "expected");
    }

    // The configuration window's language boxes follow the template's languages.
    void configLanguageChoices_data()
    {
        QTest::addColumn<QString>("templateLangs");
        QTest::addColumn<QString>("userLangs");
        QTest::addColumn<QString>("defaultLang");
        QTest::addColumn<QList<ConfigLanguageChoice>>("expected");
        QTest::addColumn<QString>("userLangsAfter");
        QTest::addColumn<QString>("defaultLangAfter");
        // Stands for an unused box. The expected lists are filled up with it because the result
        // has five entries in each row.
        const ConfigLanguageChoice none;
        // With one template language there is nothing to choose, so the settings themselves are
        // rewritten: "ES|FR" and the default ES both become EN.
        QTest::newRow("single template language")
            << u"EN"_s << u"ES|FR"_s << u"ES"_s
            << QList<ConfigLanguageChoice>{{u"EN"_s, u"Inglés"_s, true, true, true}, none, none, none, none} << u"EN"_s
            << u"EN"_s;
        // ES and XX are in UserLangs, so their first two flags are set. XX is also the default,
        // which sets its last flag. It is not in the language table, so its caption is empty, but
        // it keeps its box and the settings stay as they were.
        QTest::newRow("three offered, two used, an unknown code")
            << u"ES|EN|XX"_s << u"ES|XX"_s << u"XX"_s
            << QList<ConfigLanguageChoice>{{u"ES"_s, u"Español"_s, true, true, false},
                                           {u"EN"_s, u"Inglés"_s, false, false, false},
                                           {u"XX"_s, QString(), true, true, true},
                                           none,
                                           none}
            << u"ES|XX"_s << u"XX"_s;
        // "ENES" contains both codes as plain text, but codes are compared whole between the bars,
        // so neither counts as used. ES still has the last flag, which follows the default
        // language alone.
        QTest::newRow("a code inside another is not used")
            << u"ES|EN"_s << u"ENES"_s << u"ES"_s
            << QList<ConfigLanguageChoice>{{u"ES"_s, u"Español"_s, false, false, true},
                                           {u"EN"_s, u"Inglés"_s, false, false, false},
                                           none,
                                           none,
                                           none}
            << u"ENES"_s << u"ES"_s;
    }
    void configLanguageChoices()
    {
        QFETCH(QString, templateLangs);
        QFETCH(QString, userLangs);
        QFETCH(QString, defaultLang);
        Settings settings;
        settings.TemplateLangs = templateLangs;
        settings.UserLangs = userLangs;
        settings.DefaultLang = defaultLang;
        // This call may change the settings, so the two checks of them have to come after it.
        QTEST(SetupConfigLanguageChoices(settings, languages()), "expected");
        QTEST(settings.UserLangs, "userLangsAfter");
        QTEST(settings.DefaultLang, "defaultLangAfter");
    }

    // Each of the ten codes has a flag of its own; an unknown code gets a plate.
    void flags()
    {
        const QStringList codes{u"BR"_s, u"CA"_s, u"EN"_s, u"ES"_s, u"FR"_s, u"DE"_s,
                                u"NL"_s, u"IT"_s, u"PT"_s, u"EU"_s, u"XX"_s};
        // Holds the raw pixels of the images drawn so far. A flag equal to an earlier one fails
        // the test, and the message names the later code. XX is compared as well, so its plate
        // must differ from the ten flags.
        QSet<QByteArray> seen;
        for (const QString &code : codes) {
            const QImage image = LanguageFlag(code, QSize(30, 20)).toImage();
            QCOMPARE(image.size(), QSize(30, 20));
            QByteArray bytes(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
            QVERIFY2(!seen.contains(bytes), qPrintable(code));
            seen.insert(bytes);
        }
        const QImage spain = LanguageFlag(u"ES"_s, QSize(30, 20)).toImage();
        // Of the rows 0 to 19, row 2 lies in the upper red band of the Spanish flag and row 10 in
        // the yellow one.
        QCOMPARE(spain.pixelColor(15, 2), QColor(0xAA, 0x15, 0x1B));
        QCOMPARE(spain.pixelColor(15, 10), QColor(0xF1, 0xBF, 0x00));
        // The empty code between the two bars is skipped and the list stops at four, so IT is left
        // out. The extra parentheses keep the macro from splitting the list at its commas.
        QCOMPARE(LanguageButtonCodes(u"ES||EN|FR|DE|IT"_s), (QStringList{u"ES"_s, u"EN"_s, u"FR"_s, u"DE"_s}));
    }
};

QV_TEST_MAIN(LanguageSelectorTest)
#include "tst_languageselector.moc"
