#pragma once

#include "core/Vocabulary.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class Catalog;
class QUrl;
class SettingsService;

// How a page reaches the desktop: its handler for web pages and the mail
// program. Tests put their own in place to see what would have been started.
struct DesktopHandlers
{
    std::function<bool(const QUrl &url)> openUrl;
    // Starts program with those arguments, never through a shell; calls done with
    // true when it ran and ended well, false when it could not start or failed.
    std::function<void(const QString &program, const QStringList &arguments, std::function<void(bool ok)> done)>
        startProcess;
};

// QDesktopServices and QProcess.
DesktopHandlers SystemDesktopHandlers();

enum class SheetMode { Open = 0, Print = 1, Mail = 2 };

// A page made for the desktop, or why there is none.
struct SheetPage
{
    QString path;    // empty: no page
    QString title;   // the product's reference for a sheet
    QString message; // why there is no page
    bool ok() const { return !path.isEmpty(); }
};

// The page with everything it shows inside it, for a mail: local pictures as
// data URIs (in tags, style attributes and style sheets), linked style sheets
// inline, scripts and icons left out. References are read only from files
// inside folder (the page's own); a local one that is not there is emptied,
// remote (http, https) and data references stay as they are. Bytes in, bytes
// out: the page keeps its own encoding.
QByteArray SelfContainedPage(const QByteArray &page, const QString &folder);

// The page with a script that opens the browser's print dialog once it loaded.
QByteArray PrintOnLoadPage(const QByteArray &page);

// The mail program's command line: a new message with that subject and file.
QStringList MailArguments(const QString &subject, const QString &attachment);
inline constexpr char16_t kMailProgram[] = u"xdg-email";

// The product sheet, the product's web page and the listing, handed to the
// desktop to show, print or send (ShowProductSheet). Pages go into the "temp"
// folder of the data folder.
class ProductSheet
{
public:
    ProductSheet(const Catalog &catalog, SettingsService &settings, SectorVocabulary words);

    void setDesktopHandlers(DesktopHandlers handlers) { m_desktop = std::move(handlers); }

    // Failures reach the window through this: (title, message).
    using FailureReport = std::function<void(const QString &title, const QString &message)>;

    // command "PRODUCT|id" or "LAYOUT|id". The e-mail's outcome may come later,
    // when the mail program ends.
    void ShowProductSheet(const QString &command, SheetMode mode, const FailureReport &failed);
    // The listing page (ProductListingHtml), shown, printed or sent.
    void ShowListing(const QString &html, SheetMode mode, const FailureReport &failed);

    // Step by step, for the tests: the generated page of a command, and the
    // self-contained copy written beside it for the mail.
    SheetPage GeneratePage(const QString &command) const;
    SheetPage WriteMailCopy(const SheetPage &page) const;

private:
    QString text(const QString &stored) const { return ApplyVocabulary(m_words, stored); }
    QString tempFolder() const;
    void hand(const SheetPage &page, SheetMode mode, const QString &subject, const QString &failTitle,
              const QString &failMessage, const FailureReport &failed);

    const Catalog &m_catalog;
    SettingsService &m_settings;
    SectorVocabulary m_words;
    DesktopHandlers m_desktop;
};
