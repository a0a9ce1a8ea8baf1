/*
 * Checks that FitPictureInBox scales a picture to its box without changing the shape and centres
 * it in the room the margin leaves, each data row being one call compared with the exact rectangle
 * expected.
 */
#include "support/TestMain.h"

#include "editor/PictureFit.h"

#include <QTest>

class TestPictureFit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fitsAndCentres_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<int>("margin");
        QTest::addColumn<QRect>("place");
        // The room is the box less the margin; half the margin on each side.
        QTest::newRow("wide fills the width") << QSize(400, 100) << QSize(106, 106) << 6 << QRect(3, 40, 100, 25);
        // The picture comes out 25 by 100, so x is 3 + (100 - 25) / 2 = 40 with the half pixel
        // dropped.
        QTest::newRow("tall fills the height") << QSize(100, 400) << QSize(106, 106) << 6 << QRect(40, 3, 25, 100);
        QTest::newRow("same shape as the room") << QSize(50, 25) << QSize(206, 106) << 6 << QRect(3, 3, 200, 100);
        QTest::newRow("small grows") << QSize(10, 10) << QSize(66, 106) << 6 << QRect(3, 23, 60, 60);
        QTest::newRow("large shrinks") << QSize(3000, 2000) << QSize(156, 106) << 6 << QRect(3, 3, 150, 100);
        QTest::newRow("no margin") << QSize(20, 10) << QSize(100, 100) << 0 << QRect(0, 25, 100, 50);
        // At scale 0.1 the height would be 0.1, but one whole pixel is expected; y is 3 + 99 / 2 =
        // 52.
        QTest::newRow("one pixel line") << QSize(1000, 1) << QSize(106, 106) << 6 << QRect(3, 52, 100, 1);
        // Without area in the picture or in the room, the result is a null rectangle.
        QTest::newRow("empty picture") << QSize(0, 0) << QSize(106, 106) << 6 << QRect();
        QTest::newRow("margin fills the box") << QSize(10, 10) << QSize(6, 6) << 6 << QRect();
    }
    void fitsAndCentres()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, box);
        QFETCH(int, margin);
        QFETCH(QRect, place);
        QCOMPARE(FitPictureInBox(picture, box, margin), place);
    }
};

QV_TEST_GUILESS_MAIN(TestPictureFit)
#include "tst_picturefit.moc"
