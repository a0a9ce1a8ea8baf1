// Resolving names inside a folder with symbolic links in it.

#include "core/DataFolderPath.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Each row resolves one name against a newly built folder whose links lead inside, outside,
// nowhere or round in a circle.
class DataFolderPathTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resolveInsideFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // relative to the test folder; empty: refused
        QTest::newRow("plain file") << u"Pic1.dat"_s << u"data/Pic1.dat"_s;
        QTest::newRow("file not there yet") << u"nuevo/sub/a.html"_s << u"data/nuevo/sub/a.html"_s;
        QTest::newRow("link to a file inside") << u"enlace-dentro"_s << u"data/Pic1.dat"_s;
        QTest::newRow("link to a file outside") << u"enlace-fuera"_s << QString();
        QTest::newRow("file under a linked folder outside") << u"carpeta-fuera/x.txt"_s << QString();
        QTest::newRow("new file under a linked folder outside") << u"carpeta-fuera/nuevo.txt"_s << QString();
        QTest::newRow("dangling link leading out") << u"roto-fuera"_s << QString();
        // A target that does not exist yet is accepted as long as it would lie inside, and the
        // result names the target, not the link.
        QTest::newRow("dangling link staying inside") << u"roto-dentro"_s << u"data/por-crear.txt"_s;
        // What counts is where the link ends: its path passes through the outer folder and comes
        // back.
        QTest::newRow("relative link out and back in") << u"vuelta"_s << u"data/Pic1.dat"_s;
        QTest::newRow("dot-dot out of the folder") << u"../fuera/x.txt"_s << QString();
        // The dot-dot cancels the name before it without following the link. Followed first, it
        // would lead to the parent of "fuera", where there is no Pic1.dat.
        QTest::newRow("dot-dot after a linked folder") << u"carpeta-fuera/../Pic1.dat"_s << u"data/Pic1.dat"_s;
        QTest::newRow("loop of links") << u"bucle-a"_s << QString();
    }
    void resolveInsideFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The temporary path may itself run through a link, so it is made canonical; otherwise the
        // resolved paths would not match root + expected.
        const QString root = QFileInfo(dir.path()).canonicalFilePath() + u'/';
        const QString data = root + u"data/"_s;
        QVERIFY(QDir().mkpath(data) && QDir().mkpath(root + u"fuera"_s));
        // Opening for writing creates an empty file, and the temporary QFile closes it at the end
        // of the statement.
        QFile(data + u"Pic1.dat"_s).open(QIODevice::WriteOnly);
        QFile(root + u"fuera/x.txt"_s).open(QIODevice::WriteOnly);
        QVERIFY(QFile::link(data + u"Pic1.dat"_s, data + u"enlace-dentro"_s));
        QVERIFY(QFile::link(root + u"fuera/x.txt"_s, data + u"enlace-fuera"_s));
        QVERIFY(QFile::link(root + u"fuera"_s, data + u"carpeta-fuera"_s));
        QVERIFY(QFile::link(root + u"fuera/nada.txt"_s, data + u"roto-fuera"_s));
        // A relative target is stored as given and is read from the folder of the link, here
        // data/.
        QVERIFY(QFile::link(u"por-crear.txt"_s, data + u"roto-dentro"_s));
        QVERIFY(QFile::link(u"../fuera/../data/Pic1.dat"_s, data + u"vuelta"_s));
        QVERIFY(QFile::link(u"bucle-b"_s, data + u"bucle-a"_s));
        QVERIFY(QFile::link(u"bucle-a"_s, data + u"bucle-b"_s));

        // The folder named through a link of its own is the folder itself.
        QVERIFY(QFile::link(data, root + u"datos-enlace"_s));
        // Both spellings of the folder must give the same answer, always expressed through the
        // real data/ path.
        for (const QString &folder : QStringList{data, root + u"datos-enlace/"_s}) {
            const FolderPathResult resolved = ResolveInsideFolder(folder, name);
            if (expected.isEmpty()) {
                QVERIFY2(!resolved.ok(), qPrintable(resolved.path));
                // A refusal has to quote the name as the caller gave it.
                QVERIFY2(resolved.message.contains(u"«"_s + name + u"»"_s), qPrintable(resolved.message));
            } else {
                QVERIFY2(resolved.ok(), qPrintable(resolved.message));
                QCOMPARE(resolved.path, root + expected);
                QCOMPARE(resolved.message, QString());
            }
        }
    }
};

QV_TEST_GUILESS_MAIN(DataFolderPathTest)
#include "tst_datafolderpath.moc"
