#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// The words with which the interface names the catalog's items. They come from
// "sector.dat" next to the program; the defaults are those of real estate.
struct SectorVocabulary
{
    QString ProductCode = QStringLiteral("QUOR");
    QString SectorCode = QStringLiteral("INMO");
    QString ApplicationName = QStringLiteral("Quorvia Doredididoziv");
    QString ItemSingular = QStringLiteral("Inmueble");
    QString ItemPlural = QStringLiteral("Inmuebles");
    QString ItemGender = QStringLiteral("M"); // "M" masculine, anything else feminine
    QString ZoneLabel = QStringLiteral("Zona-Población");
    QString ZoneHelp = QStringLiteral("Población, municipio o barrio donde está situado %PDETSING% %PRODSING%");
    QString ApiLogoCaption = QStringLiteral("Mostrar logo API"); // "[N/A]" hides the check box

    friend bool operator==(const SectorVocabulary &, const SectorVocabulary &) = default;
};

inline constexpr int SectorFieldCount = 9;

// The sector file's bytes back to text (descrambled, then read as Windows-1252).
QString UnscrambleSectorText(QByteArrayView stored);

// Defaults, replaced as a whole by the first nine lines of "sector.dat" in
// programFolder when that file exists and holds at least nine lines.
SectorVocabulary LoadSectorVocabulary(const QString &programFolder);

// Replaces %PRODSING%, %PRODPLUR%, %PPROSING%, %PDETSING% and %PDETPLUR% and
// upper-cases the first character.
QString ApplyVocabulary(const SectorVocabulary &words, const QString &text);

bool OffersLoanCalculator(const SectorVocabulary &words);
bool OffersOtherWebs(const SectorVocabulary &words);

// Numbers of the interface messages, in table order.
enum class Message {
    PictureCount = 0,   // %1 = number of pictures
    PublishedCount = 1, // %1 = count; holds a line break
    FeaturedCount = 2,  // %1 = count
    DeleteConfirm = 3,
    DeleteConfirmTitle = 4,
    DeletedByOtherUser = 5,
    ProductGone = 6,        // title of DeletedByOtherUser
    PicturesPerProduct = 7, // starts with a blank: follows the limit
    SheetPreviewTitle = 8,
    SheetPrintFailed = 9,
    SheetPrintTitle = 10,
    SheetInformation = 11,
    SheetMailFailed = 12,
    SheetMailTitle = 13,
    FeaturedSuffix = 14, // starts with a blank: follows the limit
    ReplaceFeaturedQuestion = 15,
    ReferenceRequired = 16,
    PictureFolderPrompt = 17,
    ArchivedCount = 18, // %1 = count
};

// The nineteen interface messages with the vocabulary already applied.
class MessageTable
{
public:
    static constexpr int Count = 19;

    MessageTable() = default;
    explicit MessageTable(QStringList entries) : m_entries(std::move(entries)) {}

    // An unknown number gives an empty text.
    QString at(int index) const { return m_entries.value(index); }
    QString at(Message message) const { return at(static_cast<int>(message)); }
    int size() const { return static_cast<int>(m_entries.size()); }

private:
    QStringList m_entries;
};

MessageTable BuildMessageTable(const SectorVocabulary &words);

// What the Application owns: the sector's words and the messages built from them.
class Vocabulary
{
public:
    Vocabulary() : Vocabulary(SectorVocabulary{}) {}
    explicit Vocabulary(SectorVocabulary words) : m_words(std::move(words)), m_messages(BuildMessageTable(m_words)) {}
    static Vocabulary load(const QString &programFolder) { return Vocabulary(LoadSectorVocabulary(programFolder)); }

    const SectorVocabulary &words() const { return m_words; }
    const MessageTable &messages() const { return m_messages; }
    QString message(Message message) const { return m_messages.at(message); }
    QString apply(const QString &text) const { return ApplyVocabulary(m_words, text); }
    bool offersLoanCalculator() const { return OffersLoanCalculator(m_words); }
    bool offersOtherWebs() const { return OffersOtherWebs(m_words); }

private:
    SectorVocabulary m_words;
    MessageTable m_messages;
};
