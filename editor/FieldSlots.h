#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class FieldDefinitions;

// The input a field slot of the detail form shows.
enum class SlotInput {
    Unused, // "No usado": greyed label, disabled text box
    Text,
    YesNo,  // check box; value "0" or "1"
    Option, // drop-down list; value the position of the entry
};

struct FieldSlot
{
    int index = 0;
    SlotInput input = SlotInput::Unused;
    QString caption; // the label: the Spanish caption and ":", or "No usado"
    QString toolTip;
    QStringList options; // Option: the Spanish texts of the choices, in order
    QString tag;         // type + "|" + default value; empty for an unused slot
    QString defaultValue;

    bool shown() const { return input != SlotInput::Unused; }
};

// What each of the eight visible field slots shows, built from the field
// definitions: definition i goes to slot i, the public ones first. Internal
// definitions never get a visible slot.
class FieldSlots
{
public:
    static constexpr int kVisibleSlots = 8;

    explicit FieldSlots(const FieldDefinitions &definitions);

    const QList<FieldSlot> &visibleSlots() const { return m_slots; }
    const FieldSlot &at(int index) const { return m_slots.at(index); }
    // Whether the "Información Interna" button and menu entry are offered.
    bool offersInternalData() const { return m_offersInternalData; }

    // The slot after `index` that shows an input; -1 when none does (Enter then
    // moves to the zone field).
    int nextShownSlot(int index) const;
    int firstShownSlot() const { return nextShownSlot(-1); }

    static QString unusedCaption();

private:
    QList<FieldSlot> m_slots;
    bool m_offersInternalData = false;
};
