/*
 * Reads the scrambled sector file into a set of words, puts those words into texts that carry %
 * markers, and decides from two codes which extras are offered. Loading falls back to the defaults
 * without reporting an error. The message table is a snapshot: it is built by running the stored
 * texts through ApplyVocabulary, so it must be rebuilt when the words change.
 */
#include "core/Vocabulary.h"

#include "core/ByteMapping.h"
#include "core/Cp1252.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

QString UnscrambleSectorText(QByteArrayView stored)
{
    // Descrambling works on the raw bytes, so it has to come before they are decoded to
    // characters.
    return DecodeCp1252(DescrambleBlock(stored));
}

SectorVocabulary LoadSectorVocabulary(const QString &programFolder)
{
    SectorVocabulary words;
    QFile file(QDir(programFolder).filePath(u"sector.dat"_s));
    if (!file.open(QIODevice::ReadOnly))
        return words;
    // Only CR LF separates lines; a text with bare LF endings counts as one line and leaves the
    // defaults in place.
    const QStringList lines = UnscrambleSectorText(file.readAll()).split(u"\r\n"_s);
    if (lines.size() < SectorFieldCount)
        return words;
    // Position alone gives a line its meaning, and lines after the ninth are ignored.
    words.ProductCode = lines[0];
    words.SectorCode = lines[1];
    words.ApplicationName = lines[2];
    words.ItemSingular = lines[3];
    words.ItemPlural = lines[4];
    words.ItemGender = lines[5];
    words.ZoneLabel = lines[6];
    words.ZoneHelp = lines[7];
    words.ApiLogoCaption = lines[8];
    return words;
}

QString ApplyVocabulary(const SectorVocabulary &words, const QString &text)
{
    if (text.isEmpty())
        return text;
    const bool masculine = words.ItemGender == u"M"_s;
    QString result = text;
    // Order matters: a marker inside a substituted word is filled too if its own turn comes later.
    // %1 is left for the caller.
    result.replace(u"%PRODSING%"_s, words.ItemSingular);
    result.replace(u"%PRODPLUR%"_s, words.ItemPlural);
    result.replace(u"%PPROSING%"_s, masculine ? u"este"_s : u"esta"_s);
    result.replace(u"%PDETSING%"_s, masculine ? u"el"_s : u"la"_s);
    result.replace(u"%PDETPLUR%"_s, masculine ? u"los"_s : u"las"_s);
    // A text that is just one marker becomes empty when its word is empty, and result[0] would
    // then be out of range.
    if (result.isEmpty())
        return result;

    // Upper-case by code point, so a letter outside the BMP keeps both halves.
    if (result.size() >= 2 && result[0].isHighSurrogate() && result[1].isLowSurrogate()) {
        const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(result[0], result[1]));
        // Only a capital that itself needs two halves can be written back into the two positions.
        if (QChar::requiresSurrogates(upper)) {
            result[0] = QChar(QChar::highSurrogate(upper));
            result[1] = QChar(QChar::lowSurrogate(upper));
        }
    } else {
        result[0] = result[0].toUpper();
    }
    return result;
}

bool OffersLoanCalculator(const SectorVocabulary &words)
{
    return words.ProductCode == u"QUOR"_s && (words.SectorCode == u"INMO"_s || words.SectorCode == u"AUTO"_s);
}

bool OffersOtherWebs(const SectorVocabulary &words)
{
    return words.ProductCode == u"QUOR"_s && words.SectorCode == u"INMO"_s;
}

MessageTable BuildMessageTable(const SectorVocabulary &words)
{
    // The position in this list is the number of the Message value, so moving an entry would show
    // the wrong text.
    static const QStringList stored{
        u"%PPROSING% %PRODSING% tiene %1 fotografías asociadas"_s,
        u"%PRODPLUR% \r\nPublicados: %1"_s,
        u"%PRODPLUR% Destacados: %1"_s,
        u"¿Confirma que desea eliminar todos los datos de %PPROSING% %PRODSING%?"_s,
        u"Confirmación de Borrar %PRODSING%"_s,
        u"%PDETSING% %PRODSING% acaba de ser eliminado por otro usuario"_s,
        u"%PPROSING% %PRODSING% ya no existe"_s,
        u" fotografías por %PRODSING%"_s,
        u"Vista Previa de la Ficha de %PRODSING%"_s,
        u"No es posible imprimir la Ficha de %PPROSING% %PRODSING%"_s,
        u"Imprimir la Ficha de %PRODSING%"_s,
        u"Información de %PRODSING%: "_s,
        u"No es posible enviar por E-mail la Ficha de %PPROSING% %PRODSING%"_s,
        u"Enviar por e-mail la Ficha de %PRODSING%"_s,
        u" %PRODPLUR% en Portada."_s,
        u"¿Desea quitar de Portada el anuncio más antiguo y substituirlo por %PDETSING% %PRODSING% actual?"_s,
        u"Es necesaria una Referencia que identifique %PDETSING% %PRODSING% de manera única"_s,
        u"Seleccione la Carpeta en la que normalmente almacena las Fotografías de %PRODPLUR%:"_s,
        u"%PRODPLUR% Archivados: %1"_s,
    };
    static_assert(MessageTable::Count == 19);
    QStringList entries;
    entries.reserve(stored.size());
    for (const QString &text : stored)
        entries.append(ApplyVocabulary(words, text));
    return MessageTable(std::move(entries));
}
