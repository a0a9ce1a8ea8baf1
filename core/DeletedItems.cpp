/*
 * Keeps the pending deletions as one text joined by bars, split anew at each read and written back
 * through the settings service.
 */
#include "core/DeletedItems.h"

#include "core/Settings.h"

using namespace Qt::StringLiterals;

QStringList DeletedItemsFromText(const QString &text)
{
    return text.split(u'|', Qt::SkipEmptyParts);
}

QStringList SettingsDeletedItems::items() const
{
    return DeletedItemsFromText(m_settings.settings().DeletedItems);
}

bool SettingsDeletedItems::append(const QString &item)
{
    // One letter plus at least one more character: "P12" is passed on as "P" and "12".
    if (item.size() < 2)
        return false;
    return m_settings.RecordDeletedItem(item.left(1), item.mid(1));
}

bool SettingsDeletedItems::remove(const QStringList &sent)
{
    QStringList kept = items();
    const qsizetype before = kept.size();
    kept.removeIf([&sent](const QString &item) { return sent.contains(item); });
    // Nothing matched, so the settings are not written.
    if (kept.size() == before)
        return true;
    return m_settings.StoreDeletedItems(kept.join(u'|'));
}
