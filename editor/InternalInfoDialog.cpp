/*
 * Shows a product's internal fields in thirteen captioned boxes and copies the typed text back
 * into the product on request. The constructor settles once which field id stands behind each box,
 * fills the boxes from the product's field values and disables those with no value behind them.
 * The box number ties everything together: it indexes m_slots and m_boxes and ends the object
 * names. The dialog holds a reference to the product, which must outlive it, and writes to it only
 * in saveAndClose.
 */
#include "editor/InternalInfoDialog.h"

#include "catalog/FieldDefinitions.h"
#include "catalog/ProductStore.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A run of consecutive boxes shown in one frame; both ends are included.
struct Group
{
    const char16_t *name;
    const char16_t *caption;
    int firstBox;
    int lastBox; // the multi-line one
};

// The ranges must follow on from 0 to kBoxCount - 1 without gaps or overlaps (4 + 4 + 5 = 13),
// because the constructor appends editors in this order and boxText finds them by box number.
constexpr Group kGroups[] = {
    {u"fraOwnerData", u" Propietario ", 0, 3},
    {u"fraCustData", u" Cliente ", 4, 7},
    {u"fraEstateData", u" Inmueble ", 8, 12},
};

// Returns a pointer into the list itself, valid only while the list is not changed. The first
// match wins.
const EditedText *findSlot(const QList<EditedText> &values, int fieldDefId)
{
    for (const EditedText &value : values)
        if (value.fieldDefId == fieldDefId)
            return &value;
    return nullptr;
}

} // namespace

QList<int> InternalInfoDialog::internalSlots(const FieldDefinitions &fields)
{
    QList<int> slots;
    // Definitions keep their own order; internal ones after the first kBoxCount get no box.
    for (const FieldDefinition &definition : fields.definitions())
        if (definition.isInternal() && slots.size() < kBoxCount)
            slots << definition.FieldDefId;
    // Padding makes the list exactly kBoxCount long, so m_slots.at(box) stays in range. With 5
    // internal definitions, boxes 5 to 12 hold -1.
    while (slots.size() < kBoxCount)
        slots << -1;
    return slots;
}

InternalInfoDialog::InternalInfoDialog(LoadedProduct &product, const FieldDefinitions &fields, const QIcon &icon,
                                       QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_product(product), m_slots(internalSlots(fields))
{
    setObjectName(u"frmInternal"_s);
    setWindowIcon(icon);
    const QString shortDesc = product.texts.entries.isEmpty() ? QString() : product.texts.entries.first().value;
    setWindowTitle(u"Información Interna (Ref. "_s + product.edited.ProductRef + u" - "_s + shortDesc + u")"_s);

    auto *groups = new QHBoxLayout;
    for (const Group &group : kGroups) {
        auto *frame = new QGroupBox(QString::fromUtf16(group.caption), this);
        frame->setObjectName(QString::fromUtf16(group.name));
        auto *grid = new QGridLayout(frame);
        for (int box = group.firstBox; box <= group.lastBox; ++box) {
            // Two grid rows per box, the caption above its editor: box 6 in the group starting at
            // 4 gets rows 4 and 5.
            const int row = (box - group.firstBox) * 2;
            auto *label = new QLabel(u"Desc. Campo:"_s, frame);
            label->setObjectName(u"lblFields_"_s + QString::number(box));
            QWidget *edit = nullptr;
            if (box == group.lastBox) {
                auto *multiLine = new QPlainTextEdit(frame);
                multiLine->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                // Without this, Tab would be typed into the text instead of moving on.
                multiLine->setTabChangesFocus(true);
                multiLine->setMinimumHeight(fontMetrics().height() * 5);
                edit = multiLine;
                grid->setRowStretch(row + 1, 1);
            } else {
                edit = new QLineEdit(frame);
            }
            edit->setObjectName(u"txtFields_"_s + QString::number(box));
            edit->setMinimumWidth(fontMetrics().averageCharWidth() * 28);
            label->setBuddy(edit);
            grid->addWidget(label, row, 0);
            grid->addWidget(edit, row + 1, 0);

            const int slot = m_slots.at(box);
            if (const FieldDefinition *definition = fields.find(slot)) {
                label->setText(definition->Caption + u':');
                label->setToolTip(definition->ToolTipText);
                edit->setToolTip(definition->ToolTipText);
            }
            // A definition is not enough to edit a box: the product needs an entry for it too,
            // since saving updates entries and adds none.
            const EditedText *value = slot < 0 ? nullptr : findSlot(product.fieldValues, slot);
            if (value) {
                if (auto *line = qobject_cast<QLineEdit *>(edit)) {
                    line->setText(value->value);
                    line->setReadOnly(product.readOnly);
                } else if (auto *multiLine = qobject_cast<QPlainTextEdit *>(edit)) {
                    multiLine->setPlainText(value->value);
                    multiLine->setReadOnly(product.readOnly);
                }
            } else {
                // No field behind the box: what is typed there could not be kept.
                edit->setEnabled(false);
            }
            m_boxes << edit;
        }
        groups->addWidget(frame, 1);
    }

    auto *save = new QPushButton(u"Guardar y salir"_s, this);
    save->setObjectName(u"cmdClose"_s);
    save->setDefault(true);
    auto *undo = new QPushButton(u"Salir sin guardar"_s, this);
    undo->setObjectName(u"cmdUndo"_s);
    // An auto-default button takes over Enter when focused; switched off, Enter stays with the
    // save button.
    undo->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(undo);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(groups, 1);
    layout->addLayout(buttons);

    connect(save, &QPushButton::clicked, this, &InternalInfoDialog::saveAndClose);
    // Esc, like "Salir sin guardar", leaves the product's values as they were.
    connect(undo, &QPushButton::clicked, this, &QDialog::reject);
}

QString InternalInfoDialog::boxText(int box) const
{
    QWidget *edit = m_boxes.at(box);
    if (auto *line = qobject_cast<QLineEdit *>(edit))
        return line->text();
    if (auto *multiLine = qobject_cast<QPlainTextEdit *>(edit))
        return multiLine->toPlainText();
    return {};
}

void InternalInfoDialog::saveAndClose()
{
    // A read-only product is left untouched, but the dialog still closes as accepted.
    if (!m_product.readOnly) {
        for (int box = 0; box < kBoxCount; ++box) {
            const int slot = m_slots.at(box);
            for (EditedText &value : m_product.fieldValues)
                if (slot >= 0 && value.fieldDefId == slot)
                    value.value = boxText(box);
        }
    }
    accept();
}
