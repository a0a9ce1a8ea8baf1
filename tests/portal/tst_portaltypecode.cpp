/*
 * Checks the number PortalTypeCode gives to a property type, from two sides. A table of captions
 * pins down case, old and corrected spellings, and the fallback. A second test reads the field
 * definitions of a test catalog and runs its real "Tipo" options through the same function, so a
 * starter caption that the function doesn't know is noticed.
 */
#include "catalog/FieldDefinitions.h"
#include "portal/PortalTypeCode.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include <QTest>

using namespace Qt::StringLiterals;

class PortalTypeCodeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("code");
        QTest::newRow("new build") << u"Obra Nueva"_s << 0;
        QTest::newRow("sale") << u"VENTA"_s << 1;
        QTest::newRow("flats") << u"Pisos"_s << 1;
        QTest::newRow("houses") << u"casas"_s << 2;
        QTest::newRow("land") << u"Terrenos"_s << 3;
        QTest::newRow("rentals") << u"Alquiler"_s << 4;
        // Catalogs made with the old captions and those made with the corrected ones.
        QTest::newRow("estates, old caption") << u"Fincas Rusticas"_s << 8;
        QTest::newRow("estates, upper case") << u"FINCAS RUSTICAS"_s << 8;
        QTest::newRow("estates, with its accent") << u"Fincas Rústicas"_s << 8;
        QTest::newRow("estates, accent in upper case") << u"FINCAS RÚSTICAS"_s << 8;
        QTest::newRow("premises") << u"Locales"_s << 9;
        QTest::newRow("garages, old caption") << u"Garages"_s << 10;
        QTest::newRow("garages, corrected") << u"Garajes"_s << 10;
        QTest::newRow("garages, upper case") << u"GARAJES"_s << 10;
        QTest::newRow("anything else is a flat") << u"Chalés"_s << 1;
        // A null string takes the same fallback as an unknown caption.
        QTest::newRow("no value") << QString() << 1;
        // The leading space is enough to miss "casas", which would give 2, so the result is the
        // fallback 1.
        QTest::newRow("not trimmed, as the portal compares") << u" Casas"_s << 1;
    }
    void codes()
    {
        QFETCH(QString, type);
        QFETCH(int, code);
        QCOMPARE(PortalTypeCode(type), code);
    }

    // Every option of a new catalog's "Tipo" field has a code of its own.
    void starterOptionsAllHaveTheirCode_data() { TestCatalog::addEngineRows(); }
    void starterOptionsAllHaveTheirCode()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        const CatalogResult<FieldDefinitions> definitions = FieldDefinitions::LoadFieldDefinitions(fixture.catalog());
        QVERIFY(definitions.ok());
        // The field is found by its caption, not by a fixed id; -1 remains when no caption
        // matches.
        int typeField = -1;
        for (const FieldDefinition &field : definitions.value().definitions()) {
            if (definitions.value().caption(field.FieldDefId) == u"Tipo"_s)
                typeField = field.FieldDefId;
        }
        QList<int> codes;
        for (const QString &option : definitions.value().options(typeField))
            codes << PortalTypeCode(option);
        // The order of the options counts as well as their codes. An option the function didn't
        // recognise would come out as 1, giving a second 1 in the list and failing here.
        QCOMPARE(codes, (QList<int>{0, 1, 2, 3, 4, 8, 9, 10}));
    }
};

QV_TEST_GUILESS_MAIN(PortalTypeCodeTest)
#include "tst_portaltypecode.moc"
