#pragma once

#include <QString>
#include <QStringList>

class SettingsService;

// The products ("P" + ProductId) and photos ("I" + PictureId) deleted from the
// catalog whose removal the portal has not confirmed yet, oldest first. The
// portal step reads them, sends a removal for each and removes the ones it sent
// once the portal has answered them; a deletion made meanwhile stays for the
// next update.
class DeletedItems
{
public:
    virtual ~DeletedItems() = default;

    virtual QStringList items() const = 0;
    // Adds the item unless it is listed already; false when it cannot be stored.
    virtual bool append(const QString &item) = 0;
    // Removes these items (the others stay, in their order); false when the
    // change cannot be stored.
    virtual bool remove(const QStringList &sent) = 0;
};

// The list kept in the settings (DeletedItems of "Params", items joined by "|"),
// written to the file at every change.
class SettingsDeletedItems : public DeletedItems
{
public:
    explicit SettingsDeletedItems(SettingsService &settings) : m_settings(settings) {}

    QStringList items() const override;
    bool append(const QString &item) override;
    bool remove(const QStringList &sent) override;

private:
    SettingsService &m_settings;
};

// "P1|I2" as items; empty text, no items.
QStringList DeletedItemsFromText(const QString &text);
