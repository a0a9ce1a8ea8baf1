#pragma once

#include <QFrame>

#include "editor/ZoneSuggestions.h"

#include <QPointer>
#include <QWidget>

class CatalogQueries;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

// txtZone with its suggestion box fraZone/lstZone: while the field has the focus,
// the zones in use that begin with the text, most used first.
class ZoneEntryWidget : public QWidget
{
    Q_OBJECT
public:
    ZoneEntryWidget(const CatalogQueries &queries, QWidget *parent = nullptr);
    ~ZoneEntryWidget() override;

    QLineEdit *field() const { return m_field; }
    QString text() const;
    // A text set by the program: no suggestions.
    void setText(const QString &text);

    void RefreshZoneSuggestions(const QString &text);
    void CloseZoneSuggestions(bool refocus);

    const ZoneSuggestions &suggestions() const { return m_suggestions; }
    QFrame *suggestionBox() const { return m_box; }
    QListWidget *suggestionList() const { return m_list; }

Q_SIGNALS:
    // Enter, or a double click on an entry: the focus goes on to the long description.
    void longDescriptionRequested();
    void textEdited(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool keyPressed(class QKeyEvent *event);
    void showEntries();
    void placeBox();
    void copyIntoField(const QString &text);
    void entryClicked(QListWidgetItem *item);
    void entryDoubleClicked(QListWidgetItem *item);

    ZoneSuggestions m_suggestions;
    QLineEdit *m_field = nullptr;
    QPointer<QFrame> m_box;
    QListWidget *m_list = nullptr;
};
