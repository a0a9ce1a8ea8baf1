/*
 * Checks how templates are copied from the program folder to an agency's data folder, and how that
 * copy is undone. Each row fills two temporary folders, runs InstallShippedTemplates, compares the
 * result and the folder's contents, and then passes the result to RemoveInstalledTemplates, which
 * must restore the earlier state. Files are written with the prefix "shipped " or "own ", so the
 * content tells which of two files with the same name survived.
 */
#include "core/ShippedTemplates.h"
#include "support/SftpServer.h" // readAll, writeFile
#include "support/TestMain.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class ShippedTemplatesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // shipped: the program folder's templates. present: what the data folder holds first,
    // a trailing "/" for a folder. Afterwards it holds that and `copied`, nothing else.
    void install_data()
    {
        QTest::addColumn<QStringList>("shipped");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("copied");
        QTest::addColumn<QString>("messagePart");

        const QString def = u"Default.qvt"_s;
        const QString modern = u"Modern.qvt"_s;
        QTest::newRow("fresh folder gets every template")
            << QStringList{def, modern} << QStringList{} << true << QStringList{def, modern} << QString();
        QTest::newRow("nothing shipped, nothing there")
            << QStringList{} << QStringList{} << false << QStringList{} << u"falta"_s;
        // Default.qvt decides the outcome: if it is neither shipped nor already present, the
        // install fails, and Modern.qvt must not be left behind on its own.
        QTest::newRow("no default shipped: the others are not copied either")
            << QStringList{modern} << QStringList{} << false << QStringList{} << u"Default.qvt"_s;
        // An existing file is not overwritten and is not reported as copied, so undoing the
        // install later cannot delete it.
        QTest::newRow("the agency's own default is kept")
            << QStringList{def, modern} << QStringList{def} << true << QStringList{modern} << QString();
        QTest::newRow("a default already there needs nothing shipped")
            << QStringList{} << QStringList{def} << true << QStringList{} << QString();
        // The name is taken, but by a folder, so it does not count as a default template. The
        // copied list is empty again even though Modern.qvt could have been copied.
        QTest::newRow("a folder named like the default: what was copied is taken back")
            << QStringList{def, modern} << QStringList{def + u'/'} << false << QStringList{} << u"no es un fichero"_s;
        QTest::newRow("files that are not templates stay behind")
            << QStringList{def, u"notas.txt"_s} << QStringList{} << true << QStringList{def} << QString();
    }
    void install()
    {
        QFETCH(QStringList, shipped);
        QFETCH(QStringList, present);
        QFETCH(bool, ok);
        QFETCH(QStringList, copied);
        QFETCH(QString, messagePart);

        QTemporaryDir program;
        QTemporaryDir data;
        QVERIFY(program.isValid() && data.isValid());
        const QDir shippedDir(ShippedTemplatesFolder(program.path()));
        // Created even when nothing is shipped, so those rows test an empty template folder rather
        // than one that does not exist.
        QVERIFY(QDir().mkpath(shippedDir.path()));
        for (const QString &name : shipped)
            QVERIFY(writeFile(shippedDir.filePath(name), "shipped " + name.toUtf8()));
        for (const QString &name : present) {
            if (name.endsWith(u'/'))
                QVERIFY(QDir(data.path()).mkdir(name.chopped(1)));
            else
                QVERIFY(writeFile(QDir(data.path()).filePath(name), "own " + name.toUtf8()));
        }
        const QStringList before = QDir(data.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        const TemplateInstallResult result = InstallShippedTemplates(program.path(), data.path());
        QCOMPARE(result.ok, ok);
        // An empty messagePart is contained in every text, so for the successful rows it is the
        // next check that matters: the message is empty exactly when ok is true.
        QVERIFY2(result.message.contains(messagePart), qPrintable(result.message));
        QCOMPARE(result.message.isEmpty(), ok);
        QStringList copiedNames;
        for (const QString &path : result.copiedPaths) {
            QCOMPARE(QFileInfo(path).absolutePath(), QDir(data.path()).absolutePath());
            copiedNames << QFileInfo(path).fileName();
        }
        // Compares the order too: the paths are expected in the order of the row, with Default.qvt
        // before Modern.qvt.
        QCOMPARE(copiedNames, copied);
        for (const QString &name : copied)
            QCOMPARE(readAll(QDir(data.path()).filePath(name)), "shipped " + name.toUtf8());
        for (const QString &name : present) {
            if (!name.endsWith(u'/'))
                QCOMPARE(readAll(QDir(data.path()).filePath(name)), "own " + name.toUtf8());
        }
        // Comparing the full listing also catches stray files, such as a copied notas.txt, which
        // the checks by name would miss.
        QStringList expected = before + copied;
        expected.sort();
        QCOMPARE(QDir(data.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), expected);

        // Also called after a failed install, where no copied paths are left and nothing may be
        // removed. The agency's own files must still be there, since only paths listed in the
        // result are taken away.
        RemoveInstalledTemplates(result);
        QCOMPARE(QDir(data.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }
};

QV_TEST_GUILESS_MAIN(ShippedTemplatesTest)
#include "tst_shippedtemplates.moc"
