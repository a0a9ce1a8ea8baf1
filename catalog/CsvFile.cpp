/*
 * Reads a CSV file into a header and data records. ReadCsvFile opens the file and limits its size,
 * then gives the bytes to ParseCsv, which settles the encoding, then the separator, and then walks
 * the text once, character by character. Blank records are dropped before the first one left
 * becomes the header. A failure comes back as a message with ok left false.
 */
#include "catalog/CsvFile.h"

#include "core/Cp1252.h"

#include <QFile>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {

// Far beyond any agency's catalog; a larger file is not a product table.
constexpr qint64 kMaxFileBytes = 256LL * 1024 * 1024;

QString decode(const QByteArray &bytes, CsvEncoding *encoding)
{
    QByteArrayView data(bytes);
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    // Stateless makes a sequence cut off at the end of the data count as an error at once instead
    // of being kept for a next call, so hasError() judges the whole input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    if (!utf8.hasError()) {
        *encoding = CsvEncoding::Utf8;
        return text;
    }
    *encoding = CsvEncoding::Windows1252;
    return DecodeCp1252(data);
}

// Counts of ";" and "," outside quotes up to the end of the first record.
QChar detectSeparator(const QString &text)
{
    int semicolons = 0;
    int commas = 0;
    bool quoted = false;
    for (const QChar c : text) {
        // A doubled quote inside a quoted field flips the state twice and so leaves it as it was.
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted && c == u';')
            ++semicolons;
        else if (!quoted && c == u',')
            ++commas;
    }
    // A tie, such as a header of a single column with 0 of each, goes to the semicolon.
    return commas > semicolons ? u',' : u';';
}

bool blank(const QStringList &fields)
{
    for (const QString &field : fields)
        if (!field.trimmed().isEmpty())
            return false;
    return true;
}

} // namespace

QString CsvFile::encodingName() const
{
    return encoding == CsvEncoding::Utf8 ? u"UTF-8"_s : u"Windows-1252"_s;
}

QString CsvFile::separatorName() const
{
    return separator == u',' ? u"coma (,)"_s : u"punto y coma (;)"_s;
}

CsvReadResult ParseCsv(const QByteArray &bytes)
{
    CsvReadResult result;
    CsvFile &file = result.file;
    const QString text = decode(bytes, &file.encoding);
    file.separator = detectSeparator(text);

    QList<CsvRecord> records;
    CsvRecord record;
    QString field;
    int line = 1;
    record.line = 1;
    bool quoted = false;
    bool fieldStarted = false; // something (maybe an empty quoted text) was read for this field
    int quoteLine = 0;
    // Closes the last field and the record. A line of separators alone, such as ";;", gives only
    // empty fields and is dropped here.
    const auto endRecord = [&] {
        record.fields << field;
        field.clear();
        fieldStarted = false;
        if (!blank(record.fields))
            records << record;
        record = CsvRecord();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == u'\n')
                    ++line;
                // A quoted line break keeps the file's "\r\n" as one "\n".
                if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                    continue;
                field += c == u'\r' ? u'\n' : c;
            }
            continue;
        }
        // A quote opens quoted text only at the start of a field, blanks aside; in 5" tubo it is
        // an ordinary character. fieldStarted stays set after the closing quote, so a later quote
        // in the same field is ordinary too.
        if (c == u'"' && !fieldStarted && field.trimmed().isEmpty()) {
            field.clear();
            quoted = true;
            fieldStarted = true;
            quoteLine = line;
        } else if (c == file.separator) {
            record.fields << field;
            field.clear();
            fieldStarted = false;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            endRecord();
            ++line;
            record.line = line;
        } else {
            field += c;
        }
    }
    if (quoted) {
        result.message = u"El fichero tiene unas comillas sin cerrar (línea %1)."_s.arg(quoteLine);
        return result;
    }
    // A last line without a line break has not been closed by the loop.
    if (!field.isEmpty() || !record.fields.isEmpty())
        endRecord();
    if (records.isEmpty()) {
        result.message = u"El fichero está vacío: no tiene ni siquiera la fila de los nombres de las columnas."_s;
        return result;
    }
    file.header = records.takeFirst().fields;
    for (QString &name : file.header)
        name = name.trimmed();
    file.rows = std::move(records);
    result.ok = true;
    return result;
}

CsvReadResult ReadCsvFile(const QString &path)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        CsvReadResult failed;
        failed.message = u"No se ha podido abrir el fichero %1: %2"_s.arg(path, input.errorString());
        return failed;
    }
    if (input.size() > kMaxFileBytes) {
        CsvReadResult failed;
        failed.message = u"El fichero %1 es demasiado grande para ser una tabla de fichas."_s.arg(path);
        return failed;
    }
    return ParseCsv(input.readAll());
}
