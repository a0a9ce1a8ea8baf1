/*
 * Turns a generated product page or a ready-made listing into a file and hands it to the browser
 * or the mail program. ShowProductSheet generates the page, for mail rewrites it as one file with
 * its pictures and styles embedded, and passes it to hand(); ShowListing writes its HTML and ends
 * in the same hand(). The steps pass a SheetPage along, carrying either a path or a message that
 * says why there is none, and hand() turns a failure into a call of the FailureReport. The
 * embedding works with regular expressions on text holding one character per byte, so the page's
 * own encoding survives.
 */
#include "editor/ProductSheet.h"

#include "catalog/Catalog.h"
#include "core/DataFolderPath.h"
#include "core/Settings.h"
#include "generator/GenerationSnapshot.h"
#include "generator/PageText.h"
#include "generator/SiteGenerator.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// A page that embeds a file larger than this would be refused by most mail servers anyway.
constexpr qint64 kLargestEmbeddedFile = 16 * 1024 * 1024;

// The page's bytes as text one character per byte, so that the expressions below
// work on any single-byte encoding and the bytes go back unchanged.
QString BytesAsText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// Undoes BytesAsText only while no character above U+00FF has been inserted; the data URIs added
// here are plain ASCII.
QByteArray TextAsBytes(const QString &text)
{
    return text.toLatin1();
}

// Finds the files a page refers to and builds their replacements. root stays the same for the
// whole page, while base is the folder of the file holding the reference, so a style sheet's urls
// are resolved from its own folder.
struct Embedder
{
    QString root; // nothing is read from outside it

    // The file a local reference names, resolved inside root; empty when there is none.
    QString localFile(const QString &reference, const QString &base) const
    {
        QString name = reference;
        name.replace(u"&amp;"_s, u"&"_s);
        // The query and fragment are cut before decoding, so an encoded %3F or %23 stays part of
        // the file name. Example: "img/a%20b.png?v=3" is cut to "img/a%20b.png" and decoded to
        // "img/a b.png".
        const qsizetype cut = name.indexOf(QRegularExpression(u"[?#]"_s));
        if (cut >= 0)
            name.truncate(cut);
        name = QUrl::fromPercentEncoding(name.toLatin1());
        // absoluteFilePath() returns an absolute path as it stands, without regard to base, so a
        // leading slash is refused here.
        if (name.isEmpty() || name.startsWith(u'/'))
            return QString();
        const FolderPathResult resolved = ResolveInsideFolder(root, QDir(base).absoluteFilePath(name));
        if (!resolved.ok())
            return QString();
        // A file of exactly 16 MiB still passes. Base64 writes 4 characters for 3 bytes, so such a
        // file adds about 21.3 MiB to the page.
        const QFileInfo info(resolved.path);
        if (!info.isFile() || info.size() > kLargestEmbeddedFile)
            return QString();
        return resolved.path;
    }

    // What a reference becomes: itself when it needs no file (remote, data, a
    // fragment), the file as a data URI, or empty text when it names a local file
    // that cannot be had.
    QString embedded(const QString &reference, const QString &base) const
    {
        const QString trimmed = reference.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u"//"_s))
            return reference;
        // Only http, https and data references are kept. Another scheme, such as file:, gives
        // empty text instead of being tried as a relative path; "C:/a.png" falls here too, with
        // the scheme "c".
        static const QRegularExpression scheme(u"^([a-zA-Z][a-zA-Z0-9+.-]*):"_s);
        if (const QRegularExpressionMatch match = scheme.match(trimmed); match.hasMatch()) {
            const QString name = match.captured(1).toLower();
            return name == u"http"_s || name == u"https"_s || name == u"data"_s ? reference : QString();
        }
        const QString path = localFile(trimmed, base);
        if (path.isEmpty())
            return QString();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        // The type comes from the file's extension, not from its contents: a.png gives
        // "data:image/png;base64," and then the bytes.
        const QString mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
        return u"data:"_s + mime + u";base64,"_s + QString::fromLatin1(file.readAll().toBase64());
    }

    // url(...) references of a style sheet or a style attribute.
    QString styleUrls(const QString &style, const QString &base, QChar quote = u'"') const
    {
        // The three groups are the double-quoted, single-quoted and bare forms. At most one of
        // them holds text, so joining them gives the reference whichever form was used.
        static const QRegularExpression url(uR"re(url\(\s*(?:"([^"]*)"|'([^']*)'|([^)'"\s]*))\s*\))re"_s,
                                            QRegularExpression::CaseInsensitiveOption);
        QString result;
        // End of the previous match. The text between matches is copied unchanged, and the rest
        // after the last one is added at the end.
        qsizetype last = 0;
        for (QRegularExpressionMatchIterator it = url.globalMatch(style); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString reference = match.captured(1) + match.captured(2) + match.captured(3);
            result += style.mid(last, match.capturedStart() - last);
            // The result is quoted even if the source was not: url(img/a.png) becomes
            // url("data:image/png;base64,..."). The caller picks the quote, because a style
            // attribute is itself inside quotes.
            result += u"url("_s + quote + embedded(reference, base) + quote + u')';
            last = match.capturedEnd();
        }
        return result + style.mid(last);
    }

    QString styleSheet(const QString &href, const QString &base) const
    {
        const QString path = localFile(href.trimmed(), base);
        if (path.isEmpty())
            return QString();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        // Urls start from the sheet's own folder: in css/main.css, ../img/a.png means img/a.png
        // under the root.
        QString css = styleUrls(BytesAsText(file.readAll()), QFileInfo(path).absolutePath());
        // The sheet now sits inside a style element, which this would close.
        css.replace(QRegularExpression(u"</(style)"_s, QRegularExpression::CaseInsensitiveOption), u"<\\/\\1"_s);
        return u"<style>\n"_s + css + u"\n</style>"_s;
    }
};

QString AttributeValue(const QString &tag, const QString &name)
{
    // The required space before the name keeps data-href from matching href. The name goes into
    // the pattern unescaped, so it must be plain letters. A missing attribute and an empty one
    // both give empty text.
    const QRegularExpression attribute(u"\\s"_s + name + uR"re(\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = attribute.match(tag);
    return match.hasMatch() ? match.captured(1) + match.captured(2) + match.captured(3) : QString();
}

// One start tag with its references embedded (or the whole tag, for a link element).
QString EmbeddedTag(const QString &tag, const Embedder &embedder, const QString &base)
{
    static const QRegularExpression linkTag(u"^<link\\b"_s, QRegularExpression::CaseInsensitiveOption);
    if (linkTag.match(tag).hasMatch()) {
        // rel is a list of words, so "shortcut icon" is recognised by its second word. A style
        // sheet link becomes a style element, icons and preloads are dropped, and other links stay
        // as written.
        const QStringList rel = AttributeValue(tag, u"rel"_s).toLower().split(u' ', Qt::SkipEmptyParts);
        if (rel.contains(u"stylesheet"_s))
            return embedder.styleSheet(AttributeValue(tag, u"href"_s), base);
        if (rel.contains(u"icon"_s) || rel.contains(u"preload"_s) || rel.contains(u"prefetch"_s))
            return QString();
        return tag;
    }
    // Alternative sizes would point at files the mail does not carry; src stays.
    static const QRegularExpression srcset(uR"re(\s(?:srcset|imagesrcset)\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))re"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    // The first group keeps the space, name and equals sign as written, so only the value is
    // replaced. The leading space keeps data-src from matching.
    static const QRegularExpression reference(
        uR"re((\s(?:src|poster|background)\s*=\s*)(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))re"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression style(uR"re((\sstyle\s*=\s*)(?:"([^"]*)"|'([^']*)'))re"_s,
                                          QRegularExpression::CaseInsensitiveOption);
    QString result = tag;
    result.remove(srcset);
    QString out;
    qsizetype last = 0;
    for (QRegularExpressionMatchIterator it = reference.globalMatch(result); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += result.mid(last, match.capturedStart() - last);
        out += match.captured(1) + u'"' +
               embedder.embedded(match.captured(2) + match.captured(3) + match.captured(4), base) + u'"';
        last = match.capturedEnd();
    }
    // The second pass must match against the rebuilt text, since its positions refer to that
    // string; that is why the output and the copy position start afresh.
    result = out + result.mid(last);
    out.clear();
    last = 0;
    for (QRegularExpressionMatchIterator it = style.globalMatch(result); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Inside the attribute's quotes the urls take the other kind.
        const bool doubleQuoted = match.capturedStart(2) >= 0;
        // capturedStart(2) is -1 when the single-quoted form matched, which also tells the two
        // forms apart when the value is empty. A double-quoted style holding url(a.png) thus gets
        // url('data:...') and its outer quotes stay intact.
        const QChar quote = doubleQuoted ? u'"' : u'\'';
        const QString value =
            embedder.styleUrls(match.captured(2) + match.captured(3), base, doubleQuoted ? u'\'' : u'"');
        out += result.mid(last, match.capturedStart() - last) + match.captured(1) + quote + value + quote;
        last = match.capturedEnd();
    }
    return out + result.mid(last);
}

QString ProductIdOf(const QString &command)
{
    // The second field of a command: "PRODUCT|12" gives "12". A command without a bar gives empty
    // text, which toLongLong() later reads as 0.
    return command.section(u'|', 1, 1);
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile replaces the target only on commit(), so a failed or short write leaves an earlier
    // file of that name as it was.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

DesktopHandlers SystemDesktopHandlers()
{
    DesktopHandlers handlers;
    handlers.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    handlers.startProcess = [](const QString &program, const QStringList &arguments, std::function<void(bool)> done) {
        // The process has no parent and outlives this call; the handler that reports its end also
        // deletes it. done is captured by value for the same reason.
        auto *process = new QProcess;
        process->setProgram(program);
        process->setArguments(arguments);
        // Nothing reads the program's output, so it is discarded instead of piling up in the
        // process object.
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        // A process that never started emits no finished(); one that started always does.
        QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError error) {
            // Other errors, such as a crash, are followed by finished(); reporting them here would
            // call done twice.
            if (error == QProcess::FailedToStart) {
                done(false);
                process->deleteLater();
            }
        });
        QObject::connect(process, &QProcess::finished, process,
                         [process, done](int exitCode, QProcess::ExitStatus status) {
                             // A crash counts as failure whatever the exit code says.
                             done(status == QProcess::NormalExit && exitCode == 0);
                             process->deleteLater();
                         });
        // Started only after both connections are made, so a failure reported during start() still
        // reaches done.
        process->start();
    };
    return handlers;
}

QByteArray SelfContainedPage(const QByteArray &page, const QString &folder)
{
    // The page's folder serves both as the limit for reading files and as the base for the page's
    // own references.
    const Embedder embedder{QFileInfo(folder).absoluteFilePath()};
    QString text = BytesAsText(page);
    // A mail program runs no scripts, and a script would look for files the mail does not carry.
    static const QRegularExpression script(u"<script\\b[^>]*>.*?</script\\s*>"_s,
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    // Removed before the tags are searched, so that markup inside script strings is not taken for
    // tags of the page.
    text.remove(script);

    // The order of alternatives matters: a style block or a comment is taken whole before the last
    // alternative could match a tag inside it. End tags such as </p> match none of them and are
    // copied with the text in between.
    static const QRegularExpression piece(u"<style\\b[^>]*>.*?</style\\s*>|<!--.*?-->|<[a-zA-Z][^>]*>"_s,
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    QString result;
    qsizetype last = 0;
    for (QRegularExpressionMatchIterator it = piece.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        result += text.mid(last, match.capturedStart() - last);
        const QString found = match.captured(0);
        // Comments are copied as they stand, so references inside them are not embedded.
        if (found.startsWith(u"<!--"_s))
            result += found;
        else if (found.startsWith(u"<style"_s, Qt::CaseInsensitive))
            result += embedder.styleUrls(found, embedder.root);
        else
            result += EmbeddedTag(found, embedder, embedder.root);
        last = match.capturedEnd();
    }
    return TextAsBytes(result + text.mid(last));
}

QByteArray PrintOnLoadPage(const QByteArray &page)
{
    static const QByteArray script =
        "<script>window.addEventListener('load', function () { window.print(); });</script>";
    // Lowercasing keeps the length, so the position found is valid in the original bytes. The
    // script goes before the last closing body tag, or at the end of a page without one.
    const qsizetype end = page.toLower().lastIndexOf("</body");
    QByteArray result = page;
    if (end < 0)
        return result + script;
    return result.insert(end, script);
}

QStringList MailArguments(const QString &subject, const QString &attachment)
{
    // Each value is its own argument and no shell is involved, so spaces and accents in the
    // subject or path need no quoting.
    return {u"--utf8"_s, u"--subject"_s, subject, u"--attach"_s, attachment};
}

ProductSheet::ProductSheet(const Catalog &catalog, SettingsService &settings, SectorVocabulary words)
    : m_catalog(catalog), m_settings(settings), m_words(std::move(words)), m_desktop(SystemDesktopHandlers())
{
}

QString ProductSheet::tempFolder() const
{
    const FolderPathResult folder = ResolveInsideFolder(m_settings.settings().DBpath, u"temp"_s);
    // An existing folder is fine for mkpath(). Empty text means the folder cannot be used, and
    // callers test for it before building a path.
    if (!folder.ok() || !QDir().mkpath(folder.path))
        return QString();
    return folder.path;
}

SheetPage ProductSheet::GeneratePage(const QString &command) const
{
    SheetPage page;
    CatalogResult<GenerationSnapshot> snapshot = TakeSnapshot(m_catalog);
    if (!snapshot) {
        page.message = snapshot.error().message;
        return page;
    }
    GenerationOptions options = GenerationOptionsFrom(m_settings.settings(), true);
    options.showApiLogo = m_settings.ShowAPIlogo() == u"1"_s;
    // The snapshot is moved into the generator, so from here on it must be read through
    // generator.snapshot().
    SiteGenerator generator(std::move(snapshot.value()), options);
    page.path = generator.GeneratePreview(command, m_settings.settings().TemplPath);
    page.message = generator.result().message;
    const QString &templatePath = m_settings.settings().TemplPath;
    // The generator's own message wins. Only when it gave none is the template examined, to tell a
    // file that exists but cannot be read from one that is missing.
    if (!page.ok() && page.message.isEmpty())
        page.message = QFileInfo(templatePath).isFile()
                           ? u"No se puede leer la plantilla de diseño: "_s + QDir::toNativeSeparators(templatePath)
                           : u"No se encuentra la plantilla de diseño: "_s + QDir::toNativeSeparators(templatePath);
    const QString kind = command.section(u'|', 0, 0);
    // Only these two kinds name a product, so for other commands the title stays empty.
    if (kind == u"PRODUCT"_s || kind == u"LAYOUT"_s) {
        if (const ProductRow *product = generator.snapshot().product(ProductIdOf(command).toLongLong()))
            page.title = product->ProductRef;
        else if (!page.ok()) // the snapshot leaves archived products out, as the site does
            page.message = text(u"Los %PRODPLUR% archivados no tienen página web ni ficha."_s);
    }
    return page;
}

SheetPage ProductSheet::WriteMailCopy(const SheetPage &page) const
{
    // The path is set only after the file is written, so each early return hands back a message
    // and no path.
    SheetPage copy;
    copy.title = page.title;
    QFile source(page.path);
    if (!source.open(QIODevice::ReadOnly)) {
        copy.message = u"No se puede leer la página generada: "_s + QDir::toNativeSeparators(page.path);
        return copy;
    }
    // References are resolved from the generated page's folder. Once they are embedded, the copy
    // can live in another folder.
    const QByteArray mail = SelfContainedPage(source.readAll(), QFileInfo(page.path).absolutePath());
    // Its own folder, so the name the recipient sees never meets a page of the site.
    const QString folder = tempFolder();
    const QString mailFolder = folder.isEmpty() ? QString() : folder + u"/correo"_s;
    if (mailFolder.isEmpty() || !QDir().mkpath(mailFolder)) {
        copy.message = u"No se puede crear la carpeta temporal de la carpeta de datos."_s;
        return copy;
    }
    // If the title yields no slug, the page's own file name is used: p12.html becomes
    // Ficha-p12.html.
    QString name = MakeSlug(page.title);
    if (name.isEmpty())
        name = QFileInfo(page.path).completeBaseName();
    const QString path = mailFolder + u"/Ficha-"_s + name + u".html"_s;
    if (!WriteFile(path, mail)) {
        copy.message = u"No se puede escribir el fichero: "_s + QDir::toNativeSeparators(path);
        return copy;
    }
    copy.path = path;
    return copy;
}

void ProductSheet::hand(const SheetPage &page, SheetMode mode, const QString &subject, const QString &failTitle,
                        const QString &failMessage, const FailureReport &failed)
{
    // The general message comes first and the specific reason, if there is one, after a blank
    // line. It captures by reference, so it may be used only while hand() is running.
    const auto fail = [&](const QString &reason) {
        failed(failTitle, reason.isEmpty() ? failMessage : failMessage + u"\n\n"_s + reason);
    };
    if (!page.ok()) {
        fail(page.message);
        return;
    }
    if (mode != SheetMode::Mail) {
        QString path = page.path;
        if (mode == SheetMode::Print) {
            // Beside the page, so that its pictures and styles are found.
            QFile source(page.path);
            const QFileInfo info(page.path);
            // ficha.html gives ficha-imprimir.html in the same folder, so the page itself is left
            // without the print script.
            path = info.absolutePath() + u'/' + info.completeBaseName() + u"-imprimir.html"_s;
            if (!source.open(QIODevice::ReadOnly) || !WriteFile(path, PrintOnLoadPage(source.readAll()))) {
                fail(u"No se puede escribir el fichero: "_s + QDir::toNativeSeparators(path));
                return;
            }
        }
        // An unset handler is reported like one that returns false, with the general message
        // alone.
        if (!m_desktop.openUrl || !m_desktop.openUrl(QUrl::fromLocalFile(path)))
            fail(QString());
        return;
    }
    if (!m_desktop.startProcess) {
        fail(QString());
        return;
    }
    // The program may end after hand() has returned, so the callback holds copies of the report
    // and its texts instead of using the fail lambda above.
    m_desktop.startProcess(QString::fromUtf16(kMailProgram), MailArguments(subject, page.path),
                           [failed, failTitle, failMessage](bool ok) {
                               if (!ok)
                                   failed(failTitle, failMessage);
                           });
}

void ProductSheet::ShowProductSheet(const QString &command, SheetMode mode, const FailureReport &failed)
{
    // The texts end with the desktop's needs: a browser, not a particular one.
    static const QString needsBrowser = u". Asegúrese que tiene un navegador web instalado en el sistema."_s;
    // The texts are chosen before any work starts, because a failure in a later step is reported
    // with them.
    QString failTitle;
    QString failMessage;
    switch (mode) {
    case SheetMode::Open:
        failTitle = text(u"Vista Previa de la Ficha de %PRODSING%"_s);
        failMessage = u"No es posible mostrar la Vista Previa"_s + needsBrowser;
        break;
    case SheetMode::Print:
        failTitle = text(u"Imprimir la Ficha de %PRODSING%"_s);
        failMessage = text(u"No es posible imprimir la Ficha de %PPROSING% %PRODSING%"_s) + needsBrowser;
        break;
    case SheetMode::Mail:
        failTitle = text(u"Enviar por e-mail la Ficha de %PRODSING%"_s);
        failMessage = text(u"No es posible enviar por E-mail la Ficha de %PPROSING% %PRODSING%"_s) +
                      u". Asegúrese que tiene un programa de correo configurado en el sistema."_s;
        break;
    }
    SheetPage page = GeneratePage(command);
    // The copy is made only from a good page; otherwise the message from GeneratePage would be
    // lost before hand() can report it.
    if (mode == SheetMode::Mail && page.ok())
        page = WriteMailCopy(page);
    // Only mail uses the subject. It ends with the product's reference when GeneratePage found
    // one.
    hand(page, mode, text(u"Información de %PRODSING%: "_s) + page.title, failTitle, failMessage, failed);
}

void ProductSheet::ShowListing(const QString &html, SheetMode mode, const FailureReport &failed)
{
    const QString title = text(u"Listado de %PRODPLUR%"_s);
    QString failMessage;
    switch (mode) {
    case SheetMode::Open:
        failMessage = u"No es posible mostrar el Listado"_s;
        break;
    case SheetMode::Print:
        failMessage = text(u"No es posible imprimir el Listado de %PRODPLUR%"_s);
        break;
    case SheetMode::Mail:
        failMessage = text(u"No es posible enviar por E-mail el Listado de %PRODPLUR%"_s);
        break;
    }
    failMessage += mode == SheetMode::Mail ? u". Asegúrese que tiene un programa de correo configurado en el sistema."_s
                                           : u". Asegúrese que tiene un navegador web instalado en el sistema."_s;
    SheetPage page;
    const QString folder = tempFolder();
    // Mail uses the same subfolder as the product sheets. An empty folder is kept empty, so that
    // it does not turn into "/correo".
    const QString folderForMode = mode == SheetMode::Mail && !folder.isEmpty() ? folder + u"/correo"_s : folder;
    const QByteArray bytes = html.toUtf8();
    // The name is fixed, so a new listing replaces the previous one of the same folder. With an
    // empty folder this path would point at the disk's root, but the test below comes before any
    // write.
    const QString path = folderForMode + u"/Listado.html"_s;
    if (folder.isEmpty() || !QDir().mkpath(folderForMode))
        page.message = u"No se puede crear la carpeta temporal de la carpeta de datos."_s;
    else if (!WriteFile(path, bytes))
        page.message = u"No se puede escribir el fichero: "_s + QDir::toNativeSeparators(path);
    else
        page.path = path;
    // The title serves both as the mail subject and as the heading of a failure. The HTML is
    // attached as given, without the embedding that product sheets get.
    hand(page, mode, title, title, failMessage, failed);
}
