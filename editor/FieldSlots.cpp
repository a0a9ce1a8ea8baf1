/*
 * Turns the field definitions into a fixed list of eight slots in the constructor; the other
 * methods just read it.
 */
#include "editor/FieldSlots.h"

#include "catalog/FieldDefinitions.h"

using namespace Qt::StringLiterals;

FieldSlots::FieldSlots(const FieldDefinitions &definitions) : m_offersInternalData(definitions.hasInternalFields())
{
    const QList<FieldDefinition> &all = definitions.definitions();
    for (int i = 0; i < kVisibleSlots; ++i) {
        FieldSlot slot;
        // With three public definitions, slots 0 to 2 are filled and 3 to 7 get the unused
        // caption. A slot is added either way, so at() accepts 0 to 7 however few definitions
        // exist.
        slot.index = i;
        // Only public definitions reach a visible slot; they come first by FieldDefId.
        if (i < definitions.PublicFieldCount() && i < all.size() && !all.at(i).isInternal()) {
            const FieldDefinition &definition = all.at(i);
            slot.input = definition.isYesNo()    ? SlotInput::YesNo
                         : definition.isOption() ? SlotInput::Option
                                                 : SlotInput::Text;
            slot.caption = definitions.caption(definition.FieldDefId) + u':';
            slot.toolTip = definition.ToolTipText;
            slot.options = definitions.options(definition.FieldDefId);
            slot.tag = definition.Type + u'|' + definition.DefaultValue;
            slot.defaultValue = definition.DefaultValue;
        } else {
            slot.caption = unusedCaption();
        }
        m_slots << slot;
    }
}

int FieldSlots::nextShownSlot(int index) const
{
    // An index of -1 starts the search at slot 0, which firstShownSlot relies on; 7 leaves nothing
    // to look at.
    for (int i = index + 1; i < m_slots.size(); ++i)
        if (m_slots.at(i).shown())
            return i;
    return -1;
}

QString FieldSlots::unusedCaption()
{
    return u"No usado"_s;
}
