/*
 * Writes the rows of a parsed CSV table into the catalog as new or updated products. GuessMap or
 * LoadMapFile gives each column a target; Check turns the table and that map into typed rows plus
 * a list of rejected lines, without writing; Run repeats the check and passes the accepted rows
 * one by one through a single ProductStore. A row finds its product by its upper-case reference.
 * Run works inside one write transaction, so a failure or a cancel undoes the whole import, and
 * the photo files copied in are then deleted by hand.
 */
#include "catalog/CsvImport.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogQueries.h"
#include "catalog/CatalogTransaction.h"
#include "catalog/EditLock.h"
#include "catalog/FieldDefinitions.h"
#include "catalog/PictureAlbum.h"
#include "catalog/ProductRef.h"
#include "catalog/ProductStore.h"
#include "catalog/TextRecords.h"
#include "core/PathText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString kReadFailed = u"No se han podido leer las fichas de la Base de Datos."_s;
// Indexed by the row number of a product text: 0 is the title, 1 the description. caption() and
// GuessMap() rely on that order and on there being two.
const QString kTextNames[] = {u"Título"_s, u"Descripción"_s};

// Letter case and accents ignored, blanks and punctuation between words as one blank.
QString folded(const QString &text)
{
    // Form D splits an accented letter into its base letter and a combining mark, and the loop
    // drops the mark: "Código-Postal (ES)" becomes "codigo postal es". Note that "ñ" becomes "n"
    // in the same way.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    bool blank = false;
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (c.isLetterOrNumber()) {
            // The blank is added only when another letter or digit follows, so leading and
            // trailing punctuation leaves nothing behind and a run of it leaves one blank.
            if (blank && !out.isEmpty())
                out += u' ';
            blank = false;
            out += c.toCaseFolded();
        } else {
            blank = true;
        }
    }
    return out;
}

// Takes the number or the Spanish name, compared after folding, so "EN-PORTADA" is read as "en
// portada". An unknown word gives nullopt, which Check() reports as a fault of the row.
std::optional<ProductStatus> parseStatus(const QString &text)
{
    const QString word = folded(text);
    if (word == u"0" || word == u"publicado")
        return ProductStatus::Published;
    if (word == u"1" || word == u"en portada" || word == u"portada")
        return ProductStatus::Featured;
    if (word == u"2" || word == u"archivado")
        return ProductStatus::Archived;
    return std::nullopt;
}

// The words are listed in folded form: "Sí" arrives here as "si". Anything outside both lists is
// nullopt rather than false, so that a typing error is reported and not stored as a "no".
std::optional<bool> parseYesNo(const QString &text)
{
    const QString word = folded(text);
    if (word == u"1" || word == u"si" || word == u"s" || word == u"x" || word == u"true" || word == u"verdadero")
        return true;
    if (word == u"0" || word == u"no" || word == u"n" || word == u"false" || word == u"falso")
        return false;
    return std::nullopt;
}

QString quoted(const QString &text)
{
    return u"«"_s + text + u"»"_s;
}

ImportTarget target(ImportTarget::Kind kind, int fieldDefId = -1, const QString &langCode = {})
{
    return ImportTarget{kind, fieldDefId, langCode};
}

} // namespace

// The text form used in map files, for example "price", "field:7" or "text:ES:1". fromKey() must
// understand each form written here; an ignored column has an empty key.
QString ImportTarget::key() const
{
    switch (kind) {
    case Kind::Ignored:
        return {};
    case Kind::Reference:
        return u"ref"_s;
    case Kind::Zone:
        return u"zone"_s;
    case Kind::Price:
        return u"price"_s;
    case Kind::Status:
        return u"status"_s;
    case Kind::Field:
        return u"field:%1"_s.arg(fieldDefId);
    case Kind::Text:
        return u"text:%1:%2"_s.arg(langCode).arg(fieldDefId);
    }
    return {};
}

// The inverse of key(). It judges only the form: whether the catalog has the field, text or
// language named is left to Check().
std::optional<ImportTarget> ImportTarget::fromKey(const QString &key)
{
    if (key.isEmpty())
        return target(Kind::Ignored);
    if (key == u"ref")
        return target(Kind::Reference);
    if (key == u"zone")
        return target(Kind::Zone);
    if (key == u"price")
        return target(Kind::Price);
    if (key == u"status")
        return target(Kind::Status);
    const QStringList parts = key.split(u':');
    bool numeric = false;
    if (parts.size() == 2 && parts.at(0) == u"field") {
        const int id = parts.at(1).toInt(&numeric);
        if (numeric && id >= 0)
            return target(Kind::Field, id);
    }
    // The language code must have two characters and is put in upper case, so "text:es:0" and
    // "text:ES:0" are the same target.
    if (parts.size() == 3 && parts.at(0) == u"text" && parts.at(1).size() == 2) {
        const int id = parts.at(2).toInt(&numeric);
        if (numeric && id >= 0)
            return target(Kind::Text, id, parts.at(1).toUpper());
    }
    return std::nullopt;
}

// An empty clock function is replaced by SystemClock, so m_clock can be called without a test.
CsvImport::CsvImport(Catalog &catalog, const FieldDefinitions &fields, const LanguageTable &languages,
                     const MessageTable &messages, QString dataFolder, CatalogClock clock, EditLock &lock)
    : m_catalog(catalog), m_fields(fields), m_languages(languages), m_messages(messages),
      m_dataFolder(FolderWithSlash(std::move(dataFolder))),
      m_clock(clock ? std::move(clock) : CatalogClock(SystemClock)), m_lock(lock)
{
}

// Builds the list in a fixed order: the ignored entry, the columns of the product itself, the
// defined fields, and then the texts grouped by language. The captions are filled in at the end,
// in one pass, from the finished targets.
QList<ImportChoice> CsvImport::choices() const
{
    using Kind = ImportTarget::Kind;
    QList<ImportChoice> all{{target(Kind::Ignored), {}},
                            {target(Kind::Reference), {}},
                            {target(Kind::Zone), {}},
                            {target(Kind::Price), {}},
                            {target(Kind::Status), {}}};
    for (const FieldDefinition &definition : m_fields.definitions())
        all << ImportChoice{target(Kind::Field, definition.FieldDefId), {}};
    for (const Language &language : m_languages.languages())
        for (int row = 0; row < TextRowCount(kProductTexts.toString()); ++row)
            all << ImportChoice{target(Kind::Text, row, language.LangCode), {}};
    for (ImportChoice &choice : all)
        choice.caption = caption(choice.target);
    return all;
}

QString CsvImport::caption(const ImportTarget &target) const
{
    using Kind = ImportTarget::Kind;
    switch (target.kind) {
    case Kind::Ignored:
        return u"(no importar)"_s;
    case Kind::Reference:
        return u"Referencia"_s;
    case Kind::Zone:
        return u"Zona"_s;
    case Kind::Price:
        return u"Precio"_s;
    case Kind::Status:
        return u"Estado"_s;
    case Kind::Field: {
        // find() may give null for a field the catalog lacks, so the definition is tested before
        // it is asked; the caption is then returned without the suffix.
        const FieldDefinition *definition = m_fields.find(target.fieldDefId);
        const QString name = m_fields.caption(target.fieldDefId);
        return definition && definition->isInternal() ? name + u" (interno)"_s : name;
    }
    // Only the first two text rows have a name. The range test keeps kTextNames from being read
    // past its end, and a further row is shown by its number.
    case Kind::Text:
        if (target.fieldDefId >= 0 && target.fieldDefId < 2)
            return kTextNames[target.fieldDefId] + u" ("_s + target.langCode + u")"_s;
        return u"Texto %1 (%2)"_s.arg(target.fieldDefId).arg(target.langCode);
    }
    return {};
}

// Builds a dictionary from names to targets and looks up each header in it. QHash::insert replaces
// an earlier entry, so where two targets share a name the one inserted later wins; the order of
// the blocks below is therefore a ranking. The map returned has exactly one entry for each header
// column.
ImportMap CsvImport::GuessMap(const CsvFile &file) const
{
    const QList<ImportChoice> all = choices();
    QHash<QString, ImportTarget> byName;
    for (const ImportChoice &choice : all) {
        if (choice.target.kind == ImportTarget::Kind::Ignored)
            continue;
        // Both the folded caption and the exact key are accepted as a column name, so a table
        // headed "Precio" and one headed "price" give the same target.
        byName.insert(folded(choice.caption), choice.target);
        byName.insert(choice.target.key(), choice.target);
    }
    using Kind = ImportTarget::Kind;
    // The caption of an internal field ends in "(interno)". This adds the name without that
    // suffix, so a header "Coste" finds an internal field of that name as well as "Coste
    // (interno)" does.
    for (const FieldDefinition &definition : m_fields.definitions())
        byName.insert(folded(m_fields.caption(definition.FieldDefId)), target(Kind::Field, definition.FieldDefId));
    // Inserted after the fields, so that a defined field called "Precio" or "Zona" does not take
    // these names from the product's own columns.
    byName.insert(u"ref"_s, target(Kind::Reference));
    byName.insert(u"referencia"_s, target(Kind::Reference));
    byName.insert(u"zona"_s, target(Kind::Zone));
    byName.insert(u"precio"_s, target(Kind::Price));
    byName.insert(u"estado"_s, target(Kind::Status));
    // A title or description column without a language goes to the first language of the table, or
    // to ES when the table is empty.
    const QString firstLang = m_languages.languages().isEmpty() ? u"ES"_s : m_languages.languages().first().LangCode;
    for (int row = 0; row < 2; ++row) {
        byName.insert(folded(kTextNames[row]), target(Kind::Text, row, firstLang));
        for (const Language &language : m_languages.languages())
            byName.insert(folded(kTextNames[row]) + u' ' + language.LangCode.toCaseFolded(),
                          target(Kind::Text, row, language.LangCode));
    }

    ImportMap map;
    QList<ImportTarget> taken;
    for (const QString &name : file.header) {
        const QString key = folded(name);
        ImportTarget found = byName.value(key, target(Kind::Ignored));
        // Folding turns the colons of a key into blanks, so a header "field:7" was looked up as
        // "field 7" and not found. The second try uses the header as written.
        if (found.kind == Kind::Ignored && byName.contains(name.trimmed()))
            found = byName.value(name.trimmed());
        // Check() refuses two columns with one target, so the first column keeps it and a later
        // one is left for the user to assign.
        if (taken.contains(found))
            found = target(Kind::Ignored);
        if (found.kind != Kind::Ignored)
            taken << found;
        map << found;
    }
    return map;
}

// Writes one "key=column name" line for each column that is imported, such as "price=Precio
// venta". QSaveFile collects the text in a temporary file and puts it in place at commit(), so a
// failure leaves an earlier map file as it was.
bool CsvImport::SaveMapFile(const QString &path, const CsvFile &file, const ImportMap &map, QString *error)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = u"No se ha podido guardar la correspondencia de columnas en %1: %2"_s.arg(path, out.errorString());
        return false;
    }
    QString text = u"# Correspondencia de columnas: dato=nombre de la columna\n"_s;
    // Both sizes bound the loop, since the map and the header come in separately and may differ in
    // length.
    for (qsizetype column = 0; column < map.size() && column < file.header.size(); ++column)
        if (map.at(column).kind != ImportTarget::Kind::Ignored)
            text += map.at(column).key() + u'=' + file.header.at(column) + u'\n';
    out.write(text.toUtf8());
    if (!out.commit()) {
        *error = u"No se ha podido guardar la correspondencia de columnas en %1: %2"_s.arg(path, out.errorString());
        return false;
    }
    return true;
}

// Reads what SaveMapFile() writes and ties it to the header of this table by column name, not by
// position, so the columns may have moved. One line that cannot be understood rejects the whole
// file, with its number counted from 1.
std::optional<ImportMap> CsvImport::LoadMapFile(const QString &path, const CsvFile &file, QString *error) const
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = u"No se ha podido abrir la correspondencia de columnas %1: %2"_s.arg(path, in.errorString());
        return std::nullopt;
    }
    // Columns that the file does not mention stay ignored, which is also why SaveMapFile() can
    // leave ignored ones out.
    ImportMap map(file.header.size(), target(ImportTarget::Kind::Ignored));
    const QStringList lines = QString::fromUtf8(in.readAll()).split(u'\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString line = lines.at(index).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // The split is at the first "=", which no key contains, so a column name may have that
        // sign in it. A line that begins with "=" has no key and is an error; without that test
        // its empty key would pass as an ignored target.
        const qsizetype equals = line.indexOf(u'=');
        const auto found = equals > 0 ? ImportTarget::fromKey(line.left(equals).trimmed()) : std::nullopt;
        if (!found) {
            *error =
                u"La línea %1 de la correspondencia de columnas %2 no se entiende: %3"_s.arg(index + 1).arg(path, line);
            return std::nullopt;
        }
        // A name that this table does not have is passed over without an error, so a map saved for
        // a wider table can still be used.
        const qsizetype column = file.header.indexOf(line.mid(equals + 1).trimmed());
        if (column >= 0)
            map[column] = *found;
    }
    return map;
}

// Reads an amount in Spanish or English notation. Blanks, the euro sign and a final "EUR" are
// dropped first; another character that is neither a digit nor a mark, a minus sign included,
// makes the text no price at all.
std::optional<double> CsvImport::ParsePrice(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (!c.isSpace() && c != u'€' && c != QChar(0x00A0))
            digits += c;
    if (digits.endsWith(u"EUR"_s, Qt::CaseInsensitive))
        digits.chop(3);
    if (digits.isEmpty())
        return std::nullopt;
    const qsizetype dot = digits.lastIndexOf(u'.');
    const qsizetype comma = digits.lastIndexOf(u',');
    QChar decimal;
    // With both marks present, the last one is the decimal mark: "1.250,50" and "1,250.50" both
    // give 1250.5.
    if (dot >= 0 && comma >= 0) {
        decimal = dot > comma ? u'.' : u',';
    } else if (dot >= 0 || comma >= 0) {
        const QChar mark = dot >= 0 ? u'.' : u',';
        const qsizetype at = std::max(dot, comma);
        // One mark followed by exactly three digits groups thousands ("250.000");
        // several marks always do.
        const bool grouping = digits.count(mark) > 1 || digits.size() - at - 1 == 3;
        // In "12,5" one digit follows the mark, so it is the decimal mark and the result is 12.5.
        // In "250.000" decimal stays a null QChar, which equals neither mark, and the loop below
        // drops the point to give 250000.
        if (!grouping)
            decimal = mark;
    }
    QString plain;
    for (const QChar c : digits) {
        if (c == decimal)
            plain += u'.';
        else if (c == u'.' || c == u',')
            continue;
        else if (c.isDigit())
            plain += c;
        else
            return std::nullopt;
    }
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Maps each reference in upper case to its product id. Callers look up with 0 as the default, so 0
// stands for "no such product".
CatalogResult<QHash<QString, qint64>> CsvImport::productsByRef() const
{
    const auto rows =
        CatalogQueries(m_catalog).records(u"SELECT \"ProductId\", \"ProductRef\" FROM \"Products\""_s, {}, kReadFailed);
    if (!rows)
        return rows.error();
    QHash<QString, qint64> byRef;
    for (const QSqlRecord &row : *rows)
        byRef.insert(row.value(1).toString().toUpper(), row.value(0).toLongLong());
    return byRef;
}

// Finds the folder that holds each product's photos, by comparing folder names with references in
// upper case. Without a photo folder the result is empty and no row gets photos.
QHash<QString, QString> CsvImport::photoFolders(const ImportOptions &options)
{
    QHash<QString, QString> byRef;
    if (options.photoFolder.isEmpty())
        return byRef;
    QStringList level{options.photoFolder};
    // Each turn replaces the list of folders by their subfolders, so only the deepest level
    // counts. With two levels, "Fotos/Pisos/A12" offers A12 and not Pisos. Values outside 1 to 3
    // are brought to the nearest limit.
    for (int depth = 1; depth <= std::clamp(options.photoLevels, 1, 3); ++depth) {
        QStringList next;
        for (const QString &parent : std::as_const(level)) {
            const QDir folder(parent);
            for (const QString &entry :
                 folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
                next << folder.filePath(entry);
        }
        level = next;
    }
    for (const QString &path : std::as_const(level)) {
        const QString ref = QFileInfo(path).fileName().toUpper();
        // When two branches hold folders of the same name, the first found stays; as the entries
        // are listed in name order, that is the one under the earlier parent.
        if (!byRef.contains(ref))
            byRef.insert(ref, path);
    }
    return byRef;
}

// The name order decides the order in which Run() adds the photos to the album. The filters ignore
// letter case, as QDir does by default, so "A.JPG" is found too.
QStringList CsvImport::photosIn(const QString &folder)
{
    QStringList files;
    for (const QFileInfo &entry :
         QDir(folder).entryInfoList({u"*.jpg"_s, u"*.jpeg"_s}, QDir::Files, QDir::Name | QDir::IgnoreCase))
        files << entry.filePath();
    return files;
}

// Works in two stages. A fault in the map ends the check with a message and ok false, since no row
// could be read properly. A fault in a row only puts that row in check.invalid, and the others go
// on. It reads the catalog but writes nothing.
ImportCheck CsvImport::Check(const CsvFile &file, const ImportMap &map, const ImportOptions &options) const
{
    using Kind = ImportTarget::Kind;
    ImportCheck check;
    qsizetype refColumn = -1;
    for (qsizetype column = 0; column < map.size(); ++column) {
        const ImportTarget &mapped = map.at(column);
        if (mapped.kind == Kind::Ignored)
            continue;
        // Compares the column with those before it, so the message can name both. Ignored columns
        // are left out, as many may share that target.
        for (qsizetype other = 0; other < column; ++other) {
            if (map.at(other) == mapped) {
                check.message = u"Las columnas %1 y %2 van al mismo dato, %3: elija otro para una de ellas."_s.arg(
                    quoted(file.header.value(other)), quoted(file.header.value(column)), caption(mapped));
                return check;
            }
        }
        if (mapped.kind == Kind::Reference)
            refColumn = column;
        // The row loop below uses the definition found for a mapped field without testing it for
        // null, and relies on this check.
        if (mapped.kind == Kind::Field && !m_fields.find(mapped.fieldDefId)) {
            check.message =
                u"La columna %1 va a un campo que este catálogo no tiene."_s.arg(quoted(file.header.value(column)));
            return check;
        }
        if (mapped.kind == Kind::Text &&
            (!m_languages.find(mapped.langCode) || mapped.fieldDefId >= TextRowCount(kProductTexts.toString()))) {
            check.message = u"La columna %1 va a un texto o un idioma que este catálogo no tiene."_s.arg(
                quoted(file.header.value(column)));
            return check;
        }
    }
    if (refColumn < 0) {
        check.message = u"Ninguna columna es la referencia: indique cuál la contiene, sin ella no se sabe qué ficha "
                        u"actualizar."_s;
        return check;
    }
    const auto existing = productsByRef();
    if (!existing) {
        check.message = existing.error().message;
        return check;
    }

    const QHash<QString, QString> photos = photoFolders(options);
    // Every line of each reference, so that a repeated one can name the others.
    QHash<QString, QList<int>> linesOfRef;
    // This pass must finish before the rows are judged, because the first line with a reference
    // has to know of the later ones.
    for (const CsvRecord &record : file.rows) {
        const QString ref = record.fields.value(refColumn).trimmed().toUpper();
        if (!ref.isEmpty())
            linesOfRef[ref] << record.line;
    }

    for (const CsvRecord &record : file.rows) {
        ImportRow row;
        row.line = record.line;
        QStringList reasons;
        // QList::value() gives an empty text past the end, so a line with too few columns reads as
        // having blanks there and not as an error, unless the reference itself is missing.
        row.ref = record.fields.value(refColumn).trimmed().toUpper();
        ProductRefCheck refCheck;
        refCheck.ref = row.ref;
        // The verdict is filled in here by form alone: empty, then forbidden characters, then
        // length. The first that applies decides the message. A reference that exists already is
        // no fault, since it means an update.
        refCheck.verdict = ProductRefVerdict::Valid;
        if (row.ref.isEmpty())
            refCheck.verdict = ProductRefVerdict::Empty;
        else if (std::any_of(row.ref.cbegin(), row.ref.cend(),
                             [](QChar c) { return !kProductRefCharacters.contains(c); }))
            refCheck.verdict = ProductRefVerdict::BadCharacters;
        else if (row.ref.size() > kProductRefMaxLength)
            refCheck.verdict = ProductRefVerdict::TooLong;
        if (!refCheck.valid()) {
            reasons << ProductRefMessage(refCheck, u"Referencia"_s, m_messages) + u'.';
        } else if (const QList<int> &lines = linesOfRef.value(row.ref); lines.size() > 1) {
            QStringList others;
            for (const int line : lines)
                if (line != row.line)
                    others << QString::number(line);
            reasons << u"La referencia %1 se repite en el fichero (también en la línea %2)."_s.arg(
                row.ref, others.join(u", "_s));
        }
        // Text beyond the last mapped column usually means a separator inside an unquoted value,
        // which shifts the cells after it. Empty cells there, from trailing separators, are let
        // through.
        for (qsizetype column = map.size(); column < record.fields.size(); ++column)
            if (!record.fields.at(column).trimmed().isEmpty()) {
                reasons << u"La línea tiene más columnas que la fila de los nombres (%1)."_s.arg(file.header.size());
                break;
            }

        for (qsizetype column = 0; column < map.size(); ++column) {
            const ImportTarget &mapped = map.at(column);
            const QString value = record.fields.value(column).trimmed();
            // An empty cell sets nothing in the row, so Run() leaves the product's present value
            // alone: an import can fill or replace a value but not clear it.
            if (mapped.kind == Kind::Ignored || mapped.kind == Kind::Reference || value.isEmpty())
                continue;
            switch (mapped.kind) {
            case Kind::Zone:
                row.zone = value;
                break;
            case Kind::Price:
                row.price = ParsePrice(value);
                if (!row.price || *row.price < 0)
                    reasons << u"El precio %1 no es un importe válido."_s.arg(quoted(value));
                break;
            case Kind::Status:
                row.status = parseStatus(value);
                if (!row.status)
                    reasons << u"El estado %1 no es «Publicado», «En Portada» ni «Archivado»."_s.arg(quoted(value));
                break;
            case Kind::Field: {
                const FieldDefinition *definition = m_fields.find(mapped.fieldDefId);
                const QString name = m_fields.caption(mapped.fieldDefId);
                if (definition->isYesNo()) {
                    const auto ticked = parseYesNo(value);
                    if (ticked)
                        row.fieldValues.insert(mapped.fieldDefId, EncodeYesNo(*ticked));
                    else
                        reasons << u"%1 no es «Sí» ni «No», que es lo que admite %2."_s.arg(quoted(value),
                                                                                            quoted(name));
                } else if (definition->isOption()) {
                    // The option is stored by its position in the list, not by its text. Both
                    // sides are folded, so letter case, accents and punctuation do not matter; -1
                    // means that no option matched.
                    const qsizetype index = [&] {
                        const QStringList options = m_fields.options(mapped.fieldDefId);
                        for (qsizetype option = 0; option < options.size(); ++option)
                            if (folded(options.at(option)) == folded(value))
                                return option;
                        return qsizetype(-1);
                    }();
                    if (index >= 0)
                        row.fieldValues.insert(mapped.fieldDefId, EncodeOption(int(index)));
                    else
                        reasons << u"%1 no es ninguna de las opciones de %2."_s.arg(quoted(value), quoted(name));
                } else {
                    // Any other kind of field takes the text as it stands, without its outer
                    // blanks.
                    row.fieldValues.insert(mapped.fieldDefId, value);
                }
                break;
            }
            case Kind::Text:
                // Texts keep their own line breaks and inner blanks.
                row.texts[mapped.langCode].insert(mapped.fieldDefId, record.fields.value(column).trimmed());
                break;
            case Kind::Ignored:
            case Kind::Reference:
                break;
            }
        }
        // The reasons for one row are collected before it is given up, so the user sees them
        // together. A row with a single bad cell is left out whole rather than imported in part.
        if (!reasons.isEmpty()) {
            check.invalid << ImportIssue{row.line, row.ref, reasons.join(u' ')};
            continue;
        }
        row.existingId = existing->value(row.ref, 0);
        if (const auto folder = photos.constFind(row.ref); folder != photos.cend())
            row.photos = photosIn(*folder);
        // The conditional yields one of the two counters, and that one is raised: an id other than
        // 0 counts as an update.
        ++(row.existingId ? check.toUpdate : check.toAdd);
        check.rows << row;
    }
    check.ok = true;
    return check;
}

// Runs the check, writes the accepted rows inside one transaction and then fills the summary.
// Rejected rows do not stop the import. Within the transaction a row has three ways out: it is
// written, it is skipped because another user holds the product, or it fails and takes the whole
// import with it.
ImportSummary CsvImport::Run(const CsvFile &file, const ImportMap &map, const ImportOptions &options,
                             const ImportProgress &progress)
{
    ImportSummary summary;
    // Checked afresh with the same arguments, so Run() does not depend on an earlier Check() whose
    // view of the catalog may be out of date.
    const ImportCheck check = Check(file, map, options);
    if (!check.ok) {
        summary.message = check.message;
        return summary;
    }
    summary.invalid = check.invalid;
    const QString firstLang = options.editingLang.isEmpty() ? u"ES"_s : options.editingLang;
    // Field ids from PublicFieldCount() upwards count as internal. When one is mapped, a new
    // product needs a further load before its values can be filled in.
    bool internalMapped = false;
    for (const ImportTarget &mapped : map)
        if (mapped.kind == ImportTarget::Kind::Field && mapped.fieldDefId >= m_fields.PublicFieldCount())
            internalMapped = true;

    QStringList writtenFiles; // photo files copied in, removed again when nothing stays
    bool cancelled = false;
    QString failure;
    const int total = int(check.rows.size());
    // Kept apart from summary, so that the counts of rows that are later rolled back do not reach
    // the caller.
    ImportSummary counted;
    // A CatalogTransaction opened further down on this same connection becomes a savepoint of this
    // one, so what it commits becomes lasting only with the commit here.
    const CatalogStatus done = WithWriteTransaction(m_catalog, [&]() -> CatalogStatus {
        // Stores the full message in failure and returns a status with an empty error; the code
        // after the transaction takes its text from there. The line and the reference tell the
        // user where the import stopped.
        const auto fail = [&](const ImportRow &row, const QString &why) {
            failure = u"No se ha podido importar la línea %1 (referencia %2): %3"_s.arg(row.line).arg(row.ref, why);
            return CatalogStatus::failure({});
        };
        // Read again inside the transaction: what counts is the catalog as it is written.
        auto read = productsByRef();
        if (!read)
            return CatalogStatus::failure(read.error());
        QHash<QString, qint64> &existing = read.value();
        ProductStore store(m_catalog, m_fields, m_dataFolder, firstLang, m_clock, m_lock);
        for (int index = 0; index < total; ++index) {
            // The callback hears how many rows are done and may return false to stop. That takes
            // the same way out as a failure, with cancelled set so that the two can be told apart
            // afterwards.
            if (progress && !progress(index, total)) {
                cancelled = true;
                return CatalogStatus::failure({});
            }
            const ImportRow &row = check.rows.at(index);
            // Looked up again instead of using row.existingId, so a product that was created after
            // the check is updated and not added twice.
            const qint64 productId = existing.value(row.ref, 0);
            bool created = false;
            if (productId) {
                const ProductLoadResult loaded = store.LoadProduct(productId);
                // A product open elsewhere is reported and passed over, and the import goes on. It
                // is unloaded first, since continue skips the unloading at the end of the loop.
                if (loaded.outcome == ProductLoadOutcome::ReadOnly) {
                    counted.invalid << ImportIssue{row.line, row.ref,
                                                   u"Otro usuario tiene abierta la ficha con esta referencia: no se "
                                                   u"ha actualizado."_s};
                    store.UnloadProduct();
                    continue;
                }
                if (!loaded.shown())
                    return fail(row, loaded.error.message);
            } else {
                const ProductLoadResult made = store.CreateProduct();
                if (made.outcome != ProductLoadOutcome::Loaded)
                    return fail(row, made.error.message.isEmpty() ? u"no se ha podido crear la ficha."_s
                                                                  : made.error.message);
                // The id is copied out before the reload below, which loads this same product
                // again through the store.
                const qint64 newId = store.product()->stored.ProductId;
                // Internal fields get their rows when the product is loaded.
                if (internalMapped && !store.LoadProduct(newId).shown())
                    return fail(row, u"no se ha podido leer la nueva ficha."_s);
                existing.insert(row.ref, newId);
                created = true;
            }

            // A product kept from an older catalog may lack rows of mapped fields:
            // they are added empty, so that its values are not dropped.
            QVariantList missing;
            // Compares the mapped values with the slots of the loaded product. The later loop only
            // fills slots that exist, so a value without one would be lost silently.
            for (auto value = row.fieldValues.cbegin(); value != row.fieldValues.cend(); ++value)
                if (std::none_of(store.product()->fieldValues.cbegin(), store.product()->fieldValues.cend(),
                                 [&](const EditedText &slot) { return slot.fieldDefId == value.key(); }))
                    missing << value.key();
            if (!missing.isEmpty()) {
                const qint64 id = store.product()->stored.ProductId;
                for (const QVariant &fieldDefId : std::as_const(missing)) {
                    const auto added = CatalogQueries(m_catalog).execute(
                        uR"(INSERT INTO "ProductFields" ("ProductId", "FieldDefId", "FieldValue") VALUES (?, ?, ''))"_s,
                        {id, fieldDefId}, kReadFailed);
                    if (!added)
                        return fail(row, added.error().message);
                }
                // Loaded again so that the rows just inserted appear as slots in fieldValues.
                if (!store.LoadProduct(id).shown())
                    return fail(row, u"no se ha podido leer la ficha."_s);
            }

            // Texts, one language after the other; the save below writes the last.
            for (auto language = row.texts.cbegin(); language != row.texts.cend(); ++language) {
                // The store holds the texts of one language at a time, so each language is
                // selected before its slots are filled. The switch can itself end in a failed save
                // or a conflict, hence the test of its result.
                const ProductSaveResult switched = store.setEditingLanguage(language.key());
                if (switched.outcome == ProductSaveOutcome::Failed || switched.outcome == ProductSaveOutcome::Conflict)
                    return fail(row, switched.error.message);
                // Only slots for which the row has a text are touched; a title given alone leaves
                // the description as it was.
                for (EditedText &slot : store.product()->texts.entries)
                    if (const auto text = language->constFind(slot.fieldDefId); text != language->cend())
                        slot.value = *text;
            }
            // Taken only now, after the reloads and language switches above, so that the edits
            // below go to the product the store holds at this point.
            LoadedProduct &product = *store.product();
            // Only a new product gets the reference from the file. One that was found keeps its
            // own spelling, since the match ignored letter case and an update is not meant to
            // rename it.
            if (created)
                product.edited.ProductRef = row.ref;
            if (row.zone)
                product.edited.SaleZone = *row.zone;
            if (row.price)
                product.edited.PriceAmount = *row.price;
            if (row.status)
                product.edited.IsNew = *row.status;
            for (EditedText &slot : product.fieldValues)
                if (const auto value = row.fieldValues.constFind(slot.fieldDefId); value != row.fieldValues.cend())
                    slot.value = *value;

            // Photos for a product that has none yet: a second import of the same
            // folder does not add them twice.
            if (!row.photos.isEmpty()) {
                // The album asks the store through the first function whether the product may be
                // written, and through the second hands over the new change stamp, so that the
                // store's copy keeps up with what the album writes.
                PictureAlbum album(
                    m_catalog, m_messages, m_dataFolder, m_clock, store.editingLanguage(),
                    [&store] { return !store.ProductWritable(); },
                    [&store](const QString &stamp) { store.setLastUpdateStamp(stamp); });
                const qint64 id = product.stored.ProductId;
                if (const CatalogStatus read = album.LoadProductPictures(id); !read.ok)
                    return fail(row, read.error.message);
                if (album.count() == 0) {
                    for (const QString &photo : row.photos) {
                        const AlbumResult added = album.AddPicture(photo);
                        // A full album is not an error: the photos already added stay, and the
                        // rest of the folder is left out.
                        if (added.outcome == AlbumOutcome::LimitReached)
                            break;
                        if (!added.done())
                            return fail(row, u"la foto %1 no se ha podido añadir. %2"_s.arg(
                                                 photo, added.message.isEmpty() ? added.error.message : added.message));
                        // Noted directly after each photo, so that a failure at the next one still
                        // finds this file in the list to delete.
                        if (album.current())
                            writtenFiles << album.pictureFilePath(album.current()->stored);
                        ++counted.photos;
                    }
                }
            }

            // One save takes the reference, zone, price, status, field values and the texts of the
            // last language together. Its outcome decides whether the row is counted, reported or
            // ends the import.
            const ProductSaveResult saved = store.SaveProductIfChanged();
            switch (saved.outcome) {
            case ProductSaveOutcome::Saved:
                ++(created ? counted.added : counted.updated);
                break;
            case ProductSaveOutcome::Unchanged:
                // A created product counts as added even when this save had nothing left to write,
                // because its row was inserted earlier in the loop.
                ++(created ? counted.added : counted.unchanged);
                break;
            case ProductSaveOutcome::ReadOnly:
                counted.invalid << ImportIssue{row.line, row.ref,
                                               u"Otro usuario tiene abierta la ficha con esta referencia: no se ha "
                                               u"actualizado."_s};
                break;
            case ProductSaveOutcome::InvalidReference:
                return fail(row, ProductRefMessage(saved.reference, u"Referencia"_s, m_messages));
            case ProductSaveOutcome::Conflict:
                return fail(row, u"otro usuario ha cambiado la ficha mientras tanto."_s);
            case ProductSaveOutcome::Deleted:
                return fail(row, u"otro usuario ha eliminado la ficha mientras tanto."_s);
            case ProductSaveOutcome::Failed:
                return fail(row, saved.error.message);
            }
            // Lets go of this product before the next row loads its own, so the import does not
            // hold on to one it has finished with.
            store.UnloadProduct();
            // The next product starts in the first language again.
            store.setEditingLanguage(firstLang);
        }
        // The last call, with index equal to total, comes before the commit, so the user can still
        // cancel when the final row has been written.
        if (progress && !progress(total, total)) {
            cancelled = true;
            return CatalogStatus::failure({});
        }
        return CatalogStatus::success();
    });

    if (!done.ok) {
        // Nothing of the import stays: neither rows nor the photo files copied in.
        for (const QString &path : std::as_const(writtenFiles))
            if (!path.isEmpty())
                QFile::remove(path);
        // A rollback reaches only the database, so the copied files were removed separately before
        // the outcome is set. The message is the text stored by fail() or, when that is empty, the
        // error of the transaction or of reading the references. A cancel has no message.
        summary.outcome = cancelled ? ImportSummary::Outcome::Cancelled : ImportSummary::Outcome::Failed;
        if (!cancelled)
            summary.message = !failure.isEmpty() ? failure : done.error.message;
        // Counts only the rows refused by the check, as nothing that happened during the writing
        // stands.
        summary.skipped = int(check.invalid.size());
        return summary;
    }
    summary.outcome = ImportSummary::Outcome::Imported;
    summary.added = counted.added;
    summary.updated = counted.updated;
    summary.unchanged = counted.unchanged;
    summary.photos = counted.photos;
    // The list already holds the rows the check refused; the ones skipped while writing are
    // appended, and skipped then counts both.
    summary.invalid << counted.invalid;
    summary.skipped = int(summary.invalid.size());
    return summary;
}
