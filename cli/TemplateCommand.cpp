/*
 * Packs a readable template source into one .qvt file, unpacks such a file again, or prints what
 * it holds. runTemplateCommand() checks the first word and the number of arguments, then hands
 * over to pack(), unpack() or describe(). The last two share readTemplateFile(), which limits the
 * size before anything is loaded. Results go to io.out, while a failure puts its message on io.err
 * and gives exit code 1.
 */
#include "cli/CommandParser.h"

#include "generator/DesignTemplate.h"
#include "generator/TemplateInfo.h"
#include "generator/TemplateSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace cli {

namespace {

int pack(const QString &sourceDir, const QString &targetPath, Streams io)
{
    // The whole template is built in memory first, so a faulty source ends the command before a
    // folder or file is made for the target.
    const TemplatePackResult packed = PackTemplateSource(sourceDir);
    if (!packed.ok) {
        io.err << packed.message << u'\n';
        return 1;
    }
    const QFileInfo target(targetPath);
    // mkpath() also succeeds when the folder is already there, and creates missing parents.
    if (!QDir().mkpath(target.absolutePath())) {
        io.err << u"No se puede crear la carpeta «%1»\n"_s.arg(target.absolutePath());
        return 1;
    }
    QSaveFile file(targetPath);
    // The three steps run in order and stop at the first failure. Until commit() succeeds, an
    // existing template at this path keeps its old contents.
    if (!file.open(QIODevice::WriteOnly) || file.write(packed.bytes) != packed.bytes.size() || !file.commit()) {
        io.err << u"No se puede escribir el fichero «%1»: %2\n"_s.arg(targetPath, file.errorString());
        return 1;
    }
    io.out << u"Plantilla «%1» escrita (%2 entradas, %3 bytes)\n"_s.arg(targetPath, QString::number(packed.entryCount),
                                                                        QString::number(packed.bytes.size()));
    return 0;
}

// Fills bytes only when it returns true; on false the message is already written and the caller
// just ends with 1.
bool readTemplateFile(const QString &path, QByteArray &bytes, Streams io)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        io.err << u"No se puede leer el fichero «%1»\n"_s.arg(path);
        return false;
    }
    // Checked before readAll(), so that an oversized file is never loaded into memory. A file of
    // exactly the limit is accepted.
    if (file.size() > MaxTemplateFileSize) {
        io.err << TemplateDamagedMessage() << u'\n';
        return false;
    }
    bytes = file.readAll();
    return true;
}

int unpack(const QString &templatePath, const QString &targetDir, Streams io)
{
    QByteArray bytes;
    if (!readTemplateFile(templatePath, bytes, io))
        return 1;
    // completeBaseName() cuts only the last suffix: "moderna.v2.qvt" passes on "moderna.v2".
    const TemplateUnpackResult unpacked = UnpackTemplate(bytes, targetDir, QFileInfo(templatePath).completeBaseName());
    if (!unpacked.ok) {
        io.err << unpacked.message << u'\n';
        return 1;
    }
    io.out << u"Fuente de la plantilla escrita en «%1» (%2 ficheros)\n"_s.arg(targetDir,
                                                                              QString::number(unpacked.files.size()));
    return 0;
}

int describe(const QString &templatePath, Streams io)
{
    QByteArray bytes;
    if (!readTemplateFile(templatePath, bytes, io))
        return 1;
    DesignTemplate design;
    const TemplateOpenResult opened = design.OpenTemplateBytes(bytes);
    if (!opened.ok) {
        io.err << opened.message << u'\n';
        return 1;
    }
    // Both opening and describing must succeed before the first line is printed, so a damaged
    // template never leaves half a listing on io.out.
    const TemplateInfo described = DescribeLoadedTemplate(design, QSize());
    if (!described.ok) {
        io.err << described.message << u" (la vista previa no es una imagen válida)\n"_s;
        return 1;
    }

    const TemplateHeader &header = design.header();
    io.out << u"Nombre: "_s << described.name << u'\n'
           << u"Productos destacados: %1 (%2 + %3)\n"_s.arg(QString::number(described.featuredCapacity),
                                                            QString::number(header.featuredA),
                                                            QString::number(header.featuredB))
           << u"Idiomas: "_s << (described.templateLangs.isEmpty() ? u"(ninguno)"_s : described.templateLangs) << u'\n'
           << u"Bloques codificados: "_s << (header.scrambled == 1 ? u"sí"_s : u"no"_s) << u'\n';
    if (!header.params.trimmed().isEmpty())
        io.out << u"Parámetros: "_s << header.params.trimmed() << u'\n';
    if (!described.preview.isNull()) {
        io.out << u"Vista previa: %1×%2\n"_s.arg(QString::number(described.preview.width()),
                                                 QString::number(described.preview.height()));
    }

    io.out << u"Entradas: "_s << design.entryCount() << u'\n';
    // 10 is the length of the heading "Parámetros", the least the column may take. The loop widens
    // it to the longest trimmed value, so an entry with 24 characters pads every row to 24.
    qsizetype paramsWidth = 10;
    for (const TemplateEntry &entry : design.entries())
        paramsWidth = std::max(paramsWidth, entry.params.trimmed().size());
    // Prints the heading and the entries alike, which keeps their columns in line. The justifying
    // calls pad but do not cut, so a name over 25 characters appears whole and pushes the rest of
    // its row to the right.
    const auto row = [&](const QString &index, const QString &kind, const QString &name, const QString &params,
                         const QString &size) {
        io.out << index.rightJustified(4) << u"  "_s << kind.leftJustified(17) << u"  "_s << name.leftJustified(25)
               << u"  "_s << params.leftJustified(paramsWidth) << u"  "_s << size.rightJustified(10) << u'\n';
    };
    row(u"#"_s, u"Tipo"_s, u"Nombre"_s, u"Parámetros"_s, u"Bytes"_s);
    for (int i = 0; i < design.entryCount(); ++i) {
        const TemplateEntry &entry = design.entries()[i];
        // A kind without a name is listed by its number, so the entry still shows up.
        const QString kindName = EntryKindName(entry.kind);
        row(QString::number(i), kindName.isEmpty() ? QString::number(entry.kind) : kindName, entry.name.trimmed(),
            entry.params.trimmed(), QString::number(design.EntryBlock(i).size()));
    }
    return 0;
}

} // namespace

int runTemplateCommand(const QStringList &args, Streams io)
{
    CommandParser parser(u"template"_s, u"Herramientas de las plantillas de diseño (.qvt)."_s);
    parser.positional(u"pack|unpack|info"_s,
                      u"pack CARPETA SALIDA.qvt: empaqueta la fuente legible de una plantilla; unpack "
                      u"PLANTILLA.qvt CARPETA: la conversión inversa; info PLANTILLA.qvt: muestra el nombre, los "
                      u"destacados, los idiomas y las entradas"_s);
    parser.positional(u"ORIGEN"_s, u"la carpeta o la plantilla que se lee"_s);
    // Optional for the parser because info takes no target. The checks below therefore have to
    // demand it for pack and unpack.
    parser.positional(u"DESTINO"_s, u"lo que se escribe (no con info)"_s, false);
    if (const std::optional<int> end = parser.parse(args, io))
        return *end;
    const QStringList &words = parser.positionals();
    const bool info = words.at(0) == u"info"_s;
    // Comes before the counts, so that a mistyped word is reported as such and not as a missing or
    // surplus argument.
    if (words.at(0) != u"pack"_s && words.at(0) != u"unpack"_s && !info)
        return parser.refuse(io, u"Orden de plantilla desconocida: «%1»"_s.arg(words.at(0)));
    // The parser has already required two words, so any other count means a third exists and at(2)
    // is valid.
    if (info && words.size() != 2)
        return parser.refuse(io, u"Sobra el argumento «%1»."_s.arg(words.at(2)));
    if (!info && words.size() != 3)
        return parser.refuse(io, u"Falta el argumento DESTINO."_s);
    if (info)
        return describe(words.at(1), io);
    // Only pack and unpack get this far, both with exactly three words.
    return words.at(0) == u"pack"_s ? pack(words.at(1), words.at(2), io) : unpack(words.at(1), words.at(2), io);
}

} // namespace cli
