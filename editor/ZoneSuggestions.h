#pragma once

#include "catalog/CatalogResult.h"

#include <QString>
#include <QStringList>

#include <optional>

class CatalogQueries;

// The keys the zone field tells apart.
enum class ZoneKey {
    Typing, // a key that changes the text by typing: a character or Backspace
    Enter,
    Escape,
    Up,
    Down,
    Ignored, // Shift, Ctrl, Left, Right
    Other,
};

// What the zone field does with one key, before the key reaches the field.
struct ZoneKeyOutcome
{
    bool consumed = false;            // the key does not reach the field
    bool closeBox = false;            // hide the suggestions
    bool refocus = false;             // with closeBox: focus back, caret at the end
    std::optional<QString> fieldText; // the field takes this text, caret at the end
    bool caretToEnd = false;
    bool focusLongDescription = false; // Enter: on to the long description
    std::optional<QString> refreshFor; // recompute the suggestions for this text
};

// The suggestion box of the zone field: the zones in use that begin with what was
// typed, most used first, and the entry the keyboard or the mouse highlighted.
class ZoneSuggestions
{
public:
    explicit ZoneSuggestions(const CatalogQueries &queries);

    // RefreshZoneSuggestions: the entries for `typed` and whether the box shows.
    // When the catalog cannot be asked the box stays hidden and the reason is returned.
    CatalogStatus refresh(const QString &typed);
    // CloseZoneSuggestions, without the focus part.
    void close();

    const QStringList &entries() const { return m_entries; }
    bool boxShown() const { return m_shown; }
    int highlighted() const { return m_highlighted; } // -1: none
    QString highlightedEntry() const { return m_entries.value(m_highlighted); }
    // The mouse: highlights an entry; its text goes into the field.
    std::optional<QString> highlight(int index);

    // The rules of one key. textAfterTyping is the text a Typing key produces;
    // currentText the field's text now.
    ZoneKeyOutcome keyPressed(ZoneKey key, const QString &currentText, const QString &textAfterTyping);

    // The text a typed key produces: `inserted` replacing the selection or put at
    // the caret, or for Backspace (inserted empty) the selection or the character
    // before the caret removed.
    static QString textAfterKey(const QString &text, int caret, int selectionStart, int selectionLength,
                                const QString &inserted, bool backspace);
    // Whether a typed character counts as typing: a letter, a digit, a blank, ".",
    // ",", "-", "'" or a double quote.
    static bool isTypingCharacter(QChar character);

private:
    const CatalogQueries &m_queries;
    QStringList m_entries;
    int m_highlighted = -1;
    bool m_shown = false;
};
