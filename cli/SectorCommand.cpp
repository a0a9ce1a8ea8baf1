/*
 * Converts a sector file between UTF-8 text that can be edited and the scrambled Windows-1252
 * bytes in which it is stored. runSectorCommand() picks the direction from the first word. pack()
 * and unpack() each read the whole source, convert it in memory and write the target last, so a
 * source that cannot be read or converted leaves the target untouched. Such failures give exit
 * code 1.
 */
#include "cli/CommandParser.h"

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

// An empty optional means the file could not be opened. An empty file is no error and comes back
// as an empty array.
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
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // or short write keeps the previous file whole.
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
    // "a\nb\n" splits into "a", "b" and "", and the last is dropped; "a\n\n" keeps one empty line.
    // An empty file stays a single empty line because of the size check.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype position = FindNonCp1252(lines[i]);
        if (position < 0)
            continue;
        // A character beyond U+FFFF takes two QChars, and both are needed to show it whole in the
        // message.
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
    // Ends the last line, which the stored form leaves open: stored "a\r\nb" becomes "a\nb\n", and
    // pack() drops that ending again. Empty text stays an empty file.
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
    CommandParser parser(u"sector"_s, u"Convierte el fichero de sector entre su forma legible y la codificada."_s);
    parser.positional(u"pack|unpack"_s, u"pack: de TEXTO a SECTOR.dat; unpack: de SECTOR.dat a TEXTO"_s);
    parser.positional(u"ORIGEN"_s, u"el fichero que se lee"_s);
    parser.positional(u"DESTINO"_s, u"el fichero que se escribe"_s);
    if (const std::optional<int> end = parser.parse(args, io))
        return *end;
    const QStringList &words = parser.positionals();
    if (words.at(0) == u"pack"_s)
        return pack(words.at(1), words.at(2), io);
    if (words.at(0) == u"unpack"_s)
        return unpack(words.at(1), words.at(2), io);
    return parser.refuse(io, u"Orden de sector desconocida: «%1»"_s.arg(words.at(0)));
}

} // namespace cli
