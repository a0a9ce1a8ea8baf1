// md5control.txt is written in place: when it is a link that leads out of the
// data folder nothing is read or written through it; a link inside is followed.

#include "publish/SendControl.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kDigest = u"0123456789abcdef0123456789abcdef"_s;

// True only when the file opened and took every byte.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The marker text keeps a missing file apart from an empty one in the comparisons.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

class ControlFileLinkTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linkLeadingOutIsRefused_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("to a file outside") << true;
        QTest::newRow("to a file not there yet, outside") << false;
    }
    // Loading, recording and asking are each tried on the same object, since each could reach the
    // file through the link.
    void linkLeadingOutIsRefused()
    {
        QFETCH(bool, targetExists);
        QTemporaryDir dir;
        const QString data = dir.filePath(u"data/"_s);
        const QString outside = dir.filePath(u"notas.txt"_s);
        QVERIFY(QDir().mkpath(data));
        // Not a whole number of records: loading would cut it.
        const QByteArray foreign = "Notas de la agencia que no son un archivo de control.\n";
        if (targetExists)
            QVERIFY(writeFile(outside, foreign));
        // A symbolic link may name a target that does not exist. Opening such a link for writing
        // would create the file outside, which the last check rules out.
        QVERIFY(QFile::link(outside, data + u"md5control.txt"_s));

        SendControl control(data);
        const SendControlResult loaded = control.LoadSendControl();
        QVERIFY(!loaded.ok);
        QVERIFY2(loaded.message.contains(u"«md5control.txt»"_s), qPrintable(loaded.message));
        QVERIFY2(loaded.message.contains(u"fuera de la carpeta de datos"_s), qPrintable(loaded.message));
        const SendControlResult recorded = control.RecordSentFile(u"index.html"_s, kDigest);
        QVERIFY(!recorded.ok);
        // Without a usable record the page must count as changed.
        QVERIFY(!control.IsFileUnchanged(u"index.html"_s, kDigest));
        if (targetExists)
            QCOMPARE(readFile(outside), foreign);
        else
            QVERIFY(!QFile::exists(outside));
    }

    void linkInsideIsFollowed()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(u"data/"_s);
        QVERIFY(QDir().mkpath(data + u"control"_s));
        // The target does not exist yet, so the first record has to create it through the link.
        QVERIFY(QFile::link(data + u"control/envios.txt"_s, data + u"md5control.txt"_s));
        {
            // The block ends the first object before the file is read.
            SendControl control(data);
            QVERIFY(control.RecordSentFile(u"index.html"_s, kDigest).ok);
        }
        // Exactly one record, with nothing before or after it.
        QCOMPARE(readFile(data + u"control/envios.txt"_s), SendControl::EncodeRecord(u"index.html"_s, kDigest));
        // Replacing the file by a rename would have put a plain file where the link was.
        QVERIFY(QFileInfo(data + u"md5control.txt"_s).isSymLink());
        // A new object must find the record without a call to LoadSendControl.
        SendControl again(data);
        QVERIFY(again.IsFileUnchanged(u"index.html"_s, kDigest));
    }
};

QV_TEST_GUILESS_MAIN(ControlFileLinkTest)
#include "tst_controlfilelink.moc"
