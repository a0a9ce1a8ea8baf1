#include "cli/Commands.h"

#include "core/ByteMapping.h"
#include "core/Cp1252.h"
#include "core/Vocabulary.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <optional>

using namespace Qt::StringLiterals;

namespace cli {

namespace {

const QString SectorUsage = u"Uso: quorvia-cli sector pack TEXTO SECTOR.dat\n"
                            u"     quorvia-cli sector unpack SECTOR.dat TEXTO\n"_s;

std::optional<QByteArray> readFile(const QString &path, Streams io)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        io.err << u"No se puede leer el fichero «%1»: %2\n"_s.arg(path, file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes, Streams io)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        io.err << u"No se puede escribir el fichero «%1»: %2\n"_s.arg(path, file.errorString());
        return false;
    }
    return true;
}

// Readable UTF-8 text, one value per line, to the stored form: lines joined
// with CR LF, Windows-1252, scrambled. A final line break ends the last line
// rather than starting an empty one.
int pack(const QString &sourcePath, const QString &targetPath, Streams io)
{
    const std::optional<QByteArray> source = readFile(sourcePath, io);
    if (!source)
        return 1;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(*source);
    if (utf8.hasError()) {
        io.err << u"El fichero «%1» no es texto UTF-8 válido\n"_s.arg(sourcePath);
        return 1;
    }
    text.replace(u"\r\n"_s, u"\n"_s);
    QStringList lines = text.split(u'\n');
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype position = FindNonCp1252(lines[i]);
        if (position < 0)
            continue;
        const qsizetype length = lines[i][position].isHighSurrogate() ? 2 : 1;
        io.err << u"Línea %1 de «%2»: el carácter «%3» no existe en Windows-1252\n"_s.arg(
            QString::number(i + 1), sourcePath, lines[i].mid(position, length));
        return 1;
    }

    if (!writeFile(targetPath, ScrambleBlock(EncodeCp1252(lines.join(u"\r\n"_s))), io))
        return 1;
    io.out << u"Fichero de sector «%1» escrito (%2 líneas)\n"_s.arg(targetPath, QString::number(lines.size()));
    return 0;
}

int unpack(const QString &sectorPath, const QString &targetPath, Streams io)
{
    const std::optional<QByteArray> stored = readFile(sectorPath, io);
    if (!stored)
        return 1;
    QString text = UnscrambleSectorText(*stored);
    text.replace(u"\r\n"_s, u"\n"_s);
    if (!text.isEmpty())
        text += u'\n';
    if (!writeFile(targetPath, text.toUtf8(), io))
        return 1;
    io.out << u"Texto del sector escrito en «%1»\n"_s.arg(targetPath);
    return 0;
}

} // namespace

int runSectorCommand(const QStringList &args, Streams io)
{
    if (args.size() != 3) {
        io.err << SectorUsage;
        return 2;
    }
    if (args[0] == u"pack"_s)
        return pack(args[1], args[2], io);
    if (args[0] == u"unpack"_s)
        return unpack(args[1], args[2], io);
    io.err << u"Orden de sector desconocida: «%1»\n"_s.arg(args[0]) << SectorUsage;
    return 2;
}

} // namespace cli
