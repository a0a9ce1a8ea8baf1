#pragma once

#include "editor/PictureThumbnails.h"

#include <QDialog>
#include <QHash>
#include <QLocale>
#include <QPixmap>
#include <QPoint>
#include <QStringList>

#include <array>
#include <functional>

class Catalog;
class LanguageSelectorWidget;
class LanguageTable;
class PictureAlbum;
class TranslationAssistPanel;
class Vocabulary;
struct AlbumResult;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolBar;

// What the album window needs from the program around it.
struct PictureAlbumSetup
{
    qint64 productId = 0;
    QString shortDescription;     // the caption: "Fotografías - " + this
    bool readOnly = false;        // another program holds the product
    QString dataFolder;           // DBpath, for the messages naming a picture's file
    QString defaultPictureFolder; // UIDefPictPath: where the file chooser starts
    QString userLangs;            // the flag buttons
    QString applicationName;      // title of the album's messages
    const LanguageTable *languages = nullptr;
    // RecordDeletedItem ("I", PictureId), before the picture goes.
    std::function<bool(const QString &kind, const QString &id)> recordDeletedItem;
    QLocale locale;
};

// frmPictures: the product's album of up to eight photographs, numbered thumbnails
// on the left, the one chosen large on the right with its title and comments per
// language. The records are PictureAlbum's; this window shows them and turns the
// user's clicks, drags and drops into its operations. Pictures are decoded at the
// size they are shown, off the window's thread, so the window never waits for them.
class PictureAlbumWindow : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kSlotCount = 8;
    static constexpr QSize kThumbnailBox = kAlbumThumbnailBox;
    static constexpr QSize kLargeBox = kAlbumLargeBox;
    static constexpr int kLargeMargin = kAlbumLargeMargin;

    enum class SlotState { Empty, Loading, Shown, Damaged };

    PictureAlbumWindow(PictureAlbum &album, const Catalog &catalog, const Vocabulary &vocabulary,
                       PictureAlbumSetup setup, QWidget *parent = nullptr);
    ~PictureAlbumWindow() override;

    // LoadAlbum: the slots from the product's pictures, the first one current. The
    // first showing runs it unless it ran before.
    void LoadAlbum();
    // A click on slot's thumbnail: its picture becomes current (empty slots do nothing).
    void clickThumbnail(int slot);
    // tlbPicture: "Add", "Del", "Change", "MoveUp", "MoveDn".
    void runCommand(const QString &key);
    // A thumbnail dragged from one slot onto another.
    void dropThumbnail(int from, int to);
    // Files dropped onto the large picture: the pictures among them are added in order.
    void dropFiles(const QStringList &paths);
    // Whether a drag of these files is offered the drop.
    bool offersFileDrop(const QStringList &paths) const;

    SlotState slotState(int slot) const { return m_slots.at(std::size_t(slot)).state; }
    QString slotTag(int slot) const { return m_slots.at(std::size_t(slot)).tag; }
    bool largeShowsPicture() const { return m_largeState == SlotState::Shown; }
    // Decodes asked for and not come back yet, messages waiting to be shown.
    bool busy() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public Q_SLOTS:
    void done(int result) override;

private:
    struct Slot
    {
        QFrame *frame = nullptr;
        QLabel *image = nullptr;
        QLabel *number = nullptr;
        QString tag; // PicturePath shown
        QString key; // that file as it was when decoded: path, size and time
        SlotState state = SlotState::Empty;
        QPixmap pixmap;
    };

    void buildControls();
    QWidget *buildSlots();
    void setSlot(int slot, SlotState state, const QPixmap &pixmap = {});
    void refreshSlots();
    void showLarge();
    void clearLarge(const QString &sizeText);
    void showTexts();
    void RefreshAlbumButtons();
    void afterChange();
    bool report(const AlbumResult &result);
    void decoded(quint64 ticket, const DisplayPicture &picture);
    void warnDamaged(const QString &path);
    void showWarnings();
    void textEdited(int fieldIndex, const QString &text);
    void languageChosen(const QString &langCode);
    QString choosePicture();
    void afterDrag(std::function<void()> drop);
    bool readOnly() const { return m_setup.readOnly; }
    int slotOf(const QObject *watched) const;
    QString fileKey(const QString &picturePath, const QString &filePath) const;

    PictureAlbum &m_album;
    const Catalog &m_catalog;
    const Vocabulary &m_vocabulary;
    PictureAlbumSetup m_setup;
    PictureLoader *m_loader = nullptr;
    bool m_loaded = false;
    bool m_filling = false;

    std::array<Slot, kSlotCount> m_slots;
    QHash<quint64, QString> m_thumbnailTickets; // ticket -> key
    quint64 m_largeTicket = 0;
    QString m_largeKey;
    SlotState m_largeState = SlotState::Empty;
    QStringList m_warnings;
    bool m_warning = false;
    bool m_warningsQueued = false;
    int m_queuedDrops = 0;
    int m_pressedSlot = -1;
    QPoint m_pressPos;

    QToolBar *m_toolbar = nullptr;
    QFrame *m_readOnlyBanner = nullptr;
    QFrame *m_largeFrame = nullptr;
    QLabel *m_large = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_comment = nullptr;
    QLineEdit *m_size = nullptr;
    QLineEdit *m_lastUpdate = nullptr;
    LanguageSelectorWidget *m_languagesWidget = nullptr;
    TranslationAssistPanel *m_assist = nullptr;
};
