/*
 * Parses a design template, from a file or a byte buffer, into a header, a list of entries and one
 * data block per entry, and then answers lookups on them. OpenTemplate only checks and loads the
 * file; OpenTemplateBytes does the parsing. Both drop the previous template first, and the members
 * are filled only once the whole buffer has passed its checks, so a failed open leaves no entries.
 * Entries and blocks share their index. Section lookups cut a block's text by the lengths written
 * in its entry's params.
 */
#include "generator/DesignTemplate.h"

#include "core/ByteMapping.h"
#include "core/Cp1252.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// A name's place is its kind minus FirstEntryKind, so the order must follow the enum. A name left
// out would still compile, shifting those after it and leaving an empty one at the end.
constexpr std::array<QStringView, LastEntryKind> KindNames{
    u"IndexPage",      u"ProductPage",   u"StaticFile",    u"ZoneChoiceBlock",  u"GalleryBlock",    u"FeaturedBlockA",
    u"FeaturedBlockB", u"AboutUsPage",   u"ListPage",      u"FindUsPage",       u"GeneralPage",     u"PictureSize",
    u"PreviewImage",   u"LogoPicture",   u"ExtraPicture",  u"MapPicture",       u"PicturePage",     u"AuxiliaryPage",
    u"NoPictureImage", u"ProductSheet",  u"LanguageTexts", u"LanguageSelector", u"ChoiceListBlock", u"ZoneListBlock",
    u"ZonePage",       u"ZoneMenuBlock",
};

// Readers over a buffer whose size the caller has already checked.
template <typename T> T readLittleEndian(const QByteArray &bytes, qsizetype offset)
{
    // Works at unaligned offsets and on any host byte order, which a pointer cast would not.
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

QString readText(const QByteArray &bytes, qsizetype offset, qsizetype size)
{
    return DecodeCp1252(QByteArrayView(bytes).sliced(offset, size));
}

TemplateOpenResult failed(TemplateFailure failure, const QString &message)
{
    return {false, failure, message};
}

// Blanks only, as the padding of the fixed-width fields.
QStringView trimBlanks(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == u' ')
        ++first;
    while (last > first && text[last - 1] == u' ')
        --last;
    return text.sliced(first, last - first);
}

// A missing key, a value that is not a number and a negative one all count as an empty section:
// "START=120" gives 120, "START=-5" gives 0.
int sectionLength(const QString &params, QStringView key)
{
    bool numeric = false;
    const int length = TemplateParam(params, key).toInt(&numeric);
    return numeric && length > 0 ? length : 0;
}

} // namespace

QString EntryKindName(int kind)
{
    if (kind < FirstEntryKind || kind > LastEntryKind)
        return {};
    return KindNames[kind - FirstEntryKind].toString();
}

std::optional<EntryKind> EntryKindFromName(QStringView name)
{
    for (int i = 0; i < LastEntryKind; ++i) {
        if (KindNames[i] == name)
            return static_cast<EntryKind>(i + FirstEntryKind);
    }
    return std::nullopt;
}

QString TemplateWrongMarkMessage()
{
    return u"Error: no se reconoce el formato de la plantilla seleccionada"_s;
}

QString TemplateDamagedMessage()
{
    return u"Se ha producido un error al abrir la plantilla de diseño"_s;
}

TemplateOpenResult DesignTemplate::OpenTemplate(const QString &path)
{
    clear();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return failed(TemplateFailure::MissingFile, TemplateDamagedMessage());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(TemplateFailure::Unreadable, TemplateDamagedMessage());
    if (file.size() > MaxTemplateFileSize)
        return failed(TemplateFailure::Damaged, TemplateDamagedMessage());
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so without this test a partial read would
    // be parsed as a whole template.
    if (file.error() != QFileDevice::NoError)
        return failed(TemplateFailure::Unreadable, TemplateDamagedMessage());
    return OpenTemplateBytes(bytes);
}

TemplateOpenResult DesignTemplate::OpenTemplateBytes(const QByteArray &bytes)
{
    namespace L = TemplateLayout;
    clear();

    // The size test comes first because first() needs that many bytes. Checking the mark before
    // the header size reports a short foreign file as WrongMark, not Damaged.
    if (bytes.size() < L::MarkSize || QByteArrayView(bytes).first(L::MarkSize) != QByteArrayView(TemplateMark))
        return failed(TemplateFailure::WrongMark, TemplateWrongMarkMessage());
    if (bytes.size() < L::HeaderSize)
        return failed(TemplateFailure::Damaged, TemplateDamagedMessage());

    TemplateHeader header;
    header.name = readText(bytes, L::NameOffset, L::NameSize);
    header.params = readText(bytes, L::ParamsOffset, L::ParamsSize);
    header.scrambled = static_cast<quint8>(bytes[L::ScrambledOffset]);
    header.featuredA = static_cast<quint8>(bytes[L::FeaturedAOffset]);
    header.featuredB = static_cast<quint8>(bytes[L::FeaturedBOffset]);
    // Signed: a negative count passes the limit below and is taken as zero entries.
    header.entryCount = readLittleEndian<qint16>(bytes, L::EntryCountOffset);

    if (header.entryCount > L::MaxEntries)
        return failed(TemplateFailure::Damaged, TemplateDamagedMessage());
    const int count = qMax<int>(header.entryCount, 0);
    // Covers the whole entry table at once, in 64 bits, so the field reads in the loop need no
    // checks of their own.
    if (bytes.size() < qint64(L::HeaderSize) + qint64(L::EntrySize) * count)
        return failed(TemplateFailure::Damaged, TemplateDamagedMessage());

    QList<TemplateEntry> entries;
    QList<QByteArray> blocks;
    entries.reserve(count);
    blocks.reserve(count);
    for (int i = 0; i < count; ++i) {
        const qsizetype record = L::HeaderSize + qsizetype(L::EntrySize) * i;
        TemplateEntry entry;
        entry.name = readText(bytes, record + L::EntryNameOffset, L::EntryNameSize);
        entry.position = readLittleEndian<qint32>(bytes, record + L::EntryPositionOffset);
        entry.lastIndex = readLittleEndian<qint32>(bytes, record + L::EntryLastIndexOffset);
        entry.kind = readLittleEndian<qint16>(bytes, record + L::EntryKindOffset);
        entry.params = readText(bytes, record + L::EntryParamsOffset, L::EntryParamsSize);

        QByteArray block;
        // A lastIndex of -1 means no data. The empty block is still appended, to keep both lists
        // aligned.
        if (entry.lastIndex != -1) {
            // position counts from 1 and lastIndex from 0: position 101 with lastIndex 49 gives
            // offset 100 and size 50, bytes 100 to 149.
            const qint64 offset = qint64(entry.position) - 1;
            const qint64 size = qint64(entry.lastIndex) + 1;
            // A size larger than the buffer makes the right side negative, so every offset is
            // refused.
            if (offset < 0 || size <= 0 || offset > bytes.size() - size)
                return failed(TemplateFailure::Damaged, TemplateDamagedMessage());
            block = bytes.mid(offset, size);
            if (header.scrambled == 1)
                block = DescrambleBlock(block);
        }
        entries.append(entry);
        blocks.append(block);
    }

    m_header = header;
    m_entries = std::move(entries);
    m_blocks = std::move(blocks);
    return {true, TemplateFailure::None, {}};
}

void DesignTemplate::clear()
{
    m_header = {};
    m_entries.clear();
    m_blocks.clear();
}

int DesignTemplate::FindEntryByKind(EntryKind kind) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        // Compares the raw stored number, which may lie outside the enum. With duplicates the
        // first entry wins.
        if (m_entries[i].kind == static_cast<qint16>(kind))
            return i;
    }
    return -1;
}

QByteArray DesignTemplate::EntryBlock(int index) const
{
    // Also takes the -1 of a failed FindEntryByKind, so the two calls can be chained.
    if (index < 0 || index >= m_blocks.size())
        return {};
    return m_blocks[index];
}

QString DesignTemplate::EntryText(int index) const
{
    if (index < 0 || index >= m_blocks.size())
        return {};
    return DecodeCp1252(m_blocks[index]);
}

EntrySectionTexts DesignTemplate::EntrySections(int index) const
{
    if (index < 0 || index >= m_entries.size())
        return {};
    const QString text = EntryText(index);
    const QString &params = m_entries[index].params;
    // Each section is cut to what the earlier ones left: 100 characters with START=30, MIDDLE=50
    // and END=40 give 30, 50 and 20. Text past the last section is not returned.
    const qsizetype start = qMin<qsizetype>(sectionLength(params, u"START"), text.size());
    const qsizetype middle = qMin<qsizetype>(sectionLength(params, u"MIDDLE"), text.size() - start);
    const qsizetype end = qMin<qsizetype>(sectionLength(params, u"END"), text.size() - start - middle);
    return {text.first(start), text.sliced(start, middle), text.sliced(start + middle, end)};
}

QString WithoutPadding(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u' ')
        --end;
    return text.first(end);
}

QString TemplateParam(QStringView text, QStringView key)
{
    if (key.isEmpty())
        return {};
    // A plain, case-sensitive search for the first occurrence. For END in "START=10; END = 5" it
    // finds 10, the equals sign is at 14, and with no semicolon after it the value runs to the end
    // and is trimmed to "5".
    const qsizetype found = text.indexOf(key);
    if (found < 0)
        return {};
    const qsizetype equals = text.indexOf(u'=', found);
    if (equals < 0)
        return {};
    const qsizetype valueStart = equals + 1;
    qsizetype valueEnd = text.indexOf(u';', valueStart);
    if (valueEnd < 0)
        valueEnd = text.size();
    return trimBlanks(text.sliced(valueStart, valueEnd - valueStart)).toString();
}
