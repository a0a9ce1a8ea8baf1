#include "generator/StaleFiles.h"

#include "generator/DesignTemplate.h"
#include "generator/GenerationSnapshot.h"
#include "generator/OutputFileList.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

enum class FileKind { ProductPage, PicturePage, Photo };

// One piece of a name pattern of the design.
struct Token
{
    enum class Type { Text, Anything, Product, Picture, Language } type = Type::Text;
    QString text;
};

struct NamePattern
{
    FileKind kind = FileKind::Photo;
    QList<Token> tokens;
};

// The product and picture one reading of a name gives; -1 when it names none.
struct Reading
{
    qint64 product = -1;
    qint64 picture = -1;
};

std::optional<NamePattern> PatternOf(FileKind kind, const QString &pattern)
{
    static const QRegularExpression placeholder(u"%%[A-Z0-9_.]+%%|%[A-Z]+%"_s);
    NamePattern made;
    made.kind = kind;
    bool namesSomething = false;
    qsizetype at = 0;
    QRegularExpressionMatchIterator found = placeholder.globalMatch(pattern);
    while (found.hasNext()) {
        const QRegularExpressionMatch match = found.next();
        if (match.capturedStart() > at)
            made.tokens.append({Token::Type::Text, pattern.mid(at, match.capturedStart() - at)});
        at = match.capturedEnd();
        const QString word = match.captured();
        Token::Type type = Token::Type::Anything;
        if (word == u"%%PRODUCTID%%"_s || word == u"%%PRID%%"_s)
            type = Token::Type::Product;
        else if (word == u"%%PICTUREID%%"_s)
            type = Token::Type::Picture;
        else if (word == u"%LID%"_s)
            type = Token::Type::Language;
        namesSomething = namesSomething || type == Token::Type::Product || type == Token::Type::Picture;
        made.tokens.append({type, {}});
    }
    if (at < pattern.size())
        made.tokens.append({Token::Type::Text, pattern.mid(at)});
    if (!namesSomething)
        return std::nullopt;
    return made;
}

// Calls visit with every way name fits the tokens from token i and position at on.
// A slug may end in digits, so "atico-245_ES.html" reads as product 245 and as
// product 45 (and 5): every reading is visited, none is guessed.
void Readings(const QString &name, const QList<Token> &tokens, qsizetype i, qsizetype at, Reading reading,
              const QStringList &languages, const std::function<void(const Reading &)> &visit)
{
    if (i == tokens.size()) {
        if (at == name.size())
            visit(reading);
        return;
    }
    const Token &token = tokens.at(i);
    switch (token.type) {
    case Token::Type::Text:
        if (QStringView(name).sliced(at).startsWith(token.text))
            Readings(name, tokens, i + 1, at + token.text.size(), reading, languages, visit);
        return;
    case Token::Type::Anything:
        for (qsizetype end = at; end <= name.size(); ++end)
            Readings(name, tokens, i + 1, end, reading, languages, visit);
        return;
    case Token::Type::Language:
        for (const QString &code : languages) {
            if (QStringView(name).sliced(at).startsWith(code))
                Readings(name, tokens, i + 1, at + code.size(), reading, languages, visit);
        }
        return;
    case Token::Type::Product:
    case Token::Type::Picture:
        for (qsizetype end = at + 1; end <= name.size() && name.at(end - 1).isDigit(); ++end) {
            const qint64 id = QStringView(name).sliced(at, end - at).toLongLong();
            Reading next = reading;
            qint64 &slot = token.type == Token::Type::Product ? next.product : next.picture;
            // The same product wherever the pattern names it.
            if (slot >= 0 && slot != id)
                continue;
            slot = id;
            Readings(name, tokens, i + 1, end, next, languages, visit);
        }
        return;
    }
}

} // namespace

QStringList StaleProductFiles(const DesignTemplate &design, const GenerationSnapshot &snapshot,
                              const OutputFileList &output, const QStringList &recorded)
{
    QStringList languages = snapshot.languageCodes();
    if (languages.isEmpty())
        languages << u"ES"_s;
    QList<NamePattern> patterns;
    for (const TemplateEntry &entry : design.entries()) {
        std::optional<FileKind> kind;
        if (entry.kind == qint16(EntryKind::ProductPage))
            kind = FileKind::ProductPage;
        else if (entry.kind == qint16(EntryKind::PicturePage))
            kind = FileKind::PicturePage;
        else if (entry.kind == qint16(EntryKind::PictureSize))
            kind = FileKind::Photo;
        if (!kind)
            continue;
        if (std::optional<NamePattern> pattern = PatternOf(*kind, WithoutPadding(entry.name)))
            patterns.append(std::move(*pattern));
    }
    if (patterns.isEmpty())
        return {};

    QSet<QString> produced;
    for (const OutputFile &file : output.files())
        produced.insert(file.fileName.trimmed());
    QHash<qint64, const PictureRow *> pictures;
    for (const PictureRow &picture : snapshot.pictures())
        pictures.insert(picture.PictureId, &picture);
    const auto onSite = [&](qint64 productId) { return snapshot.product(productId) != nullptr; };

    // Products whose pages this run made: a page name of theirs it did not make is an old one.
    // Only a name that reads one way tells which product it is.
    QSet<qint64> rebuilt;
    for (const NamePattern &pattern : std::as_const(patterns)) {
        if (pattern.kind != FileKind::ProductPage)
            continue;
        for (const QString &name : std::as_const(produced)) {
            QSet<qint64> products;
            Readings(name, pattern.tokens, 0, 0, {}, languages,
                     [&](const Reading &reading) { products.insert(reading.product); });
            if (products.size() == 1 && *products.cbegin() >= 0)
                rebuilt.insert(*products.cbegin());
        }
    }

    QStringList stale;
    for (const QString &name : recorded) {
        if (produced.contains(name))
            continue;
        // A name that fits several patterns, or one pattern in several ways, goes only
        // when every reading of it says its product or picture is gone.
        bool read = false;
        bool kept = false;
        for (const NamePattern &pattern : std::as_const(patterns)) {
            Readings(name, pattern.tokens, 0, 0, {}, languages, [&](const Reading &reading) {
                read = true;
                bool gone = false;
                if (reading.picture >= 0) {
                    const PictureRow *picture = pictures.value(reading.picture);
                    gone = !picture || !onSite(picture->ProductId);
                }
                if (reading.product >= 0) {
                    gone = gone || !onSite(reading.product) ||
                           (pattern.kind == FileKind::ProductPage && rebuilt.contains(reading.product));
                }
                kept = kept || !gone;
            });
            if (kept)
                break;
        }
        if (read && !kept)
            stale << name;
    }
    return stale;
}
