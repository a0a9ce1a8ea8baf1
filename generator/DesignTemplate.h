#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// A design template (".qvt"): a 561-byte header, up to 101 entry records of
// 239 bytes right after it, and data blocks anywhere in the file addressed by
// the entries. Numbers are little-endian, texts Windows-1252 padded with blanks.

enum class EntryKind : qint16 {
    IndexPage = 1,
    ProductPage = 2,
    StaticFile = 3,
    ZoneChoiceBlock = 4,
    GalleryBlock = 5,
    FeaturedBlockA = 6,
    FeaturedBlockB = 7,
    AboutUsPage = 8,
    ListPage = 9,
    FindUsPage = 10,
    GeneralPage = 11,
    PictureSize = 12,
    PreviewImage = 13,
    LogoPicture = 14,
    ExtraPicture = 15,
    MapPicture = 16,
    PicturePage = 17,
    AuxiliaryPage = 18,
    NoPictureImage = 19,
    ProductSheet = 20,
    LanguageTexts = 21,
    LanguageSelector = 22,
    ChoiceListBlock = 23,
    ZoneListBlock = 24,
    ZonePage = 25,
    ZoneMenuBlock = 26,
};

inline constexpr int FirstEntryKind = 1;
inline constexpr int LastEntryKind = 26;

// "IndexPage" for 1 and so on; "" for a value outside the table.
QString EntryKindName(int kind);
// The kind named exactly (case-sensitive) as in the table.
std::optional<EntryKind> EntryKindFromName(QStringView name);

namespace TemplateLayout {
inline constexpr int HeaderSize = 561;
inline constexpr int EntrySize = 239;
inline constexpr int MaxEntries = 101;

inline constexpr int MarkOffset = 0;
inline constexpr int MarkSize = 3;
inline constexpr int ReservedTextOffset = 3;
inline constexpr int ReservedTextSize = 4;
inline constexpr int NameOffset = 7;
inline constexpr int NameSize = 50;
inline constexpr int ParamsOffset = 57;
inline constexpr int ParamsSize = 497;
inline constexpr int ScrambledOffset = 554;
inline constexpr int FeaturedAOffset = 555;
inline constexpr int FeaturedBOffset = 556;
inline constexpr int ReservedNumberOffset = 557;
inline constexpr int EntryCountOffset = 559;

// Within an entry record.
inline constexpr int EntryReservedOffset = 0;
inline constexpr int EntryNameOffset = 4;
inline constexpr int EntryNameSize = 25;
inline constexpr int EntryPositionOffset = 29;
inline constexpr int EntryLastIndexOffset = 33;
inline constexpr int EntryKindOffset = 37;
inline constexpr int EntryParamsOffset = 39;
inline constexpr int EntryParamsSize = 200;
} // namespace TemplateLayout

inline constexpr char TemplateMark[] = "KMJ";

struct TemplateHeader
{
    QString name;         // as stored, padding included
    QString params;       // as stored, padding included
    quint8 scrambled = 0; // exactly 1: every block is stored scrambled
    quint8 featuredA = 0;
    quint8 featuredB = 0;
    qint16 entryCount = 0; // as stored; may be 0 or negative
};

struct TemplateEntry
{
    QString name;          // as stored, padding included; callers trim as their use requires
    qint32 position = 0;   // 1-based position of the block in the file
    qint32 lastIndex = -1; // block size minus 1; -1: no block
    qint16 kind = 0;       // usually an EntryKind, but any value may be stored
    QString params;        // as stored, padding included
};

struct EntrySectionTexts
{
    QString start;
    QString middle;
    QString end;
};

enum class TemplateFailure {
    None,
    MissingFile, // no path, or no file at the path
    Unreadable,  // the file exists but cannot be read
    WrongMark,   // not a design template
    Damaged,     // a design template whose header, entries or blocks do not fit the file
};

struct TemplateOpenResult
{
    bool ok = false;
    TemplateFailure failure = TemplateFailure::None;
    QString message; // Spanish; empty on success. WrongMark is a warning, the others a notice
};

// Templates are small; anything larger than this is refused rather than read into memory.
inline constexpr qint64 MaxTemplateFileSize = qint64(512) * 1024 * 1024;

// The template the generator works on. Each open replaces what was loaded
// before; a failed open leaves the template empty (no entries), never half read.
class DesignTemplate
{
public:
    // Reads the whole file once, then as OpenTemplateBytes.
    TemplateOpenResult OpenTemplate(const QString &path);
    // Every size and position is checked against the bytes before it is used.
    TemplateOpenResult OpenTemplateBytes(const QByteArray &bytes);
    void clear();

    const TemplateHeader &header() const { return m_header; }
    const QList<TemplateEntry> &entries() const { return m_entries; }
    int entryCount() const { return int(m_entries.size()); }

    // The first entry of that kind in file order, or -1.
    int FindEntryByKind(EntryKind kind) const;
    // The entry's block, descrambled; empty for an entry without one or an index out of range.
    QByteArray EntryBlock(int index) const;
    // The block read as Windows-1252, one character per byte.
    QString EntryText(int index) const;
    // EntryText split by the entry's START, MIDDLE and END lengths (missing,
    // non-numeric or negative: 0), each part cut to what the text still holds.
    EntrySectionTexts EntrySections(int index) const;

private:
    TemplateHeader m_header;
    QList<TemplateEntry> m_entries;
    QList<QByteArray> m_blocks;
};

// A fixed-width text of the template without the blanks that pad it on the right.
QString WithoutPadding(const QString &text);

// The value of key in a parameter text ("KEY=value;KEY=value"): the first
// occurrence of key (case-sensitive), from the next "=" to the next ";" or the
// end, blanks trimmed. "" when the key does not occur.
QString TemplateParam(QStringView text, QStringView key);

// The Spanish messages of a failed open.
QString TemplateWrongMarkMessage();
QString TemplateDamagedMessage();
