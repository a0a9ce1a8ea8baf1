#pragma once

#include "catalog/CatalogQueries.h"

#include <QFrame>
#include <QPixmap>
#include <QSize>
#include <QStringList>

#include <functional>
#include <optional>

class LanguageTable;
class QAbstractButton;
class QButtonGroup;
class QLabel;

// The flag of a language code ("BR", "CA", "EN", "ES", "FR", "DE", "NL", "IT",
// "PT", "EU"), drawn by the program; a grey plate with the code for any other.
QPixmap LanguageFlag(const QString &langCode, QSize size);

// fraLang: up to four flag buttons optLang_0..optLang_3, one per site language,
// that choose the editing language. Used by the main window's detail form, the
// picture album and the corporate information window.
class LanguageSelectorWidget : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 30;
    static constexpr int kFrameMargin = 2; // beside the buttons

    explicit LanguageSelectorWidget(QWidget *parent = nullptr);

    // Buttons for the first four codes of userLangs, the language's caption as
    // tooltip, the editing language's button pressed; the frame only shows when
    // there is more than one site language. Raises no languageChosen.
    void SetupLanguageButtons(const QString &userLangs, const QString &editingLang, const LanguageTable &languages);
    // Presses the button of langCode (none when it has no button), silently:
    // after a switch that failed, or a window that restores the main window's language.
    void showEditingLanguage(const QString &langCode);

    // The button's tag: its language code, empty when it has none.
    QString buttonLanguage(int index) const;
    QString pressedLanguage() const;
    int siteLanguageCount() const { return static_cast<int>(m_codes.size()); }

Q_SIGNALS:
    // The user pressed the flag of another language.
    void languageChosen(const QString &langCode);

private:
    void buttonClicked(QAbstractButton *button);

    QButtonGroup *m_group = nullptr;
    QList<QAbstractButton *> m_buttons;
    QStringList m_codes;
    QString m_pressed;
    bool m_ready = false;
};

// fraLangAssist: the pale yellow panel under (or beside) an empty multi-language
// field that shows its text in another language; a double click copies it into
// the field and moves on. Lives in the container that holds the fields.
class TranslationAssistPanel : public QFrame
{
    Q_OBJECT
public:
    // The offer for field `fieldIndex` of the item shown (TranslationAssist::offerFor).
    using OfferSource = std::function<std::optional<TextInOtherLanguage>(int fieldIndex, const QString &fieldText)>;
    enum class Placement { Below, RightOf };

    explicit TranslationAssistPanel(QWidget *container);

    void setOfferSource(OfferSource source) { m_source = std::move(source); }
    // A QLineEdit or QPlainTextEdit of txtMLFields: the panel shows when it takes the
    // focus while empty and hides when it loses it.
    void watch(QWidget *field, int fieldIndex, Placement placement = Placement::Below);

    // ShowTranslationAssist: true when an offer is shown.
    bool ShowTranslationAssist(int fieldIndex);
    void hideAssist();

    // The panel's tag: the field it serves, -1 when hidden.
    int fieldIndex() const { return isVisible() ? m_fieldIndex : -1; }
    QString offeredText() const;
    QLabel *offerLabel() const { return m_label; }

    // lblLangScroll_0 (up) and lblLangScroll_1 (down).
    void scrollOffer(bool down);
    // lblToTranslate double click.
    void copyOffer();

Q_SIGNALS:
    void offerCopied(int fieldIndex, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct WatchedField
    {
        QWidget *field = nullptr;
        int fieldIndex = 0;
        Placement placement = Placement::Below;
    };
    const WatchedField *find(int fieldIndex) const;
    const WatchedField *find(const QObject *field) const;
    void placeFor(const WatchedField &watched);

    OfferSource m_source;
    QList<WatchedField> m_fields;
    QLabel *m_label = nullptr;
    QLabel *m_up = nullptr;
    QLabel *m_down = nullptr;
    int m_fieldIndex = -1;
};
