#pragma once

#include "catalog/CatalogQueries.h"
#include "catalog/ProductStore.h"
#include "editor/FieldSlots.h"
#include "editor/PriceRules.h"

#include <QList>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

class Catalog;
class FieldDefinitions;
class Vocabulary;
struct Settings;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class ZoneEntryWidget;
class PictureLoader;

// The content of fraDetail: the product selected in the list, its fixed fields and
// the eight field slots built from the field definitions. Every edit goes straight
// into the store's LoadedProduct; the save points compare it with what is stored.
// The list belongs to the main window: the form tells it what changed through
// signals and learns from it whether it has rows and how many are featured.
class DetailFormWidget : public QWidget
{
    Q_OBJECT
public:
    DetailFormWidget(Catalog &catalog, const FieldDefinitions &fields, ProductStore &store,
                     const Vocabulary &vocabulary, Settings &settings, const QLocale &locale = QLocale(),
                     QWidget *parent = nullptr);
    ~DetailFormWidget() override;

    // The list's state the rules depend on.
    void setListHasRows(bool hasRows) { m_listHasRows = hasRows; }
    bool listHasRows() const { return m_listHasRows; }
    void setFeaturedCount(int count) { m_featuredCount = count; }
    int featuredCount() const { return m_featuredCount; }

    // Shows the product (the caller ran the save point before). A product deleted
    // by another program is reported, the form is cleared and productGone follows.
    ProductLoadOutcome LoadProduct(qint64 productId);
    // Empties the form and forgets the product shown.
    void ClearProductDetail();
    // "Nuevo": the caller ran the save point before. Emits productCreated.
    ProductLoadOutcome CreateProduct();
    // Fills the form again from the product shown (after the picture album, the
    // internal information window or a change of the editing language).
    void refreshFromStore();
    // The count and the first photo beside it.
    void refreshPictureCount();
    static constexpr QSize kFirstPictureBox{64, 48};
    // Decodes asked for and not come back yet (the first photo's thumbnail).
    bool pictureLoading() const { return m_firstPictureTicket != 0; }
    // "Cambiar" and "Gestionar Fotografías": the save point, then showAlbum (which
    // opens the album modally), then the editing language as it was and the form
    // shown again. Nothing opens when the save point failed.
    void runWithPictureAlbum(const std::function<void()> &showAlbum);

    // The save points. The reference and the price are checked first; an invalid
    // one keeps the focus in its field and nothing is saved (InvalidReference, or
    // Failed for a price that is no number). Failures are shown; the caller stops
    // whatever the save point came before unless the outcome is Saved or Unchanged.
    ProductSaveResult SaveProductIfChanged();
    ProductSaveResult SaveProduct();

    // True when the reference breaks its rules (the leave is cancelled and the
    // focus goes back into the field). Silent: no message.
    bool ValidateProductRef(bool silent);
    // Leaving the price field: false when the text is no number (message shown).
    bool ValidatePrice();
    // The status list was left with newStatus chosen.
    void ApplyProductStatus(int newStatus);
    // Enter in slot `slot`.
    void NextField(int slot);

    qint64 productId() const;
    // Set by CreateProduct until another product is shown or the form is cleared.
    bool newProductPending() const { return m_newProductPending; }
    bool ProductReadOnly() const { return m_store.ProductReadOnly(); }
    const FieldSlots &fieldSlots() const { return m_slots; }
    ZoneEntryWidget *zoneEntry() const { return m_zone; }

Q_SIGNALS:
    // The list row of the product shown follows the form: reference, short
    // description, price cell ("#,##0") and status.
    void productRowChanged(qint64 productId, const QString &ref, const QString &shortDesc, const QString &priceCell,
                           int status);
    void productCreated(qint64 productId);
    void productGone(qint64 productId);
    // The front page replacement changed two products: rebuild the list, keeping this one.
    void reloadListRequested(qint64 productId);
    void picturesRequested();
    void internalDataRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct SlotWidgets
    {
        QLabel *label = nullptr;
        QFrame *shape = nullptr;
        QLineEdit *text = nullptr;
        QComboBox *list = nullptr;
        QCheckBox *check = nullptr;
    };

    void buildControls();
    QWidget *buildSlots();
    QWidget *shownInput(int slot) const;
    void showProduct();
    // The reference and the price are checked before anything is saved.
    std::optional<ProductSaveResult> refuseInvalidFields();
    void showSaveFailure(const ProductSaveResult &result);
    ProductSaveResult saveAskingOnConflict(const std::function<ProductSaveResult()> &save);
    QString conflictQuestion(const QList<ProductConflict> &conflicts) const;
    void collectEdits();
    void echoRow();
    void referenceEdited();
    void shortDescriptionEdited();
    void priceEdited(const QString &text);
    void priceFocused();
    void restoreStatus(int status);
    void focusBackLater(QWidget *field);
    QString lastUpdateText(const ProductRow &row) const;
    QString title() const;
    void refreshFirstPicture();

    Catalog &m_catalog;
    const FieldDefinitions &m_fields;
    ProductStore &m_store;
    const Vocabulary &m_vocabulary;
    Settings &m_settings;
    CatalogQueries m_queries;
    PriceRules m_price;
    FieldSlots m_slots;

    bool m_suppressChange = false;
    bool m_listHasRows = false;
    bool m_newProductPending = false;
    bool m_validating = false;
    bool m_filling = false; // the form shows the product: nothing to take back into it
    int m_featuredCount = 0;
    int m_previousStatus = 0;
    QString m_priceCell;

    QLabel *m_title = nullptr;
    QLineEdit *m_productId = nullptr;
    QLabel *m_refLabel = nullptr;
    QLineEdit *m_ref = nullptr;
    QComboBox *m_status = nullptr;
    QLineEdit *m_shortDesc = nullptr;
    QList<SlotWidgets> m_slotWidgets;
    ZoneEntryWidget *m_zone = nullptr;
    QPlainTextEdit *m_longDesc = nullptr;
    QLabel *m_priceLabel = nullptr;
    QLineEdit *m_priceAmount = nullptr;
    QLineEdit *m_priceCurrency = nullptr;
    QLineEdit *m_pesetas = nullptr;
    QLineEdit *m_picture = nullptr;
    QPushButton *m_pictures = nullptr;
    QLabel *m_firstPicture = nullptr;
    PictureLoader *m_pictureLoader = nullptr;
    quint64 m_firstPictureTicket = 0;
    QString m_firstPictureKey;
    QLineEdit *m_lastUpdate = nullptr;
    QPushButton *m_internalData = nullptr;
    QFrame *m_readOnly = nullptr;
};
