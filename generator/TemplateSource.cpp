/*
 * Converts a design template between its binary form and a folder of editable files described by a
 * manifest. Packing parses the manifest, builds a TemplateImage from its header and entries, and
 * has WriteTemplateBytes lay out the bytes. Unpacking opens the bytes, turns the entries into
 * manifest values and files in memory, and writes to the folder once the checks have passed. The
 * helpers that return an optional string give null on success and otherwise a Spanish message that
 * the callers pass up. Both directions share the key names, the suffix list and the section
 * markers, so a change to one side needs its counterpart on the other.
 */
#include "generator/TemplateSource.h"

#include "core/ByteMapping.h"
#include "core/Cp1252.h"
#include "generator/DesignTemplate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtEndian>

#include <limits>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

namespace L = TemplateLayout;

// Keys are compared exactly, case included, and parseManifest refuses a key that is not in the
// list of its section.
const QStringList HeaderKeys{u"name"_s, u"output"_s, u"scrambled"_s, u"featuredA"_s, u"featuredB"_s, u"params"_s};
const QStringList EntryKeys{u"kind"_s, u"name"_s, u"params"_s, u"file"_s, u"encoding"_s};
const QStringList SectionKeys{u"START"_s, u"MIDDLE"_s, u"END"_s};
// Kept in lower case because isTextSuffix lowers the suffix before looking it up. Pack infers an
// encoding from this list and unpack writes "encoding" where that inference would be wrong, so
// both must use the same list.
const QStringList TextSuffixes{u"html"_s, u"htm"_s, u"js"_s,   u"css"_s, u"txt"_s,
                               u"xml"_s,  u"svg"_s, u"json"_s, u"csv"_s, u"ini"_s};

// Also the largest section length the reader's 16-bit counts allow.
constexpr int MaxSectionLength = std::numeric_limits<qint16>::max();

// The three values go in with one arg call, so a "%1" inside a file name or a message is not taken
// for a placeholder.
QString atLine(const QString &file, int line, const QString &what)
{
    return u"Línea %1 de «%2»: %3"_s.arg(QString::number(line), file, what);
}

int lineOf(QStringView text, qsizetype position)
{
    return int(text.first(position).count(u'\n')) + 1;
}

// The character at position, a surrogate pair counting as one.
QString characterAt(QStringView text, qsizetype position)
{
    const qsizetype length = text[position].isHighSurrogate() && position + 1 < text.size() ? 2 : 1;
    return text.sliced(position, length).toString();
}

// Null when the whole text fits Windows-1252; else a message naming the line.
std::optional<QString> checkCp1252(QStringView text, const QString &file, int firstLine)
{
    const qsizetype position = FindNonCp1252(text);
    if (position < 0)
        return std::nullopt;
    return atLine(file, firstLine + lineOf(text, position) - 1,
                  u"el carácter «%1» no existe en Windows-1252"_s.arg(characterAt(text, position)));
}

// The message is the tail of a sentence without a file name; callers put the file in front of it.
// The text is filled in even when the bytes are wrong, so it must not be used after a failure.
std::optional<QString> decodeUtf8(const QByteArray &bytes, QString &text)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    text = utf8.decode(bytes);
    if (utf8.hasError())
        return u"no es texto UTF-8 válido"_s;
    return std::nullopt;
}

// Pads with spaces up to width and cuts nothing. The text must already be checked to fit: a longer
// result would make the replace calls in WriteTemplateBytes grow the buffer and shift the fields
// behind it.
QByteArray fixedText(const QString &text, int width)
{
    QByteArray bytes = EncodeCp1252(text);
    bytes.append(QByteArray(width - bytes.size(), ' '));
    return bytes;
}

// Overwrites sizeof(T) bytes in place, so the buffer must already reach that far. Callers spell
// out T, which fixes the width of the field whatever the type of the argument.
template <typename T> void putLittleEndian(QByteArray &bytes, qsizetype offset, T value)
{
    qToLittleEndian<T>(value, bytes.data() + offset);
}

bool isTextSuffix(const QString &fileName)
{
    return TextSuffixes.contains(QFileInfo(fileName).suffix().toLower());
}

// A kind without a name is written as its number, which packEntry accepts back.
QString kindText(qint16 kind)
{
    const QString name = EntryKindName(kind);
    return name.isEmpty() ? QString::number(kind) : name;
}

// ---------------------------------------------------------------------------
// Manifest

struct ManifestValue
{
    int line = 0;
    QString value;
};

// One block of "key = value" lines. The line numbers are kept so that errors found long after
// parsing can still point into the manifest.
struct ManifestSection
{
    int line = 0; // of "[entry]"; 0 for the header
    QMap<QString, ManifestValue> values;

    // Tells a missing key from an empty one: "name =" gives a value with empty text, while no such
    // line gives null.
    std::optional<ManifestValue> get(const QString &key) const
    {
        const auto found = values.constFind(key);
        return found == values.cend() ? std::nullopt : std::optional(*found);
    }
};

// The order of entries here becomes the order of the entry table in the packed template.
struct Manifest
{
    ManifestSection header;
    QList<ManifestSection> entries;
};

// Reads line by line: what comes before the first "[entry]" belongs to the header, and each
// "[entry]" opens a new section. It stops at the first wrong line and leaves manifest partly
// filled, so callers must drop it on an error.
std::optional<QString> parseManifest(const QString &text, const QString &file, Manifest &manifest)
{
    const QStringList lines = text.split(u'\n');
    ManifestSection *section = &manifest.header;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i + 1);
        const QString line = lines[i].trimmed();
        // A "#" starts a comment only as the first character of the trimmed line; further on it is
        // part of the value.
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (line != u"[entry]"_s)
                return atLine(file, number, u"sección desconocida «%1»; solo se admite [entry]"_s.arg(line));
            manifest.entries.append(ManifestSection{number, {}});
            // Points into the list, whose items may move when it grows, so the pointer is taken
            // again after each append.
            section = &manifest.entries.last();
            continue;
        }
        // The first "=" separates, so a value may hold more of them: "params = A=1;B=2" gives the
        // key "params" and the value "A=1;B=2".
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            return atLine(file, number, u"se esperaba «clave = valor»"_s);
        const QString key = line.first(equals).trimmed();
        const QString value = line.sliced(equals + 1).trimmed();
        // Where section points tells the header from an entry, and with it which keys are
        // admitted.
        const QStringList &allowed = section == &manifest.header ? HeaderKeys : EntryKeys;
        if (!allowed.contains(key)) {
            return atLine(file, number, u"clave desconocida «%1»; se admiten: %2"_s.arg(key, allowed.join(u", "_s)));
        }
        // A repeated key is an error rather than letting the last one win; the same key in another
        // entry is fine, as each section has its own map.
        if (section->values.contains(key))
            return atLine(file, number, u"la clave «%1» aparece dos veces"_s.arg(key));
        section->values.insert(key, ManifestValue{number, value});
    }
    return std::nullopt;
}

// A text field: Windows-1252 and at most width characters.
std::optional<QString> checkField(const ManifestValue &field, const QString &key, int width, const QString &file)
{
    // The encoding is checked before the length, because characters count as bytes of the field
    // only once the text is known to fit Windows-1252. A value of exactly width characters passes.
    if (std::optional<QString> wrong = checkCp1252(field.value, file, field.line))
        return wrong;
    if (field.value.size() > width) {
        return atLine(file, field.line,
                      u"«%1» tiene %2 caracteres y caben %3"_s.arg(key, QString::number(field.value.size()),
                                                                   QString::number(width)));
    }
    return std::nullopt;
}

// A missing key is no error and leaves target at the value it had. The range is tested on the int,
// before the cast to quint8 could wrap 256 to 0.
std::optional<QString> readByteValue(const ManifestSection &section, const QString &key, const QString &file,
                                     quint8 &target)
{
    const std::optional<ManifestValue> field = section.get(key);
    if (!field)
        return std::nullopt;
    bool numeric = false;
    const int value = field->value.toInt(&numeric);
    if (!numeric || value < 0 || value > 255)
        return atLine(file, field->line, u"«%1» debe ser un número entre 0 y 255"_s.arg(key));
    target = quint8(value);
    return std::nullopt;
}

// Takes "yes" as 1, "no" as 0, or a plain number, so that a header byte other than 0 and 1
// survives unpacking and packing again. A missing key leaves target untouched.
std::optional<QString> readScrambled(const ManifestSection &section, const QString &file, quint8 &target)
{
    const std::optional<ManifestValue> field = section.get(u"scrambled"_s);
    if (!field)
        return std::nullopt;
    if (field->value == u"yes"_s) {
        target = 1;
        return std::nullopt;
    }
    if (field->value == u"no"_s) {
        target = 0;
        return std::nullopt;
    }
    bool numeric = false;
    const int value = field->value.toInt(&numeric);
    if (!numeric || value < 0 || value > 255)
        return atLine(file, field->line, u"«scrambled» debe ser yes, no o un número entre 0 y 255"_s);
    target = quint8(value);
    return std::nullopt;
}

// A plain file name without folders: "tienda 2.v1" passes, while an empty name, "a/b", ".x" and
// "x." do not. The first character cannot be a dot, space or hyphen, which also rules out "..".
bool isSafeOutputName(const QString &name)
{
    static const QRegularExpression allowed(u"^[A-Za-z0-9_][A-Za-z0-9_ .-]*$"_s);
    return allowed.match(name).hasMatch() && !name.endsWith(u'.');
}

// ---------------------------------------------------------------------------
// Marked sections

struct Sections
{
    QString start;
    QString middle;
    QString end;
};

// A position of -1 means the text does not have the marker.
struct MarkerPlace
{
    qsizetype position = -1;
    qsizetype length = 0;
};

// A missing marker is not an error: place keeps a negative position and the caller decides. A
// second one is refused, since the text could then be cut in more than one way.
std::optional<QString> findMarker(const QString &text, const QString &marker, const QString &file, MarkerPlace &place)
{
    place.position = text.indexOf(marker);
    place.length = marker.size();
    if (place.position < 0)
        return std::nullopt;
    const qsizetype again = text.indexOf(marker, place.position + marker.size());
    if (again >= 0)
        return atLine(file, lineOf(text, again), u"el marcador %1 aparece más de una vez"_s.arg(marker));
    return std::nullopt;
}

// Where the text after a marker resumes: a marker alone on its line takes its line break along.
qsizetype afterMarker(const QString &text, const MarkerPlace &place)
{
    const qsizetype after = place.position + place.length;
    // The test for position 0 comes first so that the character before the marker is not read at
    // index -1. A marker in the middle of a line leaves the line break after it to the next part.
    const bool lineStart = place.position == 0 || text[place.position - 1] == u'\n';
    if (lineStart && QStringView(text).sliced(after).startsWith(u"\r\n"))
        return after + 2;
    if (lineStart && QStringView(text).sliced(after).startsWith(u"\n"))
        return after + 1;
    return after;
}

// Null sections when the text has no marker.
std::optional<QString> splitSections(const QString &text, const QString &file, std::optional<Sections> &sections)
{
    MarkerPlace middle;
    MarkerPlace end;
    if (std::optional<QString> wrong = findMarker(text, QString::fromLatin1(MiddleMarker), file, middle))
        return wrong;
    if (std::optional<QString> wrong = findMarker(text, QString::fromLatin1(EndMarker), file, end))
        return wrong;
    // Without either marker sections stays as the caller passed it, and the text is packed whole.
    if (middle.position < 0 && end.position < 0)
        return std::nullopt;
    if (middle.position >= 0 && end.position >= 0 && end.position < middle.position) {
        return atLine(
            file, lineOf(text, end.position),
            u"el marcador %1 va antes de %2"_s.arg(QString::fromLatin1(EndMarker), QString::fromLatin1(MiddleMarker)));
    }

    // With a single marker the part that lacks its own stays empty: only the middle marker leaves
    // end empty, only the end marker leaves middle empty. The line break before a marker stays in
    // the part that precedes it.
    Sections parts;
    if (middle.position >= 0 && end.position >= 0) {
        const qsizetype middleStart = afterMarker(text, middle);
        parts.start = text.first(middle.position);
        parts.middle = text.sliced(middleStart, end.position - middleStart);
        parts.end = text.sliced(afterMarker(text, end));
    } else if (middle.position >= 0) {
        parts.start = text.first(middle.position);
        parts.middle = text.sliced(afterMarker(text, middle));
    } else {
        parts.start = text.first(end.position);
        parts.end = text.sliced(afterMarker(text, end));
    }
    const std::pair<QString, const QString *> named[]{
        {SectionKeys[0], &parts.start}, {SectionKeys[1], &parts.middle}, {SectionKeys[2], &parts.end}};
    // These sizes are in characters. They equal the bytes in the block because packEntry checks
    // the text for Windows-1252, one byte per character, before splitting it.
    for (const auto &[key, part] : named) {
        if (part->size() > MaxSectionLength) {
            return u"La sección %1 de «%2» tiene %3 caracteres y caben %4"_s.arg(
                key, file, QString::number(part->size()), QString::number(MaxSectionLength));
        }
    }
    sections = parts;
    return std::nullopt;
}

// The numbers are lengths, not positions: parts of 120, 40 and 8 characters give
// "START=120;MIDDLE=40;END=8", and the middle begins at 120.
QString sectionParams(int start, int middle, int end)
{
    return u"START=%1;MIDDLE=%2;END=%3"_s.arg(QString::number(start), QString::number(middle), QString::number(end));
}

// The computed lengths go first; recoverSections looks for them at the very start of params.
QString joinParams(const QString &computed, const QString &own)
{
    return own.isEmpty() ? computed : computed + u';' + own;
}

// Looks at the trimmed text before "=" in each item, so " START =5" and a bare "END" count, while
// "STARTX=1" does not.
bool hasSectionKey(const QString &params)
{
    const QStringList items = params.split(u';');
    for (const QString &item : items) {
        if (SectionKeys.contains(item.section(u'=', 0, 0).trimmed()))
            return true;
    }
    return false;
}

// The text as a source file, markers put back so that splitSections finds the same parts.
QString joinSections(const Sections &parts)
{
    QString out = parts.start;
    const auto putMarker = [&out](const char *marker) {
        // A marker at the start of a line gets a line break after it, which afterMarker takes off
        // again. Without it, a part that begins with a line break of its own would lose that one.
        // In the middle of a line nothing is added, as afterMarker would then keep the break in
        // the text.
        const bool lineStart = out.isEmpty() || out.endsWith(u'\n');
        // Follows the line ending just before the marker, so a file with "\r\n" does not end up
        // mixed. With nothing before the marker it is "\n".
        const QString lineBreak = out.endsWith(u"\r\n"_s) ? u"\r\n"_s : u"\n"_s;
        out += QString::fromLatin1(marker);
        if (lineStart)
            out += lineBreak;
    };
    putMarker(MiddleMarker);
    out += parts.middle;
    putMarker(EndMarker);
    out += parts.end;
    return out;
}

// ---------------------------------------------------------------------------
// Pack

struct PackContext
{
    QDir source;
    QString manifestFile;
};

std::optional<QString> resolveEntryFile(const PackContext &context, const ManifestValue &field, QString &path)
{
    // The path is cleaned before it is tested, so "a/../../b" becomes "../b" and is refused, while
    // "a/../b" becomes "b" and passes. A value of "." gets through these tests but fails below,
    // since a folder is not a file.
    const QString relative = QDir::cleanPath(field.value);
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative == u".."_s || relative.startsWith(u"../"_s) ||
        relative.contains(u'\\')) {
        return atLine(context.manifestFile, field.line,
                      u"«%1» debe ser un fichero dentro de la carpeta de la plantilla"_s.arg(field.value));
    }
    path = context.source.filePath(relative);
    if (!QFileInfo(path).isFile())
        return atLine(context.manifestFile, field.line, u"no existe el fichero «%1»"_s.arg(field.value));
    return std::nullopt;
}

// Fills one entry of the image from its manifest section. The file comes after the params because
// its markers add lengths to them, and the width of params is therefore checked at the end. On an
// error entry may be half filled, and the caller discards it.
std::optional<QString> packEntry(const PackContext &context, const ManifestSection &section,
                                 TemplateImage::Entry &entry)
{
    const QString &manifest = context.manifestFile;
    const std::optional<ManifestValue> kind = section.get(u"kind"_s);
    if (!kind)
        return atLine(manifest, section.line, u"la entrada no tiene «kind»"_s);
    // A known name is tried first and then a number, which lets kinds without a name be packed.
    // The number must fit the 16-bit field of the entry table.
    if (const std::optional<EntryKind> named = EntryKindFromName(kind->value)) {
        entry.kind = static_cast<qint16>(*named);
    } else {
        bool numeric = false;
        const int number = kind->value.toInt(&numeric);
        if (!numeric || number < std::numeric_limits<qint16>::min() || number > std::numeric_limits<qint16>::max())
            return atLine(manifest, kind->line, u"tipo de entrada desconocido «%1»"_s.arg(kind->value));
        entry.kind = qint16(number);
    }

    // A missing name counts as an empty one and carries the line of "[entry]".
    const ManifestValue name = section.get(u"name"_s).value_or(ManifestValue{section.line, {}});
    if (std::optional<QString> wrong = checkField(name, u"name"_s, L::EntryNameSize, manifest))
        return wrong;
    entry.name = name.value;

    const ManifestValue params = section.get(u"params"_s).value_or(ManifestValue{section.line, {}});
    // Only the characters are checked here; the length has to wait until the section lengths have
    // been added.
    if (std::optional<QString> wrong = checkCp1252(params.value, manifest, params.line))
        return wrong;
    entry.params = params.value;

    const std::optional<ManifestValue> file = section.get(u"file"_s);
    const std::optional<ManifestValue> encoding = section.get(u"encoding"_s);
    // An entry without a file keeps its block empty. An "encoding" on its own is refused because
    // there is nothing it could apply to.
    if (!file) {
        if (encoding)
            return atLine(manifest, encoding->line, u"«encoding» sin «file»"_s);
    } else {
        QString path;
        if (std::optional<QString> wrong = resolveEntryFile(context, *file, path))
            return wrong;
        // The suffix decides unless the manifest says otherwise: "encoding = binary" keeps the
        // bytes of an .html file as they are, with no decoding and no search for markers.
        bool text = isTextSuffix(path);
        if (encoding) {
            if (encoding->value != u"text"_s && encoding->value != u"binary"_s)
                return atLine(manifest, encoding->line, u"«encoding» debe ser text o binary"_s);
            text = encoding->value == u"text"_s;
        }
        QFile input(path);
        if (!input.open(QIODevice::ReadOnly))
            return u"No se puede leer el fichero «%1»: %2"_s.arg(path, input.errorString());
        const QByteArray bytes = input.readAll();
        if (!text) {
            entry.block = bytes;
        } else {
            QString decoded;
            if (std::optional<QString> wrong = decodeUtf8(bytes, decoded))
                return u"El fichero «%1» %2"_s.arg(path, *wrong);
            // Checked while the markers are still in the text, so that the line in the message is
            // the one in the source file.
            if (std::optional<QString> wrong = checkCp1252(decoded, path, 1))
                return wrong;
            std::optional<Sections> sections;
            if (std::optional<QString> wrong = splitSections(decoded, path, sections))
                return wrong;
            if (sections) {
                // Lengths written by hand would stand next to the computed ones and could
                // contradict them.
                if (hasSectionKey(entry.params)) {
                    return atLine(manifest, params.line,
                                  u"START, MIDDLE y END salen de las marcas del fichero; quítelos de «params»"_s);
                }
                // Parts of 10, 4 and 6 characters with own params "X=1" give
                // "START=10;MIDDLE=4;END=6;X=1".
                entry.params = joinParams(
                    sectionParams(int(sections->start.size()), int(sections->middle.size()), int(sections->end.size())),
                    entry.params);
                // The markers do not go into the block; from here on the lengths in params are
                // what tells where one part ends and the next begins.
                decoded = sections->start + sections->middle + sections->end;
            }
            entry.block = EncodeCp1252(decoded);
        }
    }

    // The computed lengths take room in the field too, so params that fit in the manifest can be
    // too long here, and the message counts both.
    if (entry.params.size() > L::EntryParamsSize) {
        return atLine(manifest, params.line,
                      u"«params» tiene %1 caracteres y caben %2"_s.arg(QString::number(entry.params.size()),
                                                                       QString::number(L::EntryParamsSize)));
    }
    return std::nullopt;
}

// Keys that are missing leave the defaults of TemplateImage in place. outputName is set even if an
// entry fails later, so it means something only together with a successful pack.
std::optional<QString> packHeader(const PackContext &context, const ManifestSection &header, TemplateImage &image,
                                  QString &outputName)
{
    const QString &manifest = context.manifestFile;
    if (const std::optional<ManifestValue> name = header.get(u"name"_s)) {
        if (std::optional<QString> wrong = checkField(*name, u"name"_s, L::NameSize, manifest))
            return wrong;
        image.name = name->value;
    }
    if (const std::optional<ManifestValue> params = header.get(u"params"_s)) {
        if (std::optional<QString> wrong = checkField(*params, u"params"_s, L::ParamsSize, manifest))
            return wrong;
        image.params = params->value;
    }
    if (std::optional<QString> wrong = readScrambled(header, manifest, image.scrambled))
        return wrong;
    if (std::optional<QString> wrong = readByteValue(header, u"featuredA"_s, manifest, image.featuredA))
        return wrong;
    if (std::optional<QString> wrong = readByteValue(header, u"featuredB"_s, manifest, image.featuredB))
        return wrong;

    // The name of the source folder serves unless "output" gives another; an empty "output =" is
    // an error and does not fall back to the folder.
    outputName = context.source.dirName();
    if (const std::optional<ManifestValue> output = header.get(u"output"_s)) {
        if (!isSafeOutputName(output->value)) {
            return atLine(manifest, output->line,
                          u"«output» debe ser un nombre de fichero sin carpetas (letras, cifras, espacio, . _ -)"_s);
        }
        outputName = output->value;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Unpack

QString pictureSuffix(const QByteArray &block)
{
    // Goes by the first bytes of the block. None of these suffixes is in TextSuffixes, so pack
    // reads such a file back as binary without being told.
    if (block.startsWith("\xFF\xD8"))
        return u".jpg"_s;
    if (block.startsWith("\x89PNG"))
        return u".png"_s;
    if (block.startsWith("GIF8"))
        return u".gif"_s;
    if (block.startsWith("BM"))
        return u".bmp"_s;
    return u".bin"_s;
}

// Numbers outside the named kinds land in default and give false, so false does not mean text;
// unpackEntry tests the range of kinds as well.
bool isPictureKind(qint16 kind)
{
    switch (static_cast<EntryKind>(kind)) {
    case EntryKind::PictureSize:
    case EntryKind::PreviewImage:
    case EntryKind::LogoPicture:
    case EntryKind::ExtraPicture:
    case EntryKind::MapPicture:
    case EntryKind::NoPictureImage:
        return true;
    default:
        return false;
    }
}

// The suffix of a static file's own name, when it is a plain one.
QString nameSuffix(const QString &entryName)
{
    // Keeps odd characters of an entry name out of the name of a file on disk: "app.JS" gives
    // ".js", while "logo.x-y" and a name without a dot give an empty string.
    static const QRegularExpression plain(u"^[A-Za-z0-9]{1,5}$"_s);
    const QString suffix = QFileInfo(entryName.trimmed()).suffix();
    return plain.match(suffix).hasMatch() ? u'.' + suffix.toLower() : QString();
}

// One entry converted but not yet written. Keeping these in memory lets UnpackTemplate check them
// before it creates anything.
struct UnpackedEntry
{
    QString params;   // as the manifest gives them
    QString fileName; // empty: no file
    QByteArray fileBytes;
    std::optional<bool> encodingText; // written when pack would not infer it
};

// Pack would take a marker that is part of the data for a real one and cut the text there.
bool containsMarker(const QString &text)
{
    return text.contains(QString::fromLatin1(MiddleMarker)) || text.contains(QString::fromLatin1(EndMarker));
}

// Marked sections when pack, given them back, writes the very same params.
std::optional<Sections> recoverSections(const QString &text, const QString &params, QString &ownParams)
{
    // The fourth group holds the entry's own params after the lengths. The dot also matches line
    // breaks so that such params are captured whole; fitsOneLine refuses them later.
    static const QRegularExpression computed(u"^START=(\\d+);MIDDLE=(\\d+);END=(\\d+)(?:;(.*))?$"_s,
                                             QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = computed.match(params);
    if (!match.hasMatch())
        return std::nullopt;
    // Digits too large for an int give 0 here, and the comparison with the rebuilt params then
    // fails.
    const int start = match.captured(1).toInt();
    const int middle = match.captured(2).toInt();
    const int end = match.captured(3).toInt();
    const QString own = match.captured(4);
    // Lengths of 3, 4 and 5 need a text of exactly 12 characters; the sum is made in 64 bits so
    // that large numbers cannot overflow. Building the params again catches spellings pack would
    // not repeat, such as "START=007" or a trailing ";". These checks must precede the cuts, which
    // need lengths inside the text.
    if (qint64(start) + middle + end != text.size() || joinParams(sectionParams(start, middle, end), own) != params ||
        hasSectionKey(own))
        return std::nullopt;
    Sections parts{text.first(start), text.sliced(start, middle), text.sliced(start + middle)};
    if (containsMarker(parts.start) || containsMarker(parts.middle) || containsMarker(parts.end))
        return std::nullopt;
    ownParams = own;
    return parts;
}

// Decides how an entry is kept on disk: text with markers, plain text, raw bytes or no file at
// all. The aim is that packing the result gives the same block and params.
UnpackedEntry unpackEntry(const DesignTemplate &design, int index)
{
    const TemplateEntry &entry = design.entries()[index];
    const QByteArray block = design.EntryBlock(index);
    const QString params = WithoutPadding(entry.params);
    // Static files count as text by the suffix of their own name; other named kinds do unless they
    // hold a picture. Kinds outside the named range are kept as raw bytes.
    const bool textKind =
        entry.kind >= FirstEntryKind && entry.kind <= LastEntryKind && !isPictureKind(entry.kind) &&
        (entry.kind != static_cast<qint16>(EntryKind::StaticFile) || isTextSuffix(entry.name.trimmed()));

    UnpackedEntry unpacked;
    unpacked.params = params;
    bool text = false;
    QString suffix;
    if (textKind) {
        const QString decoded = DecodeCp1252(block);
        QString ownParams;
        // Tried before looking for an empty block: with "START=0;MIDDLE=0;END=0" an empty block
        // still gets a file holding just the two markers, from which pack computes the zeros
        // again.
        if (const std::optional<Sections> sections = recoverSections(decoded, params, ownParams)) {
            unpacked.params = ownParams;
            unpacked.fileBytes = joinSections(*sections).toUtf8();
            text = true;
        } else if (!block.isEmpty()) {
            // Text that holds a marker but could not be recovered as sections goes out as the
            // original bytes, to be packed as binary so that nothing splits it.
            text = !containsMarker(decoded);
            unpacked.fileBytes = text ? decoded.toUtf8() : block;
        } else {
            return unpacked;
        }
        suffix = entry.kind == static_cast<qint16>(EntryKind::StaticFile)      ? nameSuffix(entry.name)
                 : entry.kind == static_cast<qint16>(EntryKind::LanguageTexts) ? u".txt"_s
                                                                               : u".html"_s;
    } else {
        if (block.isEmpty())
            return unpacked;
        unpacked.fileBytes = block;
        suffix = entry.kind == static_cast<qint16>(EntryKind::StaticFile) ? nameSuffix(entry.name) : QString();
        if (suffix.isEmpty())
            suffix = pictureSuffix(block);
    }
    // The index in front keeps two entries of the same kind apart: entry 3 gets a name starting
    // with "03-". Indexes of 100 and more simply take another digit.
    unpacked.fileName = u"%1-%2%3"_s.arg(index, 2, 10, QLatin1Char('0')).arg(kindText(entry.kind), suffix);
    // For example, an .html file that holds raw bytes needs "encoding = binary", while one with
    // decoded text needs no line.
    if (isTextSuffix(unpacked.fileName) != text)
        unpacked.encodingText = text;
    return unpacked;
}

// parseManifest splits at line breaks and trims values, so a value with a break, or with blanks at
// either end, would not come back the same. An empty value fits.
bool fitsOneLine(const QString &value)
{
    return !value.contains(u'\n') && !value.contains(u'\r') && value == value.trimmed();
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves no
// half-written file under path. A short write counts as a failure, and message is set only then.
bool writeWhole(const QString &path, const QByteArray &bytes, QString &message)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        message = u"No se puede escribir el fichero «%1»: %2"_s.arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

// Lays out the header, then the table with one record per entry, then the blocks in entry order.
// Records are filled while the blocks are appended, because the position of a block is known only
// at that point. A refusal returns the message without any bytes.
TemplateBytesResult WriteTemplateBytes(const TemplateImage &image)
{
    TemplateBytesResult result;
    const auto refuse = [&result](const QString &message) {
        result.message = message;
        return result;
    };
    // The length in characters stands for the length in bytes, which holds only together with the
    // Windows-1252 test.
    const auto fits = [](const QString &text, int width) { return text.size() <= width && FindNonCp1252(text) < 0; };

    if (image.entries.size() > L::MaxEntries) {
        return refuse(u"Una plantilla admite como mucho %1 entradas y hay %2"_s.arg(
            QString::number(L::MaxEntries), QString::number(image.entries.size())));
    }
    if (!fits(image.name, L::NameSize))
        return refuse(u"El nombre de la plantilla no cabe en %1 caracteres de Windows-1252"_s.arg(L::NameSize));
    if (!fits(image.params, L::ParamsSize))
        return refuse(u"Los parámetros de la plantilla no caben en %1 caracteres de Windows-1252"_s.arg(L::ParamsSize));

    const qsizetype tableEnd = L::HeaderSize + qsizetype(L::EntrySize) * image.entries.size();
    // The header and the whole table exist from the start, filled with zeros, so fields can be put
    // at fixed offsets and blocks appended behind them. The padded texts replace exactly as many
    // bytes as they have, which keeps later offsets right.
    QByteArray bytes(tableEnd, '\0');
    bytes.replace(L::MarkOffset, L::MarkSize, TemplateMark);
    bytes.replace(L::ReservedTextOffset, L::ReservedTextSize, QByteArray(L::ReservedTextSize, ' '));
    bytes.replace(L::NameOffset, L::NameSize, fixedText(image.name, L::NameSize));
    bytes.replace(L::ParamsOffset, L::ParamsSize, fixedText(image.params, L::ParamsSize));
    bytes[L::ScrambledOffset] = char(image.scrambled);
    bytes[L::FeaturedAOffset] = char(image.featuredA);
    bytes[L::FeaturedBOffset] = char(image.featuredB);
    putLittleEndian<qint16>(bytes, L::EntryCountOffset, qint16(image.entries.size()));

    for (qsizetype i = 0; i < image.entries.size(); ++i) {
        const TemplateImage::Entry &entry = image.entries[i];
        if (!fits(entry.name, L::EntryNameSize) || !fits(entry.params, L::EntryParamsSize)) {
            return refuse(
                u"El nombre o los parámetros de la entrada %1 no caben en su campo"_s.arg(QString::number(i)));
        }
        // An entry without a block is recorded with position 0 and last index -1.
        qint32 position = 0;
        qint32 lastIndex = -1;
        if (!entry.block.isEmpty()) {
            // Tested in 64 bits before appending. As the block has at least one byte, passing this
            // also means that the position, size + 1, fits 32 bits.
            if (qint64(bytes.size()) + entry.block.size() > std::numeric_limits<qint32>::max())
                return refuse(u"La plantilla pasa de 2 GiB, el límite del formato"_s);
            // Positions count from 1 and the length is stored as the last index from 0: with 1000
            // bytes written, a block of 50 gets position 1001 and last index 49.
            position = qint32(bytes.size() + 1);
            lastIndex = qint32(entry.block.size() - 1);
            // Exactly 1 scrambles; another non-zero value is only stored in the header. The last
            // index comes from the plain block, so it relies on ScrambleBlock keeping the length.
            bytes.append(image.scrambled == 1 ? ScrambleBlock(entry.block) : entry.block);
        }
        const qsizetype record = L::HeaderSize + qsizetype(L::EntrySize) * i;
        bytes.replace(record + L::EntryNameOffset, L::EntryNameSize, fixedText(entry.name, L::EntryNameSize));
        putLittleEndian<qint32>(bytes, record + L::EntryPositionOffset, position);
        putLittleEndian<qint32>(bytes, record + L::EntryLastIndexOffset, lastIndex);
        putLittleEndian<qint16>(bytes, record + L::EntryKindOffset, entry.kind);
        bytes.replace(record + L::EntryParamsOffset, L::EntryParamsSize, fixedText(entry.params, L::EntryParamsSize));
    }
    result.ok = true;
    result.bytes = bytes;
    return result;
}

// Stops at the first error with its message, and sets ok and the bytes once everything has been
// packed. Nothing is written to disk here.
TemplatePackResult PackTemplateSource(const QString &sourceDir)
{
    TemplatePackResult result;
    PackContext context{QDir(sourceDir), QDir(sourceDir).filePath(QString::fromLatin1(TemplateManifestName))};
    if (!QFileInfo(sourceDir).isDir()) {
        result.message = u"No existe la carpeta «%1»"_s.arg(sourceDir);
        return result;
    }
    QFile manifestFile(context.manifestFile);
    if (!manifestFile.open(QIODevice::ReadOnly)) {
        result.message =
            u"No se puede leer el manifiesto «%1»: %2"_s.arg(context.manifestFile, manifestFile.errorString());
        return result;
    }
    QString manifestText;
    if (std::optional<QString> wrong = decodeUtf8(manifestFile.readAll(), manifestText)) {
        result.message = u"El manifiesto «%1» %2"_s.arg(context.manifestFile, *wrong);
        return result;
    }

    Manifest manifest;
    if (std::optional<QString> wrong = parseManifest(manifestText, context.manifestFile, manifest)) {
        result.message = *wrong;
        return result;
    }
    // Checked before any entry file is read. The index MaxEntries is that of the first entry too
    // many, so the message points at its line.
    if (manifest.entries.size() > L::MaxEntries) {
        result.message = atLine(context.manifestFile, manifest.entries[L::MaxEntries].line,
                                u"una plantilla admite como mucho %1 entradas"_s.arg(L::MaxEntries));
        return result;
    }

    TemplateImage image;
    if (std::optional<QString> wrong = packHeader(context, manifest.header, image, result.outputName)) {
        result.message = *wrong;
        return result;
    }
    for (const ManifestSection &section : std::as_const(manifest.entries)) {
        TemplateImage::Entry entry;
        if (std::optional<QString> wrong = packEntry(context, section, entry)) {
            result.message = *wrong;
            return result;
        }
        image.entries.append(entry);
    }

    const TemplateBytesResult written = WriteTemplateBytes(image);
    if (!written.ok) {
        result.message = written.message;
        return result;
    }
    result.ok = true;
    result.bytes = written.bytes;
    result.entryCount = int(image.entries.size());
    return result;
}

// Converts and checks the whole template in memory first, then prepares the folder, then writes
// the entry files and last the manifest. A template that cannot be expressed in a manifest
// therefore leaves no folder behind.
TemplateUnpackResult UnpackTemplate(const QByteArray &templateBytes, const QString &targetDir,
                                    const QString &outputName)
{
    TemplateUnpackResult result;
    DesignTemplate design;
    const TemplateOpenResult opened = design.OpenTemplateBytes(templateBytes);
    if (!opened.ok) {
        result.message = opened.message;
        return result;
    }

    const QString name = WithoutPadding(design.header().name);
    const QString params = WithoutPadding(design.header().params);
    QList<UnpackedEntry> unpacked;
    for (int i = 0; i < design.entryCount(); ++i) {
        unpacked.append(unpackEntry(design, i));
        // The params tested are those the manifest will show, after recoverSections has taken the
        // computed lengths off.
        if (!fitsOneLine(WithoutPadding(design.entries()[i].name)) || !fitsOneLine(unpacked.last().params)) {
            result.message = u"El nombre o los parámetros de la entrada %1 no caben en una línea del manifiesto"_s.arg(
                QString::number(i));
            return result;
        }
    }
    if (!fitsOneLine(name) || !fitsOneLine(params)) {
        result.message = u"El nombre o los parámetros de la plantilla no caben en una línea del manifiesto"_s;
        return result;
    }

    QDir target(targetDir);
    // A folder that exists is accepted if it is empty. Hidden and system files count as content,
    // so existing files are not overwritten.
    if (target.exists() && !target.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        result.message = u"La carpeta «%1» no está vacía"_s.arg(targetDir);
        return result;
    }
    // Creates missing parent folders as well, and succeeds if the folder is already there.
    if (!target.mkpath(u"."_s)) {
        result.message = u"No se puede crear la carpeta «%1»"_s.arg(targetDir);
        return result;
    }

    const quint8 scrambled = design.header().scrambled;
    QString manifest = u"# Fuente de una plantilla de diseño; «quorvia-cli template pack» la vuelve a empaquetar.\n"_s;
    manifest += u"name = "_s + name + u'\n';
    // Without this line pack names its output after the source folder.
    if (!outputName.isEmpty())
        manifest += u"output = "_s + outputName + u'\n';
    // The reverse of readScrambled: 1 and 0 become words and other values stay numbers, so the
    // byte comes back the same.
    manifest += u"scrambled = "_s +
                (scrambled == 1   ? u"yes"_s
                 : scrambled == 0 ? u"no"_s
                                  : QString::number(scrambled)) +
                u'\n';
    manifest += u"featuredA = "_s + QString::number(design.header().featuredA) + u'\n';
    manifest += u"featuredB = "_s + QString::number(design.header().featuredB) + u'\n';
    if (!params.isEmpty())
        manifest += u"params = "_s + params + u'\n';

    QStringList files{QString::fromLatin1(TemplateManifestName)};
    for (int i = 0; i < design.entryCount(); ++i) {
        // unpacked was filled in table order, so the same index serves for the design's entries.
        const UnpackedEntry &entry = unpacked[i];
        manifest += u"\n[entry]\nkind = "_s + kindText(design.entries()[i].kind) + u'\n';
        manifest += u"name = "_s + WithoutPadding(design.entries()[i].name) + u'\n';
        if (!entry.params.isEmpty())
            manifest += u"params = "_s + entry.params + u'\n';
        if (entry.fileName.isEmpty())
            continue;
        manifest += u"file = "_s + entry.fileName + u'\n';
        if (entry.encodingText)
            manifest += u"encoding = "_s + (*entry.encodingText ? u"text"_s : u"binary"_s) + u'\n';
        // writeWhole has already set the message. Files written before the failure stay in the
        // folder, and result.files stays unset.
        if (!writeWhole(target.filePath(entry.fileName), entry.fileBytes, result.message))
            return result;
        files.append(entry.fileName);
    }
    // Written last, so a folder that has its manifest also has the files the manifest names.
    if (!writeWhole(target.filePath(QString::fromLatin1(TemplateManifestName)), manifest.toUtf8(), result.message))
        return result;
    result.ok = true;
    result.files = files;
    return result;
}
