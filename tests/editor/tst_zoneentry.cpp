/*
 * Checks the zone suggestions at three levels: the query-backed list in ZoneSuggestions, the
 * static prediction of the field's text after a key, and the real widget driven by simulated keys
 * and clicks. The catalog-backed tests fill a fresh catalog through addZones, so expected orders
 * and positions follow from its product counts. ZoneSuggestions must be refreshed before its
 * entries are read or its arrows used, and each key then returns an outcome saying what the field
 * should do. The widget tests repeat those rules through ZoneWindow, where focus moves also open
 * and close the box.
 */
#include "catalog/CatalogQueries.h"
#include "editor/ZoneEntryWidget.h"
#include "editor/ZoneSuggestions.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Zones C (9 products), A and B (5 each), plus products without a zone and zones
// with a quote and a wildcard in them.
bool addZones(TestCatalog &fixture)
{
    // Captured by reference below, so numbering runs on through all the zones and no id repeats: C
    // takes 10001 to 10009, B 10010 to 10014, and so on up to 10028.
    qint64 id = 10001;
    const auto add = [&](const QVariant &zone, int count) {
        for (int i = 0; i < count; ++i)
            if (!fixture.addProduct(id, u"R"_s + QString::number(id), zone)) {
                // The callers only see false, so the catalog's own error is printed here before it
                // is lost.
                qWarning("%s", qPrintable(fixture.lastError()));
                return false;
            } else
                ++id;
        return true;
    };
    // B goes in before A on purpose of order: finding A first in the results then proves sorting
    // by name, not by insertion. The null and empty zones are used by 2 and 3 products, more than
    // the zones with one, so they would show up near the top if they were counted as zones. The
    // chain stops at the first insert that fails.
    return add(u"C"_s, 9) && add(u"B"_s, 5) && add(u"A"_s, 5) && add(QVariant(), 2) && add(u""_s, 3) &&
           add(u"L'Hospitalet"_s, 1) && add(u"Lleida"_s, 1) && add(u"50% Centro"_s, 1) && add(u"5 Esquinas"_s, 1);
}

// For tests of behaviour that do not vary the engine. Any setup result other than Ready gives
// false, and no zones are added then.
bool openZoneCatalog(TestCatalog &fixture)
{
    return fixture.create(CatalogEngine::Sqlite) == TestCatalog::Setup::Ready && addZones(fixture);
}

// The zone field in a window of its own, with a long description after it.
struct ZoneWindow
{
    // Creation order matters, since it is Qt's default tab order: other, zone, long description.
    // Focus starts in other so that a later setFocus on the zone field is a real focus change and
    // delivers a focus-in event.
    explicit ZoneWindow(const CatalogQueries &queries)
    {
        auto *layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        zone = new ZoneEntryWidget(queries, &window);
        longDesc = new QPlainTextEdit(&window);
        layout->addWidget(other);
        layout->addWidget(zone);
        layout->addWidget(longDesc);
        // Stands in for the form around the widget, which only asks for the move by signal. With
        // longDesc as context the connection ends when that widget is destroyed.
        QObject::connect(zone, &ZoneEntryWidget::longDescriptionRequested, longDesc, [this] { longDesc->setFocus(); });
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        other->setFocus();
    }
    QLineEdit *field() const { return zone->field(); }
    // The box and the list are found by object name anywhere below the window, so renaming them in
    // the widget makes these lookups return null.
    QFrame *box() const { return window.findChild<QFrame *>(u"fraZone"_s); }
    QListWidget *list() const { return window.findChild<QListWidget *>(u"lstZone"_s); }
    QStringList shownEntries() const
    {
        QStringList texts;
        for (int i = 0; i < list()->count(); ++i)
            texts << list()->item(i)->text();
        return texts;
    }

    // Held by value and parent of the widgets below, which it deletes when it is destroyed; the
    // pointers own nothing.
    QWidget window;
    QLineEdit *other = nullptr;
    ZoneEntryWidget *zone = nullptr;
    QPlainTextEdit *longDesc = nullptr;
};

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. Every test
// builds its own objects, so none depends on what another left behind.
class ZoneEntryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The suggestions on both engines: most used first, then by name, matched from the
    // start, ignoring case, with quotes and wildcards taken literally.
    void suggestions_data()
    {
        // Must come before the other columns, because each row gives the engine name first.
        TestCatalog::addEngineColumn();
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("boxShown");
        for (const char *engine : {"sqlite", "postgres"}) {
            const QString e = QString::fromLatin1(engine);
            // C leads with 9 products, A and B tie at 5 and go by name, and the four zones with
            // one product follow by name.
            QTest::addRow("%s empty", engine)
                << e << QString()
                << QStringList{u"C"_s, u"A"_s, u"B"_s, u"5 Esquinas"_s, u"50% Centro"_s, u"L'Hospitalet"_s, u"Lleida"_s}
                << true;
            QTest::addRow("%s lower case", engine)
                << e << u"l"_s << QStringList{u"L'Hospitalet"_s, u"Lleida"_s} << true;
            QTest::addRow("%s apostrophe", engine) << e << u"l'"_s << QStringList{u"L'Hospitalet"_s} << true;
            // Read as a wildcard, 5% would match both 5 Esquinas and 50% Centro; the same holds
            // for the underscore row below.
            QTest::addRow("%s percent literal", engine) << e << u"5%"_s << QStringList() << false;
            QTest::addRow("%s percent", engine) << e << u"50%"_s << QStringList{u"50% Centro"_s} << true;
            QTest::addRow("%s underscore literal", engine) << e << u"5_"_s << QStringList() << false;
            QTest::addRow("%s starts with only", engine) << e << u"entro"_s << QStringList() << false;
            // The list and the box are separate results: the match stays in entries, but the box
            // is hidden because it would offer exactly what is typed. The next row differs in case
            // only, and there the box stays to offer the stored spelling.
            QTest::addRow("%s the only one typed out", engine) << e << u"Lleida"_s << QStringList{u"Lleida"_s} << false;
            QTest::addRow("%s the only one in another case", engine)
                << e << u"lleida"_s << QStringList{u"Lleida"_s} << true;
            QTest::addRow("%s double quote", engine) << e << u"\"A"_s << QStringList() << false;
        }
    }
    void suggestions()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, entries);
        QFETCH(bool, boxShown);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(addZones(fixture));
        const CatalogQueries queries(fixture.catalog());
        ZoneSuggestions suggestions(queries);

        QVERIFY(suggestions.refresh(typed).ok);
        QCOMPARE(suggestions.entries(), entries);
        QCOMPARE(suggestions.boxShown(), boxShown);
        // A refresh leaves nothing highlighted, whatever it found.
        QCOMPARE(suggestions.highlighted(), -1);
    }

    // Up and Down walk round the entries and put each in the field.
    void arrowsWrapAround()
    {
        TestCatalog fixture;
        QVERIFY(openZoneCatalog(fixture));
        const CatalogQueries queries(fixture.catalog());
        ZoneSuggestions suggestions(queries);
        QVERIFY(suggestions.refresh(QString()).ok);
        // Seven distinct zones, so last is 6.
        const qsizetype last = suggestions.entries().size() - 1;

        // With nothing highlighted, Up starts from the end: -1 goes to 6. The later calls pass as
        // field text what the previous outcome put there.
        ZoneKeyOutcome outcome = suggestions.keyPressed(ZoneKey::Up, QString(), QString());
        QCOMPARE(suggestions.highlighted(), last);
        QCOMPARE(outcome.fieldText, std::optional<QString>(u"Lleida"_s));
        QVERIFY(outcome.consumed);
        outcome = suggestions.keyPressed(ZoneKey::Down, u"Lleida"_s, QString());
        QCOMPARE(suggestions.highlighted(), 0);
        QCOMPARE(outcome.fieldText, std::optional<QString>(u"C"_s));
        outcome = suggestions.keyPressed(ZoneKey::Up, u"C"_s, QString());
        QCOMPARE(suggestions.highlighted(), last);
        outcome = suggestions.keyPressed(ZoneKey::Down, u"Lleida"_s, QString());
        // Two steps down from the last entry: 6 wraps to 0, then 0 goes to 1, which is A.
        outcome = suggestions.keyPressed(ZoneKey::Down, u"C"_s, QString());
        QCOMPARE(suggestions.highlighted(), 1);
        QCOMPARE(outcome.fieldText, std::optional<QString>(u"A"_s));

        // Typing the highlighted entry out closes the box and lets the key through.
        outcome = suggestions.keyPressed(ZoneKey::Typing, u"A"_s, u"A"_s);
        // The outcome tells the widget to close the box, and no new query is requested. The
        // suggestions have already changed their own state, as boxShown shows below.
        QVERIFY(outcome.closeBox);
        QVERIFY(!outcome.consumed);
        QVERIFY(!outcome.refreshFor);
        QVERIFY(!suggestions.boxShown());
        // With the box hidden the arrows do nothing.
        outcome = suggestions.keyPressed(ZoneKey::Down, u"A"_s, QString());
        // Left unconsumed, the key goes on to the field, whose text stays as it was.
        QVERIFY(!outcome.consumed);
        QVERIFY(!outcome.fieldText);
    }

    // A selectionStart of -1 means no selection, as in QLineEdit.
    void textAfterKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("selectionStart");
        QTest::addColumn<int>("selectionLength");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<bool>("backspace");
        QTest::addColumn<QString>("after");
        QTest::newRow("typed at the end") << u"Nor"_s << 3 << -1 << 0 << u"t"_s << false << u"Nort"_s;
        QTest::newRow("typed inside") << u"Nrte"_s << 1 << -1 << 0 << u"o"_s << false << u"Norte"_s;
        // The selection covers positions 1 to 4, "orte", so only N remains before the inserted
        // apostrophe.
        QTest::newRow("typed over a selection") << u"Norte"_s << 5 << 1 << 4 << u"'"_s << false << u"N'"_s;
        QTest::newRow("backspace") << u"Norte"_s << 5 << -1 << 0 << QString() << true << u"Nort"_s;
        QTest::newRow("backspace at the start") << u"Norte"_s << 0 << -1 << 0 << QString() << true << u"Norte"_s;
        // The selection goes as a whole and the caret is ignored; deleting one character before
        // position 3 would give "Note".
        QTest::newRow("backspace on a selection") << u"Norte"_s << 3 << 0 << 3 << QString() << true << u"te"_s;
    }
    void textAfterKey()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(int, selectionStart);
        QFETCH(int, selectionLength);
        QFETCH(QString, inserted);
        QFETCH(bool, backspace);
        QFETCH(QString, after);
        QCOMPARE(ZoneSuggestions::textAfterKey(text, caret, selectionStart, selectionLength, inserted, backspace),
                 after);
    }

    // The real field: focus, typing, Backspace, arrows, Enter and Esc.
    void keyboard()
    {
        TestCatalog fixture;
        QVERIFY(openZoneCatalog(fixture));
        const CatalogQueries queries(fixture.catalog());
        ZoneWindow view(queries);
        // Focus is only delivered in an active window, and everything below depends on it.
        QVERIFY(QTest::qWaitForWindowActive(&view.window));

        view.field()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(view.box()->isVisible());
        QCOMPARE(view.shownEntries().mid(0, 3), (QStringList{u"C"_s, u"A"_s, u"B"_s}));

        // A prefix without matches hides the box; Backspace back to one shows it again.
        QTest::keyClicks(view.field(), u"Lx"_s);
        QCOMPARE(view.field()->text(), u"Lx"_s);
        QVERIFY(!view.box()->isVisible());
        QTest::keyClick(view.field(), Qt::Key_Backspace);
        QCOMPARE(view.field()->text(), u"L"_s);
        QVERIFY(view.box()->isVisible());
        QCOMPARE(view.shownEntries(), (QStringList{u"L'Hospitalet"_s, u"Lleida"_s}));

        // An apostrophe is typed and matched like any character.
        QTest::keyClick(view.field(), '\'');
        QCOMPARE(view.field()->text(), u"L'"_s);
        QCOMPARE(view.shownEntries(), QStringList{u"L'Hospitalet"_s});
        QVERIFY(view.box()->isVisible());
        // Back to the prefix L and its two matches, which the arrow steps below rely on.
        QTest::keyClick(view.field(), Qt::Key_Backspace);

        // Down from none is the first, Up from the first the last; the field follows.
        QTest::keyClick(view.field(), Qt::Key_Down);
        QCOMPARE(view.field()->text(), u"L'Hospitalet"_s);
        QCOMPARE(view.list()->currentRow(), 0);
        QTest::keyClick(view.field(), Qt::Key_Up);
        QCOMPARE(view.field()->text(), u"Lleida"_s);
        // The caret goes to the end of the six letters, ready for more typing.
        QCOMPARE(view.field()->cursorPosition(), 6);
        QTest::keyClick(view.field(), Qt::Key_Down);
        QCOMPARE(view.field()->text(), u"L'Hospitalet"_s);
        // Arrows change the field without filtering again. If they did, the list would shrink to
        // L'Hospitalet and the next Down could not reach Lleida.
        QVERIFY(view.box()->isVisible());

        // Enter takes the highlighted entry and moves on to the long description.
        QTest::keyClick(view.field(), Qt::Key_Down);
        QTest::keyClick(view.field(), Qt::Key_Return);
        QCOMPARE(view.field()->text(), u"Lleida"_s);
        QVERIFY(!view.box()->isVisible());
        QTRY_VERIFY(view.longDesc->hasFocus());

        // Back in the field: the only match typed out hides the box; Esc closes it and stays.
        view.field()->setFocus(Qt::TabFocusReason);
        QVERIFY(!view.box()->isVisible());
        // Clearing from code is not a key press. The Backspace that follows has nothing to delete
        // but still makes the box show the suggestions for an empty field.
        view.field()->clear();
        QTest::keyClick(view.field(), Qt::Key_Backspace);
        QVERIFY(view.box()->isVisible());
        QTest::keyClick(view.field(), Qt::Key_Escape);
        QVERIFY(!view.box()->isVisible());
        QVERIFY(view.field()->hasFocus());

        // Leaving the field closes the box, also with Tab, which passes through the field's keys.
        QTest::keyClick(view.field(), 'c');
        // The only match is C, but in another case, so the box is shown. The c stays in the field
        // and opens the box again when focus returns below.
        QVERIFY(view.box()->isVisible());
        view.other->setFocus(Qt::TabFocusReason);
        QVERIFY(!view.box()->isVisible());
        view.field()->setFocus(Qt::TabFocusReason);
        QVERIFY(view.box()->isVisible());
        QTest::keyClick(view.field(), Qt::Key_Tab);
        QTRY_VERIFY(view.longDesc->hasFocus());
        QVERIFY(!view.box()->isVisible());
    }

    // A click highlights an entry and copies it; a double click also moves on.
    void mouse()
    {
        TestCatalog fixture;
        QVERIFY(openZoneCatalog(fixture));
        const CatalogQueries queries(fixture.catalog());
        ZoneWindow view(queries);
        QVERIFY(QTest::qWaitForWindowActive(&view.window));
        view.field()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(view.box()->isVisible());

        QListWidget *list = view.list();
        // Item rectangles are in viewport coordinates, so the clicks go to the viewport and not to
        // the list.
        const QRect second = list->visualItemRect(list->item(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(view.field()->text(), u"A"_s);
        QCOMPARE(view.zone->suggestions().highlighted(), 1);
        QVERIFY(view.field()->hasFocus());
        // The list must stay open and unfiltered after a click, or there would be no third item to
        // click next.
        QVERIFY(view.box()->isVisible());

        // A double click as the user makes it: a click, then the second press.
        const QRect third = list->visualItemRect(list->item(2));
        // The first click of a double click must neither close the box nor leave the field,
        // otherwise the second press would miss the entry.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
        QCOMPARE(view.field()->text(), u"B"_s);
        QVERIFY(view.field()->hasFocus());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, third.center());
        QCOMPARE(view.field()->text(), u"B"_s);
        QTRY_VERIFY(view.longDesc->hasFocus());
        QVERIFY(!view.box()->isVisible());
    }
};

QV_TEST_MAIN(ZoneEntryTest)
#include "tst_zoneentry.moc"
