/*
 * Keeps the suggested zones, the highlighted index and whether the box shows, without touching any
 * widget. refresh() fills the entries from the catalog and drops the highlight; keyPressed() and
 * highlight() move it and return what the caller has to do to the field. Closing hides the entries
 * but keeps them and the highlight until the next refresh.
 */
#include "editor/ZoneSuggestions.h"

#include "catalog/CatalogQueries.h"

using namespace Qt::StringLiterals;

ZoneSuggestions::ZoneSuggestions(const CatalogQueries &queries) : m_queries(queries) {}

CatalogStatus ZoneSuggestions::refresh(const QString &typed)
{
    // Reset before the query, so a failed one leaves no old entries behind.
    m_highlighted = -1;
    m_entries.clear();
    m_shown = false;
    const auto zones = m_queries.zoneSuggestions(typed, ZoneMatch::StartsWith);
    if (!zones)
        return CatalogStatus::failure(zones.error());
    for (const ZoneCount &zone : *zones)
        m_entries << zone.zone;
    // A sole entry equal to the text offers nothing new: "Centro" alone for "Centro" stays hidden,
    // but for "centro" it would show, since the comparison minds case.
    m_shown = !m_entries.isEmpty() && !(m_entries.size() == 1 && m_entries.constFirst() == typed);
    return CatalogStatus::success();
}

void ZoneSuggestions::close()
{
    m_shown = false;
}

std::optional<QString> ZoneSuggestions::highlight(int index)
{
    if (index < 0 || index >= m_entries.size())
        return std::nullopt;
    m_highlighted = index;
    return m_entries.at(index);
}

ZoneKeyOutcome ZoneSuggestions::keyPressed(ZoneKey key, const QString &currentText, const QString &textAfterTyping)
{
    ZoneKeyOutcome outcome;
    // Typing the highlighted entry out in full: nothing left to suggest. Only keys
    // that change the text count, so the arrows can step on through the entries.
    if (key == ZoneKey::Typing && !textAfterTyping.isEmpty() && m_highlighted >= 0 &&
        textAfterTyping == highlightedEntry()) {
        close();
        outcome.closeBox = true;
        // Not consumed: the field still has to insert the last character itself.
        return outcome;
    }
    switch (key) {
    case ZoneKey::Enter:
        // Tested before close(), which clears m_shown. Without a highlighted entry the field keeps
        // what was typed.
        if (m_shown && m_highlighted >= 0)
            outcome.fieldText = highlightedEntry();
        close();
        outcome.closeBox = true;
        outcome.caretToEnd = true;
        outcome.focusLongDescription = true;
        outcome.consumed = true;
        return outcome;
    case ZoneKey::Ignored:
        return outcome;
    case ZoneKey::Escape:
        close();
        outcome.closeBox = true;
        outcome.refocus = true;
        outcome.consumed = true;
        return outcome;
    case ZoneKey::Up:
    case ZoneKey::Down:
        if (!m_shown || m_entries.isEmpty())
            return outcome;
        // Both directions wrap round. With 3 entries Down goes from none to 0, 1, 2 and back to 0;
        // Up goes from none or 0 to 2.
        if (key == ZoneKey::Up)
            m_highlighted = m_highlighted <= 0 ? int(m_entries.size()) - 1 : m_highlighted - 1;
        else
            m_highlighted = (m_highlighted < 0 || m_highlighted >= m_entries.size() - 1) ? 0 : m_highlighted + 1;
        // No refresh is asked for, so the list stays the one for the typed text while the field
        // shows one entry after another.
        outcome.fieldText = highlightedEntry();
        outcome.caretToEnd = true;
        outcome.consumed = true;
        return outcome;
    case ZoneKey::Typing:
        outcome.refreshFor = textAfterTyping;
        return outcome;
    case ZoneKey::Other:
        outcome.refreshFor = currentText;
        return outcome;
    }
    return outcome;
}

QString ZoneSuggestions::textAfterKey(const QString &text, int caret, int selectionStart, int selectionLength,
                                      const QString &inserted, bool backspace)
{
    QString result = text;
    // With a selection the caret plays no part: "Gracia" with 4 characters selected from position
    // 2 becomes "Gra" when "a" is typed and "Gr" on Backspace.
    if (selectionLength > 0) {
        result.remove(selectionStart, selectionLength);
        return backspace ? result : result.insert(selectionStart, inserted);
    }
    if (backspace)
        return caret > 0 ? result.remove(caret - 1, 1) : result;
    return result.insert(caret, inserted);
}

bool ZoneSuggestions::isTypingCharacter(QChar character)
{
    return character.isLetterOrNumber() || character == u' ' || character == u'.' || character == u',' ||
           character == u'-' || character == u'\'' || character == u'"';
}
