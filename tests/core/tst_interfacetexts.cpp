/*
 * Qt Test cases for ApplyInterfaceTexts, which takes a window and a SectorVocabulary and rewrites
 * the window's texts in place, swapping placeholders such as %PRODSING% for the vocabulary's
 * words. The tests build small windows in memory, apply a vocabulary, then look controls up by
 * object name and compare their texts with literal Spanish strings. Since the call changes the
 * widgets, each test function builds its own window. The cases cover the default vocabulary, a
 * feminine one, repeated application, a logo check box that can be hidden, and a null window.
 */
#include "core/InterfaceTextsUi.h"
#include "support/TestMain.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Vocabulary that differs from the default in number, gender and zone texts. Gender "F" is what
// turns the article placeholder into "la" or "las" and %PPROSING% into "Esta". ZoneLabel is lower
// case and ZoneHelp holds placeholders of its own, so the tests can see that both are processed
// before they are shown.
SectorVocabulary feminine()
{
    SectorVocabulary words;
    words.ItemSingular = u"Vivienda"_s;
    words.ItemPlural = u"Viviendas"_s;
    words.ItemGender = u"F"_s;
    words.ZoneLabel = u"barrio"_s;
    words.ZoneHelp = u"Barrio de %PDETSING% %PRODSING%"_s;
    return words;
}

// A small main window holding placeholder texts in every kind of control the
// program's windows use. The drop-down menu of the toolbar button belongs to no
// control, as in the real toolbar, so the fixture owns it.
struct Fixture
{
    // Declared before the window so that it is destroyed after it: the tool button keeps a pointer
    // to this menu without owning it.
    std::unique_ptr<QMenu> dropDown = std::make_unique<QMenu>();
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();

    Fixture()
    {
        window->setWindowTitle(u"Lista de %PRODPLUR%"_s);

        QMenu *fileMenu = window->menuBar()->addMenu(u"&Archivo"_s);
        fileMenu->setObjectName(u"mnuFile"_s);
        // The mnemonic comes before a lower-case letter, so the text does not start with a letter
        // and is expected to keep its "n".
        QAction *newProduct = fileMenu->addAction(u"&nuevo %PRODSING%"_s);
        newProduct->setObjectName(u"mnuNew"_s);
        QMenu *searchMenu = window->menuBar()->addMenu(u"&Buscar %PRODPLUR%"_s);
        searchMenu->setObjectName(u"mnuSearch"_s);
        // This submenu gets no object name, so a test has to reach it through the entries of
        // mnuSearch.
        QMenu *subMenu = searchMenu->addMenu(u"Por zona de %PDETSING% %PRODSING%"_s);
        subMenu->addAction(u"%PDETPLUR% %PRODPLUR% del centro"_s)->setObjectName(u"mnuCentre"_s);

        QToolBar *toolbar = window->addToolBar(u"tlbMain"_s);
        toolbar->setObjectName(u"tlbMain"_s);
        QAction *add = toolbar->addAction(u"Nuevo"_s);
        add->setObjectName(u"tlbAdd"_s);
        add->setToolTip(u"Añade un nuevo registro de %PRODSING%"_s);
        // Parented to the window, which owns it and lets find() reach it. As the button's default
        // action it also supplies the button's text and tooltip.
        QAction *remove = new QAction(u"Borrar"_s, window.get());
        remove->setObjectName(u"tlbDelete"_s);
        remove->setToolTip(u"Borra %PDETSING% %PRODSING% actual"_s);
        // Starts in lower case without a mnemonic, so the expected result is capitalised:
        // "Duplicar el Inmueble".
        dropDown->addAction(u"duplicar %PDETSING% %PRODSING%"_s)->setObjectName(u"mnuDuplicate"_s);
        dropDown->addAction(u"Archivar %PDETPLUR% %PRODPLUR% vendidos"_s)->setObjectName(u"mnuArchiveSold"_s);
        auto *dropButton = new QToolButton;
        dropButton->setObjectName(u"tlbDropDown"_s);
        dropButton->setDefaultAction(remove);
        dropButton->setMenu(dropDown.get());
        dropButton->setPopupMode(QToolButton::MenuButtonPopup);
        // Adding the button to the toolbar places it under the window, which then deletes it and
        // can find it by name.
        toolbar->addWidget(dropButton);

        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        auto *count = new QLabel(u"%PRODPLUR% en la lista"_s);
        count->setObjectName(u"lblCount"_s);
        count->setToolTip(u"Número de %PRODPLUR% de %PDETSING% catálogo"_s);
        // Left without text or tooltip to check that empty texts stay empty.
        auto *picture = new QLabel;
        picture->setObjectName(u"lblPicture"_s);
        // The text has no placeholder; the tests expect it to be replaced as a whole by the
        // vocabulary's zone label.
        auto *zoneLabel = new QLabel(u"Zona"_s);
        zoneLabel->setObjectName(u"lblZone"_s);
        auto *zone = new QLineEdit;
        zone->setObjectName(u"txtZone"_s);
        zone->setPlaceholderText(u"zona de %PDETSING% %PRODSING%"_s);
        auto *group = new QGroupBox(u"Fotos de %PDETPLUR% %PRODPLUR%"_s);
        group->setObjectName(u"fraPictures"_s);
        auto *deleteButton = new QPushButton(u"&Borrar %PRODSING%"_s, group);
        deleteButton->setObjectName(u"cmdDelete"_s);
        deleteButton->setToolTip(u"%PPROSING% %PRODSING% se borra"_s);
        auto *tabs = new QTabWidget;
        tabs->setObjectName(u"tabMain"_s);
        tabs->addTab(new QWidget, u"&Catálogo de %PRODPLUR%"_s);
        tabs->setTabToolTip(0, u"%PRODPLUR% de la agencia"_s);
        tabs->addTab(new QWidget, u"Actualizar Web"_s);
        // The widgets have different types, so the list type is spelled out. The layout parents
        // them to the central widget, which passes to the window. The delete button is absent
        // because it is already a child of the group box.
        for (QWidget *widget : std::initializer_list<QWidget *>{count, picture, zoneLabel, zone, group, tabs})
            layout->addWidget(widget);
        window->setCentralWidget(central);
    }

    // Searches the window's descendants first, then those of the drop-down menu, which is outside
    // the window's object tree. Returns null if neither holds an object of that type and name, and
    // the tests use the result unchecked, so names must match the constructor's exactly.
    template <typename T> T *find(const QString &name) const
    {
        auto *found = window->findChild<T *>(name);
        if (!found)
            found = dropDown->findChild<T *>(name);
        return found;
    }
    QToolButton *dropButton() const { return find<QToolButton>(u"tlbDropDown"_s); }
};

// Bare window with one check box as its child, so the returned pointer owns both.
std::unique_ptr<QWidget> corporateWindow(const QString &caption)
{
    auto window = std::make_unique<QWidget>();
    auto *apiLogo = new QCheckBox(caption, window.get());
    apiLogo->setObjectName(u"chkShowAPIlogo"_s);
    return window;
}

} // namespace

// Qt Test runs the private slots as tests, except that apiLogoCheckBox_data is paired by name with
// apiLogoCheckBox and supplies its rows.
class TestInterfaceTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultVocabularyOnMainWindow()
    {
        Fixture fixture;
        // Only the window is passed in. The drop-down menu is linked to it just by the tool
        // button, so the changed entries checked below show that the menu was followed through
        // that button.
        ApplyInterfaceTexts(fixture.window.get(), SectorVocabulary{});
        QCOMPARE(fixture.window->windowTitle(), u"Lista de Inmuebles"_s);

        // Menus keep their mnemonics; a menu title is upper-cased only when it starts with a letter.
        QCOMPARE(fixture.find<QMenu>(u"mnuFile"_s)->title(), u"&Archivo"_s);
        QCOMPARE(fixture.find<QMenu>(u"mnuSearch"_s)->title(), u"&Buscar Inmuebles"_s);
        QCOMPARE(fixture.find<QAction>(u"mnuNew"_s)->text(), u"&nuevo Inmueble"_s);
        QCOMPARE(fixture.find<QAction>(u"mnuCentre"_s)->text(), u"Los Inmuebles del centro"_s);
        // A submenu's entry carries the submenu's title as its text. The size check comes first
        // because first() needs a non-empty list.
        const QList<QAction *> searchEntries = fixture.find<QMenu>(u"mnuSearch"_s)->actions();
        QCOMPARE(searchEntries.size(), 1);
        // The article is put in on its own and the "de" before it is left alone, hence "de el" in
        // the expected texts.
        QCOMPARE(searchEntries.first()->text(), u"Por zona de el Inmueble"_s);

        // Toolbar: tooltips of its buttons and the entries of the drop-down menu.
        QAction *add = fixture.find<QAction>(u"tlbAdd"_s);
        QCOMPARE(add->toolTip(), u"Añade un nuevo registro de Inmueble"_s);
        QCOMPARE(add->text(), u"Nuevo"_s);
        // The toolbar made this button for the action, so its tooltip must follow the action's.
        QCOMPARE(fixture.window->findChild<QToolBar *>(u"tlbMain"_s)->widgetForAction(add)->toolTip(),
                 u"Añade un nuevo registro de Inmueble"_s);
        QCOMPARE(fixture.dropButton()->toolTip(), u"Borra el Inmueble actual"_s);
        QCOMPARE(fixture.dropButton()->text(), u"Borrar"_s);
        QCOMPARE(fixture.find<QAction>(u"mnuDuplicate"_s)->text(), u"Duplicar el Inmueble"_s);
        QCOMPARE(fixture.find<QAction>(u"mnuArchiveSold"_s)->text(), u"Archivar los Inmuebles vendidos"_s);

        // Labels, caption and tooltip; a label without text stays empty.
        QCOMPARE(fixture.find<QLabel>(u"lblCount"_s)->text(), u"Inmuebles en la lista"_s);
        QCOMPARE(fixture.find<QLabel>(u"lblCount"_s)->toolTip(), u"Número de Inmuebles de el catálogo"_s);
        QVERIFY(fixture.find<QLabel>(u"lblPicture"_s)->text().isEmpty());
        QVERIFY(fixture.find<QLabel>(u"lblPicture"_s)->toolTip().isEmpty());

        // "Zona" gives way to the vocabulary's label with a colon added, and the field, which had
        // no tooltip, receives the zone help.
        QCOMPARE(fixture.find<QLabel>(u"lblZone"_s)->text(), u"Zona-Población:"_s);
        auto *zone = fixture.find<QLineEdit>(u"txtZone"_s);
        QCOMPARE(zone->toolTip(), u"Población, municipio o barrio donde está situado el Inmueble"_s);
        QCOMPARE(zone->placeholderText(), u"Zona de el Inmueble"_s);

        QCOMPARE(fixture.find<QGroupBox>(u"fraPictures"_s)->title(), u"Fotos de los Inmuebles"_s);
        QCOMPARE(fixture.find<QPushButton>(u"cmdDelete"_s)->text(), u"&Borrar Inmueble"_s);
        QCOMPARE(fixture.find<QPushButton>(u"cmdDelete"_s)->toolTip(), u"Este Inmueble se borra"_s);
        auto *tabs = fixture.find<QTabWidget>(u"tabMain"_s);
        QCOMPARE(tabs->tabText(0), u"&Catálogo de Inmuebles"_s);
        QCOMPARE(tabs->tabToolTip(0), u"Inmuebles de la agencia"_s);
        QCOMPARE(tabs->tabText(1), u"Actualizar Web"_s);
        QVERIFY(tabs->tabToolTip(1).isEmpty());
    }

    void actionTooltipsFollowTheirText()
    {
        // An action without a tooltip of its own shows its (replaced) text without the mnemonic.
        Fixture fixture;
        ApplyInterfaceTexts(fixture.window.get(), SectorVocabulary{});
        QAction *newProduct = fixture.find<QAction>(u"mnuNew"_s);
        QCOMPARE(newProduct->toolTip(), u"nuevo Inmueble"_s);
        QCOMPARE(newProduct->iconText(), u"nuevo Inmueble"_s);
        // Qt derives the tooltip from the text only while none has been set. Had the replacement
        // stored the derived tooltip, it would still read "nuevo Inmueble" after this call.
        newProduct->setText(u"&Otro"_s);
        QCOMPARE(newProduct->toolTip(), u"Otro"_s);
        QAction *add = fixture.find<QAction>(u"tlbAdd"_s);
        // The opposite case: this action's tooltip was set explicitly, so a new text must not
        // alter it.
        add->setText(u"Añadir"_s);
        QCOMPARE(add->toolTip(), u"Añade un nuevo registro de Inmueble"_s);
    }

    void feminineVocabulary()
    {
        Fixture fixture;
        ApplyInterfaceTexts(fixture.window.get(), feminine());
        QCOMPARE(fixture.window->windowTitle(), u"Lista de Viviendas"_s);
        QCOMPARE(fixture.find<QMenu>(u"mnuSearch"_s)->title(), u"&Buscar Viviendas"_s);
        // "barrio" is capitalised and gets its colon, giving "Barrio:".
        QCOMPARE(fixture.find<QLabel>(u"lblZone"_s)->text(), u"Barrio:"_s);
        QCOMPARE(fixture.find<QLineEdit>(u"txtZone"_s)->toolTip(), u"Barrio de la Vivienda"_s);
        QCOMPARE(fixture.dropButton()->toolTip(), u"Borra la Vivienda actual"_s);
        // Only placeholders follow the gender; "vendidos" is fixed text and stays as written.
        QCOMPARE(fixture.find<QAction>(u"mnuArchiveSold"_s)->text(), u"Archivar las Viviendas vendidos"_s);
        QCOMPARE(fixture.find<QPushButton>(u"cmdDelete"_s)->toolTip(), u"Esta Vivienda se borra"_s);
    }

    void applyingTwiceChangesNothingMore()
    {
        Fixture once;
        Fixture twice;
        ApplyInterfaceTexts(once.window.get(), feminine());
        ApplyInterfaceTexts(twice.window.get(), feminine());
        ApplyInterfaceTexts(twice.window.get(), feminine());
        // lblZone is the sensitive one: its text is built with an added colon, which a second pass
        // must not add again.
        for (const char *name : {"lblCount", "lblZone"})
            QCOMPARE(twice.find<QLabel>(QLatin1StringView(name))->text(),
                     once.find<QLabel>(QLatin1StringView(name))->text());
        QCOMPARE(twice.find<QAction>(u"mnuDuplicate"_s)->text(), once.find<QAction>(u"mnuDuplicate"_s)->text());
        QCOMPARE(twice.dropButton()->toolTip(), once.dropButton()->toolTip());
        QCOMPARE(twice.window->windowTitle(), once.window->windowTitle());
    }

    // Each row gives the vocabulary's caption, whether the box ends up hidden, and the text it
    // then shows. Column names and types must match the QFETCH lines. In the second row the
    // caption's placeholder is replaced and its first letter raised; "[N/A]" hides the box and
    // leaves its old text "Logo".
    void apiLogoCheckBox_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("shown");
        QTest::newRow("default caption") << u"Mostrar logo API"_s << false << u"Mostrar logo API"_s;
        QTest::newRow("sector's own caption")
            << u"mostrar sello de %PDETSING% portal"_s << false << u"Mostrar sello de el portal"_s;
        QTest::newRow("not offered") << u"[N/A]"_s << true << u"Logo"_s;
    }

    void apiLogoCheckBox()
    {
        QFETCH(QString, caption);
        QFETCH(bool, hidden);
        QFETCH(QString, shown);
        SectorVocabulary words;
        words.ApiLogoCaption = caption;
        const std::unique_ptr<QWidget> window = corporateWindow(u"Logo"_s);
        // Qt counts a widget that has not yet been shown as hidden, so the window is shown first.
        // After that, isHidden() is true only if the call below hid the box.
        window->show();
        ApplyInterfaceTexts(window.get(), words);
        auto *apiLogo = window->findChild<QCheckBox *>(u"chkShowAPIlogo"_s);
        QCOMPARE(apiLogo->isHidden(), hidden);
        QCOMPARE(apiLogo->text(), shown);
    }

    void windowWithoutSectorFields()
    {
        // Windows without the zone or logo controls only get their texts replaced.
        const std::unique_ptr<QWidget> window = corporateWindow(u"Ver %PRODPLUR%"_s);
        // Under another name the box is no longer taken for the logo control, so it keeps its own
        // caption with just the placeholder replaced.
        window->findChild<QCheckBox *>()->setObjectName(u"chkOther"_s);
        window->setWindowTitle(u"%PRODSING%"_s);
        ApplyInterfaceTexts(window.get(), SectorVocabulary{});
        QCOMPARE(window->findChild<QCheckBox *>()->text(), u"Ver Inmuebles"_s);
        QCOMPARE(window->windowTitle(), u"Inmueble"_s);
        // A null window must be accepted; the test passes if the call simply returns.
        ApplyInterfaceTexts(nullptr, SectorVocabulary{});
    }
};

// The Q_OBJECT class is defined in a .cpp, so the moc output has to be included after it, at the
// end of the file.
QV_TEST_MAIN(TestInterfaceTexts)
#include "tst_interfacetexts.moc"
