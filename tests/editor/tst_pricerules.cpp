/*
 * Checks the price field and the front-page limit as plain calls that return values, with no
 * window or catalog involved. PriceRules reads a typed price in a given locale and produces the
 * field text, the list cell and the peseta text; the tests follow a text through typing, leaving
 * the field and coming back to it. FeaturedLimit decides what a status change leads to; its tests
 * go from stepFor() through the question to outcomeOf() and keep the featured count in step. In
 * the status tests 0 is published, 1 featured and 2 archived.
 */
#include "core/Vocabulary.h"
#include "editor/FeaturedLimit.h"
#include "editor/PriceRules.h"
#include "support/TestMain.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Allows StatusChangeStep to be a column of a QTest data table; the macro has to stand at global
// scope, before addColumn and QFETCH use the type.
Q_DECLARE_METATYPE(StatusChangeStep)

namespace {

// Fixed locales keep the expected separators independent of the machine's own settings: 1234.5 is
// 1.234,50 in the first and 1,234.50 in the second.
const QLocale Spanish(QLocale::Spanish, QLocale::Spain);
const QLocale English(QLocale::English, QLocale::UnitedStates);
// The colon has to disappear in the error message, which notNumeric() compares with the bare word
// Precio.
const QString PriceCaption = u"Precio:"_s;

} // namespace

class PriceRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A price typed as 1000: grouped with two decimals after leaving, grouped whole
    // in the list, and 166.386 pesetas in parentheses.
    void typedPrice_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("listCell");
        QTest::addColumn<QString>("pesetas");
        QTest::addColumn<QString>("editing");

        QTest::newRow("es 1000") << Spanish << u"1000"_s << u"1.000,00"_s << u"1.000"_s << u"(166.386 PTA)"_s
                                 << u"1000,00"_s;
        // 1234.5 times 166.386 is 205403.517, shown as 205.404; the list cell rounds the half up
        // to 1.235.
        QTest::newRow("es grouped with decimals")
            << Spanish << u"1.234,5"_s << u"1.234,50"_s << u"1.235"_s << u"(205.404 PTA)"_s << u"1234,50"_s;
        QTest::newRow("es 150000") << Spanish << u"150000"_s << u"150.000,00"_s << u"150.000"_s << u"(24.957.900 PTA)"_s
                                   << u"150000,00"_s;
        // 0.01 times 166.386 is about 1.66, which rounds to 2 pesetas, while the whole-number list
        // cell rounds the same price down to 0.
        QTest::newRow("es half a peseta rounds up")
            << Spanish << u"0,01"_s << u"0,01"_s << u"0"_s << u"(2 PTA)"_s << u"0,01"_s;
        QTest::newRow("es zero") << Spanish << u"0"_s << u"0,00"_s << u"0"_s << u"(0 PTA)"_s << u"0,00"_s;
        QTest::newRow("en 1000") << English << u"1000"_s << u"1,000.00"_s << u"1,000"_s << u"(166,386 PTA)"_s
                                 << u"1000.00"_s;
    }
    void typedPrice()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, listCell);
        QFETCH(QString, pesetas);
        QFETCH(QString, editing);
        const PriceRules rules(locale);

        // The two flags say that the list has rows and that the change isn't suppressed, the
        // combination in which the list cell is expected to follow.
        const PriceTextChange change = rules.textChanged(typed, true, false);
        // A readable price is left as typed while the user is still in the field; grouping and
        // decimals come only from leave().
        QVERIFY(!change.replacementText);
        QCOMPARE(change.listCell, std::optional<QString>(listCell));
        QCOMPARE(change.pesetas, pesetas);

        const PriceLeave leave = rules.leave(typed, PriceCaption);
        QVERIFY(leave.accepted);
        QCOMPARE(leave.text, shown);
        QVERIFY(leave.message.isEmpty());

        // Back in the field the text is plain for editing, and it reads as the same price.
        QCOMPARE(rules.editingText(leave.text), editing);
        // Going from 1.000,00 to 1000,00 must not change the value, or entering the field and
        // leaving it again would alter the price.
        QCOMPARE(rules.read(rules.editingText(leave.text)), rules.read(leave.text));
        QCOMPARE(rules.pesetaText(leave.text), pesetas);
    }

    void notNumeric_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("typed");
        QTest::newRow("letters") << Spanish << u"abc"_s;
        QTest::newRow("digits and letters") << Spanish << u"100abc"_s;
        // The point groups thousands in Spanish, so one with a single digit after it makes the
        // text unreadable rather than 12.5 or 125.
        QTest::newRow("point as decimal in Spanish") << Spanish << u"12.5"_s;
        QTest::newRow("comma as decimal in English") << English << u"12,5"_s;
    }
    void notNumeric()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, typed);
        const PriceRules rules(locale);

        const PriceTextChange change = rules.textChanged(typed, true, false);
        QVERIFY(!change.replacementText);
        // A text that is no price leaves the list cell alone and empties the peseta text, so no
        // amount from an earlier keystroke stays beside it.
        QVERIFY(!change.listCell);
        QCOMPARE(change.pesetas, QString());

        const PriceLeave leave = rules.leave(typed, PriceCaption);
        QVERIFY(!leave.accepted);
        QCOMPARE(leave.message, u"El campo Precio sólo admite valores numéricos"_s);
        QCOMPARE(leave.text, typed);
        // Nothing to reformat for editing.
        QCOMPARE(rules.editingText(typed), typed);
    }

    // A blank price becomes "0" only while the list has rows and the change is the user's.
    void blankText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("listHasRows");
        QTest::addColumn<bool>("suppressChange");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("empty, user change") << QString() << true << false << true;
        QTest::newRow("blanks, user change") << u"   "_s << true << false << true;
        QTest::newRow("empty list") << QString() << false << false << false;
        QTest::newRow("change from the program") << QString() << true << true << false;
    }
    void blankText()
    {
        QFETCH(QString, typed);
        QFETCH(bool, listHasRows);
        QFETCH(bool, suppressChange);
        QFETCH(bool, replaced);
        const PriceTextChange change = PriceRules(Spanish).textChanged(typed, listHasRows, suppressChange);
        // The list cell and the pesetas already belong to the replacement 0, so one call gives a
        // consistent set.
        if (replaced) {
            QCOMPARE(change.replacementText, std::optional<QString>(u"0"_s));
            QCOMPARE(change.listCell, std::optional<QString>(u"0"_s));
            QCOMPARE(change.pesetas, u"(0 PTA)"_s);
        } else {
            QVERIFY(!change.replacementText);
            QVERIFY(!change.listCell);
            QCOMPARE(change.pesetas, QString());
        }
    }

    // The list cell follows only the user's own changes; the peseta box follows every change.
    void listCellOnlyForUserChanges()
    {
        const PriceRules rules(Spanish);
        // Suppressed, though the list has rows: 2500 times 166.386 gives 415965 pesetas and no
        // list cell.
        const PriceTextChange loaded = rules.textChanged(u"2500"_s, true, true);
        QVERIFY(!loaded.listCell);
        QCOMPARE(loaded.pesetas, u"(415.965 PTA)"_s);
        const PriceTextChange noRows = rules.textChanged(u"2500"_s, false, false);
        QVERIFY(!noRows.listCell);
        QCOMPARE(noRows.pesetas, u"(415.965 PTA)"_s);
    }

    void storedPrice()
    {
        const PriceRules rules(Spanish);
        // A stored number gives the same texts as a typed one; 1234.5 ends up like 1.234,5 in
        // typedPrice().
        QCOMPARE(rules.shownText(1234.5), u"1.234,50"_s);
        QCOMPARE(rules.listCellText(1234.5), u"1.235"_s);
        QCOMPARE(rules.pesetaText(1234.5), u"(205.404 PTA)"_s);
        QCOMPARE(PriceRules::toPesetas(1000), 166386.0);
        QCOMPARE(rules.read(u"1.000,00"_s), std::optional<double>(1000.0));
    }

    void fieldName()
    {
        QCOMPARE(PriceRules::fieldName(u"Precio:"_s), u"Precio"_s);
        QCOMPARE(PriceRules::fieldName(u"Referencia:"_s), u"Referencia"_s);
        QCOMPARE(PriceRules::fieldName(QString()), QString());
    }

    // What leaving the status list leads to, with the front-page limit of the template.
    void statusChangeStep_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("previousStatus");
        QTest::addColumn<int>("newStatus");
        QTest::addColumn<int>("featuredCount");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<StatusChangeStep>("step");

        // A change to 1 asks once the count, taken before the change, has reached the limit: with
        // a limit of 6, a count of 6 asks and 5 does not.
        QTest::newRow("seventh of six asks") << 6 << 0 << 1 << 6 << false << StatusChangeStep::AskReplacement;
        QTest::newRow("archived to featured, full") << 6 << 2 << 1 << 6 << false << StatusChangeStep::AskReplacement;
        QTest::newRow("already beyond the limit asks") << 6 << 0 << 1 << 8 << false << StatusChangeStep::AskReplacement;
        QTest::newRow("sixth of six fits") << 6 << 0 << 1 << 5 << false << StatusChangeStep::Paint;
        // Without a change of status nothing happens, even with the front page full.
        QTest::newRow("unchanged featured") << 6 << 1 << 1 << 6 << false << StatusChangeStep::None;
        QTest::newRow("unchanged published") << 6 << 0 << 0 << 6 << false << StatusChangeStep::None;
        QTest::newRow("out of the front page, full") << 6 << 1 << 0 << 6 << false << StatusChangeStep::Paint;
        QTest::newRow("to archived, full") << 6 << 0 << 2 << 6 << false << StatusChangeStep::Paint;
        // With a limit of 0 the count of 0 has already reached it, so the first featured product
        // asks.
        QTest::newRow("no front page at all") << 0 << 0 << 1 << 0 << false << StatusChangeStep::AskReplacement;
        // Read-only turns the asking case into Restore; with room left, the change is painted as
        // before.
        QTest::newRow("read-only, full") << 6 << 0 << 1 << 6 << true << StatusChangeStep::Restore;
        QTest::newRow("read-only, room left") << 6 << 0 << 1 << 2 << true << StatusChangeStep::Paint;
    }
    void statusChangeStep()
    {
        QFETCH(int, limit);
        QFETCH(int, previousStatus);
        QFETCH(int, newStatus);
        QFETCH(int, featuredCount);
        QFETCH(bool, readOnly);
        QFETCH(StatusChangeStep, step);
        QCOMPARE(FeaturedLimit(limit).stepFor(previousStatus, newStatus, featuredCount, readOnly), step);
    }

    void replacementQuestion()
    {
        const Vocabulary vocabulary;
        // The unmodified vocabulary names the products Inmueble and Inmuebles; both forms enter
        // the text.
        QCOMPARE(FeaturedLimit(6).replacementQuestion(vocabulary.messages()),
                 u"La Plantilla de Diseño Web actual no permite más de 6 Inmuebles en Portada.\n\n"
                 u"¿Desea quitar de Portada el anuncio más antiguo y substituirlo por el Inmueble actual?"_s);

        SectorVocabulary cars;
        cars.ItemSingular = u"Vehículo"_s;
        cars.ItemPlural = u"Vehículos"_s;
        // The plural follows the limit and the singular comes at the end, so a sector has to set
        // both words to get the whole question in its own terms.
        const QString question = FeaturedLimit(3).replacementQuestion(Vocabulary(cars).messages());
        QVERIFY2(question.startsWith(u"La Plantilla de Diseño Web actual no permite más de 3 Vehículos en Portada."_s),
                 qPrintable(question));
        QVERIFY2(question.endsWith(u"el Vehículo actual?"_s), qPrintable(question));
    }

    // Yes keeps the new status and hands the window the save, the demotion and the
    // reload; No brings back the previous status and touches nothing.
    void replacementAnswer()
    {
        const ReplacementOutcome yes = FeaturedLimit::outcomeOf(ReplacementAnswer::Yes, 0, 1);
        QVERIFY(yes.saveProductShown);
        QVERIFY(yes.demoteOldestFeatured);
        QVERIFY(yes.reloadList);
        QCOMPARE(yes.status, 1);

        // Two previous values show that No returns the status passed in and not a fixed 0.
        for (const int previous : {0, 2}) {
            const ReplacementOutcome no = FeaturedLimit::outcomeOf(ReplacementAnswer::No, previous, 1);
            QVERIFY(!no.saveProductShown);
            QVERIFY(!no.demoteOldestFeatured);
            QVERIFY(!no.reloadList);
            QCOMPARE(no.status, previous);
        }
    }

    void featuredCountChange_data()
    {
        QTest::addColumn<int>("previousStatus");
        QTest::addColumn<int>("newStatus");
        QTest::addColumn<int>("change");
        QTest::newRow("published to featured") << 0 << 1 << 1;
        QTest::newRow("archived to featured") << 2 << 1 << 1;
        QTest::newRow("featured to published") << 1 << 0 << -1;
        QTest::newRow("featured to archived") << 1 << 2 << -1;
        // Only entering or leaving 1 moves the count; between 0 and 2 it stays.
        QTest::newRow("published to archived") << 0 << 2 << 0;
        QTest::newRow("featured unchanged") << 1 << 1 << 0;
    }
    void featuredCountChange()
    {
        QFETCH(int, previousStatus);
        QFETCH(int, newStatus);
        QFETCH(int, change);
        QCOMPARE(FeaturedLimit::featuredCountChange(previousStatus, newStatus), change);
    }

    // A fill counts every featured row, also beyond the limit, and asks nothing.
    void featuredCountOfFill()
    {
        QCOMPARE(FeaturedLimit::featuredCountOf({}), 0);
        QCOMPARE(FeaturedLimit::featuredCountOf({0, 1, 2, 1, 1, 0}), 3);
        QCOMPARE(FeaturedLimit::featuredCountOf(QList<int>(8, 1)), 8);
    }

    // The whole sequence with a limit of 6: six featured, a seventh chosen, answered No
    // and then Yes; after Yes the reload finds six featured again.
    void seventhFeaturedProduct()
    {
        const FeaturedLimit limit(6);
        QList<int> statuses{1, 1, 1, 1, 1, 1, 0};
        int featuredCount = FeaturedLimit::featuredCountOf(statuses);
        QCOMPARE(featuredCount, 6);

        // The seventh product is still 0 in the list; its new status 1 is passed only to stepFor()
        // and outcomeOf() until Yes is answered.
        int previous = statuses.last();
        QCOMPARE(limit.stepFor(previous, 1, featuredCount, false), StatusChangeStep::AskReplacement);
        const ReplacementOutcome no = FeaturedLimit::outcomeOf(ReplacementAnswer::No, previous, 1);
        previous = no.status;
        QCOMPARE(previous, 0);
        QCOMPARE(FeaturedLimit::featuredCountOf(statuses), featuredCount);

        QCOMPARE(limit.stepFor(previous, 1, featuredCount, false), StatusChangeStep::AskReplacement);
        const ReplacementOutcome yes = FeaturedLimit::outcomeOf(ReplacementAnswer::Yes, previous, 1);
        QVERIFY(yes.demoteOldestFeatured);
        statuses.last() = yes.status;
        statuses.first() = 0; // what the demotion does to the oldest
        // One came in and one went out: 0, 1, 1, 1, 1, 1, 1 counts six again.
        featuredCount = FeaturedLimit::featuredCountOf(statuses);
        QCOMPARE(featuredCount, 6);
        // Taking another product off the front page makes room again.
        QCOMPARE(limit.stepFor(1, 0, featuredCount, false), StatusChangeStep::Paint);
        // The step only reports Paint, so the count is adjusted separately: 6 - 1 = 5, which is
        // below the limit for the next product.
        featuredCount += FeaturedLimit::featuredCountChange(1, 0);
        QCOMPARE(limit.stepFor(0, 1, featuredCount, false), StatusChangeStep::Paint);
    }
};

QV_TEST_GUILESS_MAIN(PriceRulesTest)
#include "tst_pricerules.moc"
