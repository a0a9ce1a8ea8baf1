/*
 * Spell-checks the Spanish texts of the interface with hunspell. interfaceTexts() gathers them
 * from vocabulary, messages, starter catalog, windows and source literals, each with its origin.
 * Every text is then reduced to its Spanish entries and those to prose words, and the distinct
 * words are checked in one batch, followed by a second batch with the verbs left after attached
 * pronouns are removed. Texts that do not look Spanish are skipped, and the remaining unknown
 * words are reported. The smaller tests check the helpers on known input, and the whole needs the
 * source tree, hunspell and its es_ES dictionary.
 */
#include "catalog/FieldDefinitions.h"
#include "config/ConfigWindow.h"
#include "core/Settings.h"
#include "core/Vocabulary.h"
#include "editor/AboutDialog.h"
#include "editor/ImportAssistantDialog.h"
#include "editor/MainWindow.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTextDocumentFragment>

using namespace Qt::StringLiterals;

namespace {

// A text of the interface and where it was found, for the report.
struct FoundText
{
    QString origin;
    QString text;
};

// The Spanish entries of a stored multi-language list ("ESCasas#ENHouses|ESPisos#ENFlats");
// any other text is returned whole.
QStringList SpanishEntries(const QString &text)
{
    // A language code counts only directly before a capital letter, an opening mark or a
    // parenthesis. The lookahead leaves that character in the piece, so cutting two characters
    // from ESCasas gives Casas.
    static const QRegularExpression entryStart(u"^(ES|EN|FR|DE|IT|PT|CA)(?=[A-ZÁÉÍÓÚÑ¿¡(])"_s);
    if (!text.contains(u'#'))
        return {text};
    QStringList spanish;
    bool anyEntry = false;
    // ESCasas#ENHouses|ESPisos#ENFlats falls into four pieces, of which Casas and Pisos are kept.
    // Pieces that carry no code are dropped.
    for (const QString &piece : text.split(QRegularExpression(u"[#|]"_s))) {
        const QRegularExpressionMatch match = entryStart.match(piece);
        if (!match.hasMatch())
            continue;
        anyEntry = true;
        if (match.captured(1) == u"ES"_s)
            spanish << piece.mid(2);
    }
    // A text with a # but no language entries, such as a colour value, comes back whole. One that
    // has entries but none in Spanish gives an empty list, so nothing of it is checked.
    return anyEntry ? spanish : QStringList{text};
}

// The words of a text, without what is not prose: placeholders, markup, addresses,
// file names, options of the command line, names in quotes, identifiers written in
// CamelCase or capitals, and anything holding digits.
QStringList ProseWords(QString text)
{
    // The order matters. Source literals still hold their escapes as a backslash and a letter, and
    // these must go before the fourth pattern, which removes whole tokens containing a backslash:
    // it would otherwise swallow the words on both sides of a line break. An unclosed tag is
    // removed up to the end of the text. Only quotes around a single word are dropped; longer
    // quotations stay and are checked.
    static const QList<QRegularExpression> notProse{
        QRegularExpression(u"%[A-Z0-9]+%|%\\d+"_s),
        QRegularExpression(u"<[^>]*>?"_s),
        QRegularExpression(u"\\\\[nrt\"]|[\\r\\n\\t]"_s),
        QRegularExpression(u"[a-z]+://\\S*|\\S+@\\S+|\\S*\\.[a-z]{2,4}\\b|(?<![\\w-])--?[\\w-]+|\\S*[/\\\\_=]\\S*"_s,
                           QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(u"«[^« »]+»|'[^' ]*'|\\[[^\\] ]+\\]"_s),
    };
    // Each match becomes a blank rather than nothing, so the words around it do not grow together.
    for (const QRegularExpression &pattern : notProse)
        text.replace(pattern, u" "_s);
    // Removed without a blank, because the mark can stand in the middle of a word.
    text.remove(u'&'); // mnemonics
    QStringList words;
    static const QRegularExpression token(u"[\\w-]+"_s, QRegularExpression::UseUnicodePropertiesOption);
    for (const QRegularExpressionMatch &match : token.globalMatch(text)) {
        // Hyphens inside a word stay, as in e-mail; those at its ends are only punctuation.
        const QString word = match.captured().remove(QRegularExpression(u"^-+|-+$"_s));
        // One digit rules out the whole token, so Windows-1252 leaves nothing behind, not even
        // Windows.
        if (word.size() < 2 || word.contains(QRegularExpression(u"\\d|_"_s)))
            continue;
        // The first letter is exempt, since sentences and titles start with a capital. Words
        // written wholly in capitals are therefore not checked either.
        if (word.mid(1).contains(QRegularExpression(u"\\p{Lu}"_s))) // CamelCase and capitals: names
            continue;
        words << word;
    }
    return words;
}

// The string literals of a C++ source, adjacent ones joined as the compiler joins them.
QStringList SourceLiterals(const QString &source)
{
    // Matches only literals with the u prefix, so plain narrow strings are not collected. A
    // backslash takes the next character with it, so an escaped quote does not end the literal.
    static const QRegularExpression literal(u"u\"((?:[^\"\\\\\\n]|\\\\.)*)\""_s);
    QStringList texts;
    qsizetype previousEnd = -1;
    for (const QRegularExpressionMatch &match : literal.globalMatch(source)) {
        // Two literals belong together when only white space, line breaks included, lies between
        // them; a comma or an operator starts a new text.
        const bool adjacent =
            previousEnd >= 0 && source.mid(previousEnd, match.capturedStart() - previousEnd).trimmed().isEmpty();
        if (adjacent && !texts.isEmpty())
            texts.last() += match.captured(1);
        else
            texts << match.captured(1);
        previousEnd = match.capturedEnd();
        // Steps over the suffix, which would otherwise stand between two adjacent literals and
        // keep them from being joined.
        if (source.mid(previousEnd, 2) == u"_s"_s)
            previousEnd += 2;
    }
    return texts;
}

// Words the Spanish dictionary does not know, asked of hunspell in one go.
QSet<QString> UnknownToDictionary(const QSet<QString> &words, QString *failure)
{
    QProcess hunspell;
    // With -l hunspell prints just the words it does not know, one per line; -i sets the encoding
    // of the input.
    hunspell.start(u"hunspell"_s, {u"-d"_s, u"es_ES"_s, u"-l"_s, u"-i"_s, u"UTF-8"_s});
    if (!hunspell.waitForStarted(60000)) {
        *failure = u"hunspell could not be started (scripts/setup.sh installs it): "_s + hunspell.errorString();
        // An empty set is also the answer when all words are known, so callers must check failure
        // before they use the result.
        return {};
    }
    QStringList sorted(words.begin(), words.end());
    sorted.sort();
    hunspell.write((sorted.join(u'\n') + u'\n').toUtf8());
    // hunspell reads until its input ends; with the channel left open it would keep waiting and
    // the call would run into its time limit.
    hunspell.closeWriteChannel();
    if (!hunspell.waitForFinished(120000) || hunspell.exitCode() != 0) {
        *failure = u"hunspell failed: "_s + QString::fromUtf8(hunspell.readAllStandardError());
        return {};
    }
    QSet<QString> unknown;
    for (const QString &line : QString::fromUtf8(hunspell.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        unknown.insert(line.trimmed());
    return unknown;
}

QString WithoutAccents(QString word)
{
    // The two strings are read in parallel by index, so they must keep the same length and order.
    // ñ and ü are missing on purpose of spelling: they are letters the verb needs, not accents
    // added by a pronoun.
    static const QString accented = u"áéíóúÁÉÍÓÚ"_s, plain = u"aeiouAEIOU"_s;
    for (qsizetype i = 0; i < accented.size(); ++i)
        word.replace(accented.at(i), plain.at(i));
    return word;
}

// "Quítela", "escríbalas", "dañarlo": a verb with its pronouns attached, which the
// dictionary lacks; the verb itself, without the accent the pronoun added.
QString WithoutEnclitic(const QString &word)
{
    // The stem is matched as short as possible, with at least three letters, so a se before the
    // pronoun is not taken into it: dígaselo gives díga and then diga. Quítela gives Quite.
    // Ordinary words with such an ending match as well, which is why the result is used only for
    // words the dictionary has rejected.
    static const QRegularExpression enclitic(u"^(\\w{3,}?)(?:se)?(lo|la|los|las|le|les|me|nos)$"_s,
                                             QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = enclitic.match(word);
    // An empty result means that no pronoun was found.
    return match.hasMatch() ? WithoutAccents(match.captured(1)) : QString();
}

// Holds one entry per line, with # starting a remark, also behind a word. A file that cannot be
// opened gives an empty set, which the main test notices because it expects the program's name in
// it.
QSet<QString> Allowlist()
{
    QFile file(TestSupport::SourceDir() + u"/tests/fixtures/spelling/allowlist.txt"_s);
    QSet<QString> words;
    if (!file.open(QIODevice::ReadOnly))
        return words;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString word = line.section(u'#', 0, 0).trimmed();
        if (!word.isEmpty())
            words.insert(word);
    }
    return words;
}

void CollectWidgetTexts(QWidget *window, const QString &origin, QList<FoundText> &found)
{
    auto add = [&](const QString &where, const QString &text) {
        if (!text.isEmpty())
            found.append({origin + u" / "_s + where, text});
    };
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    // findChildren returns descendants only, so the window's own title and tooltip would be missed
    // without this.
    widgets.prepend(window);
    for (QWidget *widget : std::as_const(widgets)) {
        // The class name serves as origin for widgets that have no object name, so a report line
        // still points somewhere.
        const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                            : widget->objectName();
        add(name, widget->windowTitle());
        add(name, widget->toolTip());
        add(name, widget->statusTip());
        // Labels may hold rich text; the conversion drops the tags and resolves entities, leaving
        // what the user reads.
        if (auto *label = qobject_cast<QLabel *>(widget))
            add(name, QTextDocumentFragment::fromHtml(label->text()).toPlainText());
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            add(name, button->text());
        if (auto *group = qobject_cast<QGroupBox *>(widget))
            add(name, group->title());
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            add(name, edit->placeholderText());
        if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            // Goes through all entries, not just the selected one that is visible in the closed
            // box.
            for (int i = 0; i < combo->count(); ++i)
                add(name, combo->itemText(i));
        }
        if (auto *tabs = qobject_cast<QTabWidget *>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                add(name, tabs->tabText(i));
                add(name, tabs->tabToolTip(i));
            }
        }
        // Menus are widgets too, so menu entries are reached through the actions of the menus
        // found below the window.
        for (QAction *action : widget->actions()) {
            add(name + u" action"_s, action->text());
            add(name + u" action"_s, action->toolTip());
            if (action->menu())
                add(name + u" menu"_s, action->menu()->title());
        }
    }
}

} // namespace

class SpanishSpellingTest : public QObject
{
    Q_OBJECT

private:
    // Every text the interface can show: the sector's words and messages, the starter
    // catalog's captions, the windows' controls, and every string literal of the
    // program's sources (messages are built there).
    QList<FoundText> interfaceTexts()
    {
        QList<FoundText> found;
        const SectorVocabulary words;
        for (const QString &text :
             {words.ItemSingular, words.ItemPlural, words.ZoneLabel, words.ZoneHelp, words.ApiLogoCaption})
            found.append({u"vocabulary"_s, ApplyVocabulary(words, text)});
        // These messages come out of the table with the vocabulary already built in, whereas the
        // words above and the sector lines below need ApplyVocabulary first.
        const MessageTable messages = BuildMessageTable(words);
        for (int i = 0; i < MessageTable::Count; ++i)
            found.append({u"message table %1"_s.arg(i), messages.at(i)});

        QFile sector(TestSupport::SourceDir() + u"/resources/sector.txt"_s);
        if (sector.open(QIODevice::ReadOnly)) {
            for (const QString &line : QString::fromUtf8(sector.readAll()).split(u'\n'))
                found.append({u"resources/sector.txt"_s, ApplyVocabulary(words, line)});
        }

        // A newly created catalog supplies the captions, tooltips and options a user starts with.
        // Captions and options are read through FieldDefinitions, tooltips as they are stored.
        TestCatalog catalog;
        if (catalog.create(CatalogEngine::Sqlite) == TestCatalog::Setup::Ready) {
            const CatalogResult<FieldDefinitions> fields = FieldDefinitions::LoadFieldDefinitions(catalog.catalog());
            for (const FieldDefinition &field : fields.value().definitions()) {
                const QString origin = u"field %1"_s.arg(field.FieldDefId);
                found.append({origin, fields.value().caption(field.FieldDefId)});
                found.append({origin, field.ToolTipText});
                for (const QString &option : fields.value().options(field.FieldDefId))
                    found.append({origin, option});
            }
        }

        // The windows are constructed but not shown, so this reads the texts they have from the
        // start. Texts set later are covered by the source literals below.
        MainWindow mainWindow;
        CollectWidgetTexts(&mainWindow, u"main window"_s, found);
        Settings settings;
        ConfigWindow config(settings, words, false, 0);
        CollectWidgetTexts(&config, u"configuration"_s, found);
        AboutDialog about(words.ApplicationName, {});
        CollectWidgetTexts(&about, u"about"_s, found);
        ImportAssistantDialog assistant;
        CollectWidgetTexts(&assistant, u"import assistant"_s, found);

        // The list is kept by hand: a new source folder has to be added here, or its literals are
        // not checked.
        const QStringList programFolders{u"app"_s,    u"catalog"_s, u"cli"_s,       u"config"_s,
                                         u"core"_s,   u"editor"_s,  u"generator"_s, u"platform"_s,
                                         u"portal"_s, u"program"_s, u"publish"_s,   u"update"_s};
        for (const QString &folder : programFolders) {
            QDirIterator files(TestSupport::SourceDir() + u'/' + folder, {u"*.cpp"_s, u"*.h"_s}, QDir::Files,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                // Cuts the source folder and the slash after it, so reports show a path relative
                // to the source tree.
                const QString origin = file.fileName().mid(TestSupport::SourceDir().size() + 1);
                for (const QString &literal : SourceLiterals(QString::fromUtf8(file.readAll())))
                    found.append({origin, literal});
            }
        }
        return found;
    }

private Q_SLOTS:
    void collectionSeesProseOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("placeholders and mnemonics") << u"&Guardar %PRODSING% %1"_s << QStringList{u"Guardar"_s};
        QTest::newRow("markup") << u"<b>Aviso</b>: <a href=\"x\">aquí</a>"_s << QStringList{u"Aviso"_s, u"aquí"_s};
        // Several rules meet here: the option, the quoted word and the address fall to the
        // patterns, o is too short, and SchemaVersion and FTP have capitals after the first
        // letter.
        QTest::newRow("names and options") << u"Use --plain-ftp con «params», ftp://host/x o SchemaVersion en FTP"_s
                                           << QStringList{u"Use"_s, u"con"_s, u"en"_s};
        QTest::newRow("hyphenated words stay whole")
            << u"Enviar por e-mail"_s << QStringList{u"Enviar"_s, u"por"_s, u"e-mail"_s};
        QTest::newRow("digits") << u"al menos 800x600 en Windows-1252"_s << QStringList{u"al"_s, u"menos"_s, u"en"_s};
    }
    void collectionSeesProseOnly()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(ProseWords(text), words);
    }

    void multiLanguageListsGiveTheirSpanishEntries()
    {
        QCOMPARE(SpanishEntries(u"ESCasas#ENHouses|ESFincas Rústicas#ENCountry Estates"_s),
                 (QStringList{u"Casas"_s, u"Fincas Rústicas"_s}));
        // ES before the capital T would pass for a language code; the text stays whole because it
        // holds no #.
        QCOMPARE(SpanishEntries(u"ESTE texto"_s), QStringList{u"ESTE texto"_s});
    }

    void literalsAreJoinedAsTheCompilerDoes()
    {
        // The line break joins the first two literals, and the comma keeps the third apart.
        const QString source = u"f(u\"Primera parte \"\n  u\"y segunda\"_s, u\"otra\"_s);"_s;
        QCOMPARE(SourceLiterals(source), (QStringList{u"Primera parte y segunda"_s, u"otra"_s}));
    }

    // The check itself finds a slip: one of those once in the interface.
    void aSlipIsFound()
    {
        QString failure;
        // The correctly spelt word is included so that a dictionary rejecting everything would
        // fail the test too.
        const QSet<QString> unknown =
            UnknownToDictionary({u"Constraseña"_s, u"Contraseña"_s, u"posiblidades"_s}, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(unknown, (QSet<QString>{u"Constraseña"_s, u"posiblidades"_s}));
        QCOMPARE(WithoutEnclitic(u"Quítela"_s), u"Quite"_s);
        QCOMPARE(WithoutEnclitic(u"escríbalas"_s), u"escriba"_s);
    }

    // Every word of every Spanish text is in the dictionary, or in the short list of
    // names and forms it lacks. A text counts as Spanish when it has letters only Spanish
    // has, or when at least half of its words are in the dictionary (so SQL, markup and
    // English identifiers in literals are not read as prose).
    void interfaceTextsAreSpeltRight()
    {
        const QList<FoundText> texts = interfaceTexts();
        // Files that cannot be opened are passed over during collection, so a wrong source path
        // would leave few texts. This floor keeps the check from passing on next to nothing.
        QVERIFY(texts.size() > 1000);
        // Keeps each entry with its words for the second pass, which can judge them only after
        // hunspell has answered for all of them.
        QList<QPair<FoundText, QStringList>> prose;
        QSet<QString> allWords;
        for (const FoundText &found : texts) {
            for (const QString &entry : SpanishEntries(found.text)) {
                const QStringList words = ProseWords(entry);
                prose.append({{found.origin, entry}, words});
                for (const QString &word : words) {
                    // Hyphenated words are looked up part by part, in the same way as isKnown
                    // splits them later.
                    for (const QString &part : word.split(u'-'))
                        allWords.insert(part);
                }
            }
        }
        QString failure;
        const QSet<QString> unknown = UnknownToDictionary(allWords, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QSet<QString> verbs;
        for (const QString &word : unknown) {
            const QString verb = WithoutEnclitic(word);
            if (!verb.isEmpty())
                verbs.insert(verb);
        }
        // A second run is needed because the verbs are derived from the words that the first one
        // rejected.
        const QSet<QString> unknownVerbs = UnknownToDictionary(verbs, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        const QSet<QString> allowed = Allowlist();
        QVERIFY(allowed.contains(u"Quorvia"_s));
        // An allowlist entry must equal the whole word, capitals included. Otherwise each
        // hyphenated part must be in the dictionary or be a verb with a pronoun: Quítela passes if
        // Quite is known. It relies on both hunspell results, so it can only be used after them.
        auto isKnown = [&](const QString &word) {
            if (allowed.contains(word))
                return true;
            for (const QString &part : word.split(u'-')) {
                const QString verb = WithoutEnclitic(part);
                if (unknown.contains(part) && (verb.isEmpty() || unknownVerbs.contains(verb)))
                    return false;
            }
            return true;
        };
        QStringList report;
        for (const auto &[found, words] : std::as_const(prose)) {
            qsizetype known = 0, dictionaryWords = 0;
            for (const QString &word : words) {
                known += isKnown(word) ? 1 : 0;
                // Two-letter words do not count as evidence, since short ones such as "no" exist
                // in other languages too.
                dictionaryWords += word.size() > 2 && !unknown.contains(word) ? 1 : 0;
            }
            static const QRegularExpression spanishLetters(u"[áéíóúñÁÉÍÓÚÑ¿¡]"_s);
            // Here found holds the single entry, not the whole stored list. Without a typically
            // Spanish letter it takes two dictionary words as well as half of the words known: of
            // five words, three must be known, as 3 * 2 reaches 5 and 2 * 2 does not.
            const bool spanish =
                found.text.contains(spanishLetters) || (dictionaryWords >= 2 && known * 2 >= words.size());
            if (!spanish)
                continue; // not prose: SQL, markup, English identifiers
            for (const QString &word : words) {
                // The excerpt is cut at 100 characters, as joined literals can be very long.
                if (!isKnown(word))
                    report << u"%1: «%2» in \"%3\""_s.arg(found.origin, word, found.text.left(100));
            }
        }
        // The same slip can occur repeatedly in one source file and would give identical lines.
        report.removeDuplicates();
        // All lines are printed before the test fails, so one run shows the complete list.
        for (const QString &line : std::as_const(report))
            qWarning().noquote() << line;
        QVERIFY2(report.isEmpty(), "words unknown to the Spanish dictionary (listed above)");
    }
};

// Windows are built for their texts, so this test needs a GUI application even though it shows
// none.
QV_TEST_MAIN(SpanishSpellingTest)
#include "tst_spanishspelling.moc"
