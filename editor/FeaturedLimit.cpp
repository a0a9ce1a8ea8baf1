/*
 * Answers what a change in the status list means for the front page, from the values passed in and
 * the limit alone. Nothing here saves, demotes or keeps a count: the caller carries out the step
 * or outcome returned.
 */
#include "editor/FeaturedLimit.h"

#include "core/Vocabulary.h"

#include <algorithm>

using namespace Qt::StringLiterals;

StatusChangeStep FeaturedLimit::stepFor(int previousStatus, int newStatus, int featuredCount,
                                        bool productReadOnly) const
{
    if (newStatus == previousStatus)
        return StatusChangeStep::None;
    // With a limit of 6, featuring a product while 5 are featured paints and while 6 are asks;
    // leaving featured paints however full the page is.
    if (newStatus != FeaturedStatus || featuredCount < m_limit)
        return StatusChangeStep::Paint;
    return productReadOnly ? StatusChangeStep::Restore : StatusChangeStep::AskReplacement;
}

QString FeaturedLimit::replacementQuestion(const MessageTable &messages) const
{
    return u"La Plantilla de Diseño Web actual no permite más de "_s + QString::number(m_limit) +
           messages.at(Message::FeaturedSuffix) + u"\n\n"_s + messages.at(Message::ReplaceFeaturedQuestion);
}

ReplacementOutcome FeaturedLimit::outcomeOf(ReplacementAnswer answer, int previousStatus, int newStatus)
{
    if (answer == ReplacementAnswer::No)
        return {false, false, false, previousStatus};
    return {true, true, true, newStatus};
}

int FeaturedLimit::featuredCountChange(int previousStatus, int newStatus)
{
    // Into featured gives 1, out of it -1, between two other statuses 0.
    return (newStatus == FeaturedStatus ? 1 : 0) - (previousStatus == FeaturedStatus ? 1 : 0);
}

int FeaturedLimit::featuredCountOf(const QList<int> &statuses)
{
    return static_cast<int>(std::count(statuses.cbegin(), statuses.cend(), FeaturedStatus));
}
