#pragma once

#include <QDialog>
#include <QList>

class FieldDefinitions;
class QLabel;
class QWidget;
struct LoadedProduct;

// frmInternal: the internal fields of the product shown, in three groups (owner,
// customer, property). "Guardar y salir" writes the boxes into the product's field
// values; storing them is left to the next save point, which saves a change of
// internal fields alone without moving the product's last-update time.
class InternalInfoDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kBoxCount = 13;

    InternalInfoDialog(LoadedProduct &product, const FieldDefinitions &fields, const QIcon &icon = {},
                       QWidget *parent = nullptr);

    // "Guardar y salir".
    void saveAndClose();

    // The field value slot that box k edits: the k-th internal definition's FieldDefId,
    // or -1 when box k has no internal field.
    static QList<int> internalSlots(const FieldDefinitions &fields);

private:
    QString boxText(int box) const;

    LoadedProduct &m_product;
    QList<int> m_slots;
    QList<QWidget *> m_boxes;
};
