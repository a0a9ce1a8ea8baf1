#pragma once

#include "catalog/ProductStatus.h"

#include <QList>
#include <QString>

class MessageTable;

// What the detail form does when the user leaves the status list.
enum class StatusChangeStep {
    None,           // the chosen status is the previous one
    Paint,          // paint the row with the new status (featuredCountChange adjusts the count)
    AskReplacement, // the front page is full: ask replacementQuestion()
    Restore,        // the front page is full and the product cannot be saved: back to the previous status
};

enum class ReplacementAnswer { Yes, No };

// What follows the answer to the replacement question.
struct ReplacementOutcome
{
    // Yes: save the product shown, demote the featured product changed longest ago
    // (DemoteOldestFeatured), then reload the list keeping the product shown, which
    // rebuilds the featured count.
    bool saveProductShown = false;
    bool demoteOldestFeatured = false;
    bool reloadList = false;
    // The status the list shows afterwards, which is also the new previous status.
    int status = 0;
};

// The front page holds at most `limit` featured products (the template's TemplMaxEmph).
// Statuses are IsNew values, which are also the positions in the status list.
class FeaturedLimit
{
public:
    static constexpr int FeaturedStatus = StoredValue(ProductStatus::Featured);

    explicit FeaturedLimit(int limit) : m_limit(limit) {}
    int limit() const { return m_limit; }

    // productReadOnly: the product shown is held by another user, so it cannot be
    // saved; demoting another product for it would only empty a place on the front page.
    StatusChangeStep stepFor(int previousStatus, int newStatus, int featuredCount, bool productReadOnly) const;

    // "La Plantilla de Diseño Web actual no permite más de 6 Inmuebles en Portada." and the
    // question, from entries 14 and 15 of the message table.
    QString replacementQuestion(const MessageTable &messages) const;

    static ReplacementOutcome outcomeOf(ReplacementAnswer answer, int previousStatus, int newStatus);

    // A user's change of one row's status: into featured adds one, out of it takes one away.
    static int featuredCountChange(int previousStatus, int newStatus);
    // A list fill: every featured row counts, even beyond the limit.
    static int featuredCountOf(const QList<int> &statuses);

private:
    int m_limit;
};
