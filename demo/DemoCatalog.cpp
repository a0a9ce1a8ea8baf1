/*
 * Fills a folder with an invented estate agency: a catalog with products in Spanish and English,
 * drawn photos and the agency's own pictures. CreateDemoDataFolder makes the starter catalog,
 * plans all products in memory, writes the image files and finally stores the rows in one
 * transaction. Facts are drawn first for each product, and price, texts, photo scenes and field
 * values are derived from them so that they agree. A failure while writing images or rows takes
 * back the files, the catalog and a newly made folder.
 */
#include "demo/DemoCatalog.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogDate.h"
#include "catalog/CatalogQueries.h"
#include "catalog/CatalogTransaction.h"
#include "catalog/StarterCatalog.h"
#include "demo/DemoPhotos.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <array>
#include <cmath>

using namespace Qt::StringLiterals;
using demo::PhotoFormat;
using demo::PhotoRequest;
using demo::PhotoScene;
using demo::Random;

namespace {

// One text in both demo languages; insertRows stores es under the language code ES and en under
// EN.
struct Bilingual
{
    QString es;
    QString en;
};

struct Zone
{
    QString name;
    QString code; // first part of the references
    // Adds 15% to the price of flats, rentals, new builds, houses and land, and makes sea views
    // possible.
    bool coastal = true;
};

// L'Eliana keeps its apostrophe: zone texts must survive every query and page.
const QList<Zone> kZones{
    {u"Valencia"_s, u"VLC"_s, true}, {u"Alicante"_s, u"ALC"_s, true},  {u"Dénia"_s, u"DEN"_s, true},
    {u"Xàbia"_s, u"XAB"_s, true},    {u"L'Eliana"_s, u"ELI"_s, false}, {u"Altea"_s, u"ALT"_s, true},
};

// Facts, price, wording, photo scenes and the reference letter branch on this value, so a new kind
// needs a case in those switches. Without one, nounsFor returns an empty list, from which describe
// cannot pick.
enum class Kind { NewBuild, Flat, House, Land, Rental, Estate, Premises, Garage };

// The order of the demo's products; zones follow in turn.
constexpr std::array<Kind, DemoProductCount> kKindPlan{
    Kind::Flat,   Kind::House,  Kind::Flat,     Kind::NewBuild, Kind::Rental,   Kind::Flat,     Kind::House,
    Kind::Land,   Kind::Flat,   Kind::Rental,   Kind::House,    Kind::Flat,     Kind::Premises, Kind::Flat,
    Kind::House,  Kind::Rental, Kind::Garage,   Kind::Flat,     Kind::NewBuild, Kind::House,    Kind::Flat,
    Kind::Estate, Kind::Rental, Kind::Flat,     Kind::House,    Kind::Land,     Kind::Flat,     Kind::NewBuild,
    Kind::Rental, Kind::House,  Kind::Flat,     Kind::Premises, Kind::Garage,   Kind::House,    Kind::Flat,
    Kind::Estate, Kind::Rental, Kind::NewBuild, Kind::Land,     Kind::House,
};
// Indexes into kKindPlan.
const QSet<int> kFeatured{1, 3, 14, 20, 27};
// Should share no index with kFeatured: planProducts tests featured first, so a product in both
// sets would be stored as featured.
const QSet<int> kArchived{9, 16, 23, 25, 31, 36};
// These win over kFullAlbum, because photoCountFor looks here first.
const QSet<int> kWithoutPhotos{16, 25};
// All of these are houses, whose scene list has eight entries, so a full album does not have to
// start the list again.
const QSet<int> kFullAlbum{1, 14, 29};
// These are flats, which get at least four photos, so the first photo that is to be huge does
// exist.
const QSet<int> kHugeFirstPhoto{0, 13, 26}; // 4000×3000, as from a modern camera

// Numbers rise from here in plan order; index 13 becomes product 10014.
constexpr int kFirstProductId = 10001;
// Must not exceed 100, because planProducts gives each product a block of 100 picture numbers.
constexpr int kMaxPictures = 8;

// The gender selects the form of the adjective. The tail is kept apart because the adjective goes
// between the two: Vivienda, luminosa, de obra nueva.
struct Noun
{
    QString es;
    bool feminine = false;
    QString esTail; // after the adjective: "de alquiler"
    QString en;
};

// Spanish needs both forms to agree with the noun; English has one form and puts it in front.
struct Adjective
{
    QString masculine;
    QString feminine;
    QString en;
};

// Touches the first character only, so the rest of the phrase keeps its own case.
QString capitalised(const QString &text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

// Each kind has at least one noun, and describe relies on that when it draws an index from 0 to
// size - 1.
QList<Noun> nounsFor(Kind kind)
{
    switch (kind) {
    case Kind::Flat:
        return {{u"Piso"_s, false, {}, u"flat"_s},
                {u"Apartamento"_s, false, {}, u"apartment"_s},
                {u"Ático"_s, false, {}, u"penthouse"_s}};
    case Kind::Rental:
        return {{u"Piso"_s, false, u"de alquiler"_s, u"flat to rent"_s},
                {u"Apartamento"_s, false, u"de alquiler"_s, u"apartment to rent"_s}};
    case Kind::NewBuild:
        return {{u"Vivienda"_s, true, u"de obra nueva"_s, u"new-build home"_s},
                {u"Adosado"_s, false, u"de obra nueva"_s, u"new-build townhouse"_s}};
    case Kind::House:
        return {{u"Chalet"_s, false, {}, u"detached house"_s},
                {u"Villa"_s, true, {}, u"villa"_s},
                {u"Casa adosada"_s, true, {}, u"terraced house"_s}};
    case Kind::Estate:
        return {{u"Finca rústica"_s, true, {}, u"country estate"_s}, {u"Masía"_s, true, {}, u"farmhouse"_s}};
    case Kind::Land:
        // The tail is an adjective here, so each noun carries it in its own gender: Parcela
        // urbana, Terreno urbano.
        return {{u"Parcela"_s, true, u"urbana"_s, u"building plot"_s},
                {u"Terreno"_s, false, u"urbano"_s, u"plot of land"_s}};
    case Kind::Premises:
        return {{u"Local comercial"_s, false, {}, u"commercial premises"_s}};
    case Kind::Garage:
        return {{u"Plaza de garaje"_s, true, {}, u"parking space"_s}};
    }
    return {};
}

// The lists fit the kind: neither a plot nor a new build can be called renovated. Like the noun
// lists, they must not be empty.
QList<Adjective> adjectivesFor(Kind kind)
{
    switch (kind) {
    case Kind::Land:
        return {{u"llano"_s, u"llana"_s, u"level"_s}, {u"amplio"_s, u"amplia"_s, u"large"_s}};
    case Kind::Garage:
        return {{u"amplio"_s, u"amplia"_s, u"wide"_s}, {u"céntrico"_s, u"céntrica"_s, u"central"_s}};
    case Kind::NewBuild:
        return {{u"luminoso"_s, u"luminosa"_s, u"bright"_s},
                {u"amplio"_s, u"amplia"_s, u"spacious"_s},
                {u"exclusivo"_s, u"exclusiva"_s, u"exclusive"_s}};
    default:
        return {{u"luminoso"_s, u"luminosa"_s, u"bright"_s},
                {u"amplio"_s, u"amplia"_s, u"spacious"_s},
                {u"reformado"_s, u"reformada"_s, u"renovated"_s},
                {u"exclusivo"_s, u"exclusiva"_s, u"exclusive"_s},
                {u"acogedor"_s, u"acogedora"_s, u"cosy"_s}};
    }
}

// The option has to equal the Spanish text of one of the field's choices exactly; when none
// matches, fieldValue stores a random choice instead.
struct KindNames
{
    QString option; // the Spanish option of the "Tipo" field
    QString letter; // in the references
};

// The letters all differ, so a reference reveals the kind: P for a flat, C for a house.
KindNames namesOf(Kind kind)
{
    switch (kind) {
    case Kind::NewBuild:
        return {u"Obra Nueva"_s, u"N"_s};
    case Kind::Flat:
        return {u"Pisos"_s, u"P"_s};
    case Kind::House:
        return {u"Casas"_s, u"C"_s};
    case Kind::Land:
        return {u"Terrenos"_s, u"T"_s};
    case Kind::Rental:
        return {u"Alquiler"_s, u"A"_s};
    case Kind::Estate:
        return {u"Fincas Rústicas"_s, u"F"_s};
    case Kind::Premises:
        return {u"Locales"_s, u"L"_s};
    case Kind::Garage:
        return {u"Garajes"_s, u"G"_s};
    }
    return {};
}

// Works by exclusion, so a kind added later counts as a home until it is listed here. Homes get a
// comment on their first photo and, unless they are new builds, a construction year in the long
// text.
bool isHome(Kind kind)
{
    return kind != Kind::Land && kind != Kind::Premises && kind != Kind::Garage;
}

// What a product is; its field values, texts and photos all follow from it.
struct Facts
{
    Kind kind = Kind::Flat;
    int area = 0; // m²
    int singles = 0;
    int doubles = 0;
    int baths = 0;
    int toilets = 0;
    bool garage = false;
    int year = 0; // 0: not told
    bool pool = false;
    bool terrace = false;
    // In m²; drawn only when there is a terrace, otherwise 0.
    int terraceArea = 0;
    bool seaViews = false;
    int bedrooms() const { return singles + doubles; }
};

// All draws come from the generator shared by the whole plan, so adding, removing or moving one
// shifts the values that this product and the later ones receive. What a branch leaves alone keeps
// its zero or false, which the texts treat as absent.
Facts makeFacts(Kind kind, const Zone &zone, int thisYear, Random &random)
{
    Facts f;
    f.kind = kind;
    switch (kind) {
    case Kind::Flat:
    case Kind::Rental:
        f.area = kind == Kind::Flat ? random.between(55, 140) : random.between(45, 110);
        f.doubles = random.between(1, 3);
        f.singles = random.between(0, 2);
        // Needs the area and both bedroom counts to be set already: 95 m² with two bedrooms gives
        // 2 baths, but with a single bedroom only 1.
        f.baths = f.area > 90 && f.bedrooms() > 1 ? 2 : 1;
        f.toilets = random.chance(0.3) ? 1 : 0;
        f.garage = random.chance(0.4);
        f.year = random.between(1965, 2015);
        f.terrace = random.chance(0.6);
        // The zone is tested first, so an inland product has no sea views and takes no draw here.
        f.seaViews = zone.coastal && random.chance(0.4);
        break;
    case Kind::NewBuild:
        f.area = random.between(70, 180);
        f.doubles = random.between(2, 3);
        f.singles = random.between(0, 1);
        f.baths = 2;
        f.toilets = random.between(0, 1);
        f.garage = random.chance(0.8);
        // This year or the next one, which the long text presents as the expected completion.
        f.year = thisYear + random.between(0, 1);
        f.terrace = true;
        f.pool = random.chance(0.5);
        f.seaViews = zone.coastal && random.chance(0.5);
        break;
    case Kind::House:
    case Kind::Estate:
        f.area = kind == Kind::House ? random.between(140, 420) : random.between(180, 500);
        f.doubles = random.between(3, kind == Kind::House ? 5 : 6);
        f.singles = random.between(0, 2);
        f.baths = random.between(2, 4);
        f.toilets = random.between(0, 1);
        f.garage = random.chance(0.8);
        f.year = kind == Kind::House ? random.between(1975, 2020) : random.between(1890, 1985);
        f.terrace = random.chance(0.7);
        f.pool = random.chance(0.6);
        f.seaViews = zone.coastal && random.chance(0.5);
        break;
    case Kind::Land:
        // Whole hundreds, from 600 to 12000 m².
        f.area = random.between(6, 120) * 100;
        f.seaViews = zone.coastal && random.chance(0.5);
        break;
    case Kind::Premises:
        f.area = random.between(60, 350);
        f.toilets = 1;
        f.year = random.between(1970, 2010);
        break;
    case Kind::Garage:
        f.area = random.between(10, 28);
        // Fixed rather than drawn, because the product is itself the parking space; describe
        // excludes this kind when it looks for a garage to mention as an extra.
        f.garage = true;
        f.year = random.between(1980, 2015);
        break;
    }
    // Stands after the switch because the branches decide whether there is a terrace.
    if (f.terrace)
        f.terraceArea = random.between(6, 40);
    return f;
}

// Multiplies the area by a drawn rate per m², adds the coastal share and rounds to a step that
// suits the size of the sum. Estates and premises get no coastal share, and garages ignore the
// area altogether. Relies on makeFacts having set the area.
double makePrice(const Facts &f, const Zone &zone, Random &random)
{
    const double coast = zone.coastal ? 1.15 : 1.0;
    // Nearest multiple of step: 230345 with a step of 1000 gives 230.345, then 230, then 230000.
    auto roundedTo = [](double value, double step) { return std::round(value / step) * step; };
    switch (f.kind) {
    case Kind::Flat:
        return roundedTo(f.area * random.range(1400, 3200) * coast, 1000);
    case Kind::Rental:
        // For example, 80 m² at a rate of 10 on the coast is 920, which rounds to 925.
        return roundedTo(f.area * random.range(8, 15) * coast, 25); // a month
    case Kind::NewBuild:
        return roundedTo(f.area * random.range(2200, 3800) * coast, 1000);
    case Kind::House:
        return roundedTo(f.area * random.range(1800, 4200) * coast, 5000);
    case Kind::Estate:
        return roundedTo(f.area * random.range(1200, 2500), 5000);
    case Kind::Land:
        return roundedTo(f.area * random.range(40, 180) * coast, 1000);
    case Kind::Premises:
        return roundedTo(f.area * random.range(900, 2000), 1000);
    case Kind::Garage:
        // From 9000 to 32000 in steps of 500.
        return random.between(18, 64) * 500.0;
    }
    return 0;
}

// Only 1 takes the singular, so zero gives the plural form: 0 dormitorios.
QString countedEs(int n, const QString &one, const QString &many)
{
    return QString::number(n) + u' ' + (n == 1 ? one : many);
}

QString countedEn(int n, const QString &one, const QString &many)
{
    return QString::number(n) + u' ' + (n == 1 ? one : many);
}

struct ProductTexts
{
    Bilingual shortDescription;
    Bilingual longDescription;
};

// Builds the short and the long text in both languages side by side. Draws choose the wording and,
// near the beach, the minutes on foot; areas, rooms and years are taken from the facts, so the
// texts cannot contradict the fields filled from the same facts.
ProductTexts describe(const Facts &f, const Zone &zone, Random &random)
{
    const QList<Noun> nouns = nounsFor(f.kind);
    const Noun &noun = nouns.at(random.between(0, int(nouns.size()) - 1));
    const QList<Adjective> adjectives = adjectivesFor(f.kind);
    const Adjective &adjective = adjectives.at(random.between(0, int(adjectives.size()) - 1));

    Bilingual extra;
    // At most one extra is named, in this order of preference: sea views hide a pool, and a pool
    // hides a terrace. A terrace that misses its 60% draw still leaves room for the garage.
    if (f.seaViews)
        extra = {u" con vistas al mar"_s, u" with sea views"_s};
    else if (f.pool)
        extra = {u" con piscina"_s, u" with pool"_s};
    else if (f.terrace && random.chance(0.6))
        extra = {u" con terraza"_s, u" with terrace"_s};
    else if (f.garage && f.kind != Kind::Garage)
        extra = {u" con garaje"_s, u" with garage"_s};

    ProductTexts texts;
    // The leading blank belongs to the tail, so a noun without one does not leave two blanks in a
    // row.
    const QString tail = noun.esTail.isEmpty() ? QString() : u' ' + noun.esTail;
    // A feminine noun with a tail gives, for instance, Vivienda luminosa de obra nueva con piscina
    // en Altea.
    texts.shortDescription.es = noun.es + u' ' + (noun.feminine ? adjective.feminine : adjective.masculine) + tail +
                                extra.es + u" en "_s + zone.name;
    // The English noun already contains what Spanish keeps in the tail, and the adjective leads,
    // so the adjective gets the capital: Bright new-build home with pool in Altea.
    texts.shortDescription.en = capitalised(adjective.en) + u' ' + noun.en + extra.en + u" in "_s + zone.name;

    QStringList es;
    QStringList en;
    // Takes both languages at once, which keeps the two lists equal in length and order.
    auto say = [&](const QString &spanish, const QString &english) {
        es << spanish;
        en << english;
    };
    const QString area = QString::number(f.area);
    switch (f.kind) {
    case Kind::Land:
        say(noun.es + tail + u" de "_s + area + u" m² con todos los servicios a pie de parcela y buen acceso."_s,
            capitalised(noun.en) + u" of "_s + area + u" m² with all utilities at the boundary and good access."_s);
        say(u"Permite construir una vivienda unifamiliar con piscina."_s,
            u"Suitable for a detached house with a swimming pool."_s);
        break;
    case Kind::Premises:
        say(u"Local diáfano de "_s + area + u" m² con escaparate a la calle, aseo y salida de humos."_s,
            u"Open-plan premises of "_s + area + u" m² with a shop window, a toilet and a smoke outlet."_s);
        say(u"Apto para comercio, oficina o restauración."_s, u"Suitable for a shop, an office or a restaurant."_s);
        break;
    case Kind::Garage:
        say(u"Plaza de garaje de "_s + area + u" m² en sótano, con puerta automática y fácil maniobra."_s,
            u"Parking space of "_s + area + u" m² in a basement, with an automatic door and easy manoeuvring."_s);
        break;
    // Flats, rentals, new builds, houses and estates arrive here, the kinds for which makeFacts
    // sets bedrooms and baths.
    default: {
        QString toiletsEs;
        QString toiletsEn;
        if (f.toilets > 0) {
            toiletsEs = u", además de un aseo"_s;
            toiletsEn = u", plus a guest toilet"_s;
        }
        say(noun.es + tail + u" de "_s + area + u" m² construidos con "_s +
                countedEs(f.bedrooms(), u"dormitorio"_s, u"dormitorios"_s) + u" y "_s +
                countedEs(f.baths, u"baño"_s, u"baños"_s) + toiletsEs + u'.',
            capitalised(noun.en) + u" of "_s + area + u" m² with "_s +
                countedEn(f.bedrooms(), u"bedroom"_s, u"bedrooms"_s) + u" and "_s +
                countedEn(f.baths, u"bathroom"_s, u"bathrooms"_s) + toiletsEn + u'.');
        static const std::array<Bilingual, 6> features{{
            {u"Cocina equipada con electrodomésticos."_s, u"Fitted kitchen with appliances."_s},
            {u"Aire acondicionado por conductos y calefacción."_s, u"Ducted air conditioning and heating."_s},
            {u"Orientación sur y mucha luz natural."_s, u"South-facing, with plenty of natural light."_s},
            {u"Armarios empotrados en todos los dormitorios."_s, u"Fitted wardrobes in every bedroom."_s},
            {u"Ventanas de aluminio con doble acristalamiento."_s, u"Aluminium double-glazed windows."_s},
            {u"Suelos de gres porcelánico y puertas lacadas en blanco."_s,
             u"Porcelain tiled floors and white lacquered doors."_s},
        }};
        const std::size_t first = static_cast<std::size_t>(random.between(0, 5));
        // An offset of 1 to 5 modulo 6 cannot lead back to the first feature, so the two sentences
        // differ: first 4 and offset 3 give 7, hence entry 1.
        const std::size_t second = (first + static_cast<std::size_t>(random.between(1, 5))) % features.size();
        say(features[first].es, features[first].en);
        say(features[second].es, features[second].en);
        if (f.pool)
            say(u"Piscina privada y jardín con riego automático."_s,
                u"Private pool and garden with automatic watering."_s);
        if (f.terrace)
            say(u"Terraza de "_s + QString::number(f.terraceArea) + u" m², ideal para comer al aire libre."_s,
                QString::number(f.terraceArea) + u" m² terrace, ideal for eating outdoors."_s);
        if (f.seaViews)
            say(u"Vistas despejadas al Mediterráneo."_s, u"Open views over the Mediterranean."_s);
        if (f.garage)
            say(u"Plaza de garaje incluida en el precio."_s, u"Parking space included in the price."_s);
        break;
    }
    }
    // Must come before the coastal test: Valencia is marked as coastal too and would otherwise get
    // the sentence about walking to the beach.
    if (zone.name == u"Valencia"_s) {
        say(u"Bien comunicado, junto a metro, autobús y comercios."_s,
            u"Well connected, close to metro, buses and shops."_s);
    } else if (zone.coastal) {
        // Drawn once and kept as text, so both languages quote the same number.
        const QString minutes = QString::number(random.between(2, 15));
        say(u"A "_s + minutes + u" minutos a pie de la playa, con comercios y restaurantes cerca."_s,
            minutes + u" minutes' walk from the beach, with shops and restaurants nearby."_s);
    } else {
        say(u"Zona tranquila con colegios, comercios y metro a Valencia."_s,
            u"Quiet area with schools, shops and a metro line to Valencia."_s);
    }
    // A new build's year is the current or the next one, so it is worded as a completion. For
    // other homes it is the construction year. Premises and garages also have a year in their
    // facts, but the text leaves it out.
    if (f.kind == Kind::NewBuild)
        say(u"Entrega prevista en "_s + QString::number(f.year) + u'.',
            u"Completion expected in "_s + QString::number(f.year) + u'.');
    else if (f.year > 0 && isHome(f.kind))
        say(u"Año de construcción: "_s + QString::number(f.year) + u'.',
            u"Built in "_s + QString::number(f.year) + u'.');
    if (f.kind == Kind::Rental)
        say(u"Alquiler de larga temporada; se piden dos meses de fianza."_s,
            u"Long-term let; two months' deposit required."_s);
    say(u"Llámenos para concertar una visita sin compromiso."_s, u"Call us to arrange a viewing with no obligation."_s);
    // The sentences carry their own full stops, so a blank between them is enough.
    texts.longDescription = {es.join(u' '), en.join(u' ')};
    return texts;
}

// The Spanish text of a multi-language caption ("ESSuperficie#ENSurface").
QString spanishText(const QString &list)
{
    // Looks only at the part before the first |, so a whole list of choices yields the Spanish
    // text of its first entry. Without a translation that starts with ES the result is empty.
    const QStringList translations = list.section(u'|', 0, 0).split(u'#');
    for (const QString &translation : translations) {
        if (translation.startsWith(u"ES"_s))
            return translation.mid(2);
    }
    return {};
}

// One typed field's value, encoded as the field's type wants it. Fields are
// recognised by their Spanish caption; any other field gets a value of its type.
QString fieldValue(const QSqlRecord &definition, const Facts &f, Random &random)
{
    // The type letter decides the encoding: B becomes 1 or 0, O becomes the position of a choice,
    // and the remaining types receive the text of a number or their default.
    const QString type = definition.value(u"Type"_s).toString();
    const QString caption = spanishText(definition.value(u"Caption"_s).toString());
    // Ignores case, so a word is found both at the start of a caption and inside it.
    auto captionHas = [&](QStringView word) { return caption.contains(word, Qt::CaseInsensitive); };
    if (type == u"B"_s) {
        if (captionHas(u"garaje"))
            return f.garage ? u"1"_s : u"0"_s;
        if (captionHas(u"piscina"))
            return f.pool ? u"1"_s : u"0"_s;
        return random.chance(0.5) ? u"1"_s : u"0"_s;
    }
    if (type == u"O"_s) {
        const QStringList options = definition.value(u"Choices"_s).toString().split(u'|');
        // Stores the position of the choice that names this kind, without taking a draw. If no
        // choice matches, control falls through to the random position below.
        if (captionHas(u"tipo")) {
            for (qsizetype i = 0; i < options.size(); ++i) {
                if (spanishText(options.at(i)) == namesOf(f.kind).option)
                    return QString::number(i);
            }
        }
        // Splitting an empty text still gives one entry, so a field without choices draws from the
        // range 0 to 0.
        return QString::number(random.between(0, std::max(0, int(options.size()) - 1)));
    }
    if (captionHas(u"superficie"))
        return QString::number(f.area);
    if (captionHas(u"individuales"))
        return QString::number(f.singles);
    if (captionHas(u"dobles"))
        return QString::number(f.doubles);
    // Must stay ahead of the test for año: the word baño contains it, so a bathroom field would
    // otherwise receive the year.
    if (captionHas(u"baño"))
        return QString::number(f.baths);
    if (captionHas(u"aseo"))
        return QString::number(f.toilets);
    // A product without a year, such as land, stores an empty text rather than 0.
    if (captionHas(u"año"))
        return f.year > 0 ? QString::number(f.year) : QString();
    // A caption not recognised above keeps the default from its own definition.
    return definition.value(u"DefaultValue"_s).toString();
}

// What one photo needs for its file and its rows, settled before anything is drawn. prodPictureId
// counts from 0 within the product, while pictureId is unique in the whole demo and also names the
// file.
struct PlannedPicture
{
    int prodPictureId = 0;
    int pictureId = 0;
    QString fileName;
    QString lastUpdate;
    PhotoRequest photo;
    // When false, insertRows writes no title or comment rows for the picture.
    bool titled = false;
    Bilingual title;
    Bilingual comment;
};

// Links everything about one product. It is filled by planProducts and only read afterwards, by
// the photo loop, the row writer and the final count.
struct PlannedProduct
{
    int productId = 0;
    QString reference;
    double price = 0;
    // 0 is ordinary, 1 featured and 2 archived.
    int status = 0;
    // Points into kZones, which lasts as long as the program; the product does not own it.
    const Zone *zone = nullptr;
    QString lastUpdate;
    Facts facts;
    ProductTexts texts;
    QList<PlannedPicture> pictures;
};

// The album in display order. The view scene follows the sea-view fact, so that photos and text
// agree. Each kind returns at least one scene, which planProducts needs because it takes the
// position modulo the length.
QList<PhotoScene> scenesFor(const Facts &f)
{
    const PhotoScene view = f.seaViews ? PhotoScene::SeaView : PhotoScene::Garden;
    switch (f.kind) {
    case Kind::Flat:
    case Kind::Rental:
    case Kind::NewBuild:
        return {PhotoScene::HouseFront, PhotoScene::Interior, PhotoScene::Interior, view,
                PhotoScene::Interior,   PhotoScene::Interior, PhotoScene::Garden,   PhotoScene::Interior};
    case Kind::House:
    case Kind::Estate:
        return {PhotoScene::HouseFront, PhotoScene::Garden, PhotoScene::Interior, view,
                PhotoScene::Interior,   PhotoScene::Garden, PhotoScene::Interior, PhotoScene::HouseFront};
    case Kind::Land:
        return {view, PhotoScene::Garden, PhotoScene::Garden};
    case Kind::Premises:
        return {PhotoScene::HouseFront, PhotoScene::Interior, PhotoScene::Interior, PhotoScene::Interior};
    case Kind::Garage:
        return {PhotoScene::HouseFront};
    }
    return {};
}

// The index sets are consulted before any draw, so products with a fixed count take nothing from
// the generator. The drawn ranges stay within the scene lists: land has at most 3 photos and 3
// scenes, premises 4 of each.
int photoCountFor(int index, const Facts &f, Random &random)
{
    if (kWithoutPhotos.contains(index))
        return 0;
    if (kFullAlbum.contains(index))
        return kMaxPictures;
    switch (f.kind) {
    case Kind::House:
    case Kind::Estate:
    case Kind::NewBuild:
        return random.between(5, 8);
    case Kind::Flat:
        return random.between(4, 7);
    case Kind::Rental:
        return random.between(3, 6);
    case Kind::Premises:
        return random.between(2, 4);
    case Kind::Land:
        return random.between(1, 3);
    case Kind::Garage:
        return random.between(0, 1);
    }
    return 0;
}

// Here n is the photo's position in the album, not a count of photos with the same scene. It
// varies the wording: a house front is Fachada at position 0 and Vista exterior further on.
Bilingual titleFor(PhotoScene scene, int n, Kind kind)
{
    switch (scene) {
    case PhotoScene::HouseFront:
        if (kind == Kind::Garage)
            return {u"Acceso al garaje"_s, u"Garage entrance"_s};
        return n == 0 ? Bilingual{u"Fachada"_s, u"Front view"_s} : Bilingual{u"Vista exterior"_s, u"Outside view"_s};
    case PhotoScene::Interior: {
        static const std::array<Bilingual, 4> rooms{{{u"Salón"_s, u"Living room"_s},
                                                     {u"Salón-comedor"_s, u"Living and dining room"_s},
                                                     {u"Sala de estar"_s, u"Sitting room"_s},
                                                     {u"Zona de día"_s, u"Day area"_s}}};
        // A flat's interiors can stand at positions 1, 2, 4, 5 and 7, which give entries 1, 2, 0,
        // 1 and 3; a title can therefore occur twice in one album.
        return rooms[static_cast<std::size_t>(n) % rooms.size()];
    }
    case PhotoScene::Garden:
        return n % 2 ? Bilingual{u"Zona exterior"_s, u"Outdoor area"_s} : Bilingual{u"Jardín"_s, u"Garden"_s};
    case PhotoScene::SeaView:
        return n % 2 ? Bilingual{u"Vistas desde la terraza"_s, u"View from the terrace"_s}
                     : Bilingual{u"Vistas al mar"_s, u"Sea views"_s};
    }
    return {};
}

// Used for the file on disk and for the PicturePath column alike, so both agree: picture 1000100
// is Pic1000100.dat. The ending is the same for JPEG, BMP and GIF and does not tell the format.
QString pictureFileName(int pictureId)
{
    return u"Pic"_s + QString::number(pictureId) + u".dat"_s;
}

// Size and format of the photo number `serial` of the whole demo: most are
// 4:3 JPEGs, some larger or in portrait, a couple BMP (one of odd width) and GIF.
void choosePhotoShape(PhotoRequest &photo, int serial, bool huge)
{
    // The order of the tests settles overlaps. Number 37 meets both the portrait rule and the 2048
    // rule, and as an interior it becomes portrait. Branches that set no size keep the one already
    // in the request.
    photo.format = PhotoFormat::Jpeg;
    if (huge) {
        photo.size = QSize(4000, 3000);
    } else if (serial == 9) {
        photo.size = QSize(1601, 1201);
        photo.format = PhotoFormat::Bmp;
    } else if (serial == 77) {
        photo.format = PhotoFormat::Bmp;
    } else if (serial == 23 || serial == 101) {
        photo.format = PhotoFormat::Gif;
    } else if (photo.scene == PhotoScene::Interior && serial % 5 == 2) {
        photo.size = QSize(1200, 1600);
    } else if (serial % 11 == 4) {
        photo.size = QSize(2048, 1536);
    }
}

// Plans the whole demo without touching disk or database. Facts, price, texts, age and photo count
// draw from one generator in turn, so the order of these steps is part of the result. Index 0 is a
// flat in Valencia and gets number 1000 + 311, hence the reference VLC-P1311.
QList<PlannedProduct> planProducts(const DemoFolderOptions &options, const QDateTime &now)
{
    Random random(options.seed);
    QList<PlannedProduct> products;
    int serial = 0;
    qint64 age = 0; // seconds before now
    for (int i = 0; i < DemoProductCount; ++i) {
        PlannedProduct product;
        const Kind kind = kKindPlan[static_cast<std::size_t>(i)];
        // The zones start again after six products, so index 7 is Alicante like index 1.
        product.zone = &kZones.at(i % kZones.size());
        product.productId = kFirstProductId + i;
        // Zone, kind and a number that never repeats (53 and 9000 have no common factor).
        product.reference = product.zone->code + u'-' + namesOf(kind).letter +
                            QStringLiteral("%1").arg(1000 + (i * 53 + 311) % 9000, 4, 10, QLatin1Char('0'));
        product.status = kFeatured.contains(i) ? 1 : kArchived.contains(i) ? 2 : 0;
        product.facts = makeFacts(kind, *product.zone, now.date().year(), random);
        product.price = makePrice(product.facts, *product.zone, random);
        product.texts = describe(product.facts, *product.zone, random);
        // Newest first in list order, hours to a few days apart.
        age += qint64(random.between(8, 60)) * 3600 + random.between(0, 3599);
        // The age grows by at least 8 hours and less than 61 for each product, so every product is
        // older than the one before it.
        const QDateTime changed = now.addSecs(-age);
        product.lastUpdate = CatalogDateText(changed);

        const QList<PhotoScene> scenes = scenesFor(product.facts);
        // The cap keeps picture numbers inside the product's block even if a range in
        // photoCountFor is widened.
        const int count = std::min(photoCountFor(i, product.facts, random), kMaxPictures);
        for (int n = 0; n < count; ++n) {
            PlannedPicture picture;
            picture.prodPictureId = n;
            // Product 10001 uses 1000100 to 1000107 at most, so the numbers of neighbouring
            // products cannot meet.
            picture.pictureId = product.productId * 100 + n;
            picture.fileName = pictureFileName(picture.pictureId);
            // Photos are dated before the product's own change and in album order: of five, the
            // first is five minutes earlier and the last one minute.
            picture.lastUpdate = CatalogDateText(changed.addSecs(-qint64(count - n) * 60));
            picture.photo.scene = scenes.at(n % scenes.size());
            // Derived from the demo seed and the picture number, not from the generator, so it
            // stays the same whatever was drawn before.
            picture.photo.seed = options.seed * 7919u + static_cast<quint32>(picture.pictureId);
            // The serial number runs on across products and must advance once per photo. The
            // increment takes effect after the call's argument is read, so the very first photo is
            // number 0.
            choosePhotoShape(picture.photo, serial++, n == 0 && kHugeFirstPhoto.contains(i));
            // Every other product has titled photos, the rest only a title on the first.
            picture.titled = i % 2 == 0 || n == 0;
            if (picture.titled) {
                picture.title = titleFor(picture.photo.scene, n, kind);
                // Other titled photos keep an empty comment, which is still written as a row.
                if (n == 0 && isHome(kind))
                    picture.comment = {u"Mucha luz natural durante todo el día."_s,
                                       u"Plenty of natural light all day long."_s};
            }
            product.pictures << picture;
        }
        products << product;
    }
    return products;
}

// ---------------------------------------------------------------- the agency

const QString kAgencyName = u"Brisa del Turia Inmobiliaria"_s;
// These names serve both as files in the folder and as values in the CorpInfo row; sharing the
// constants keeps the two equal.
const QString kLogoFile = u"CorpLogo.dat"_s;
const QString kOfficePhotoFile = u"ExtraImage.dat"_s;
const QString kMapFile = u"FindUsMap.dat"_s;

// The index of an entry is stored as its FieldDefId, so the order is fixed: two long texts, their
// headings and the slogan.
const std::array<Bilingual, 5> kAgencyTexts{{
    {u"Brisa del Turia es una agencia familiar con más de veinte años de experiencia en la compraventa y el "
     u"alquiler de viviendas en Valencia y en la costa de Alicante. Le acompañamos en todo el proceso: "
     u"valoración, visitas, financiación y firma ante notario."_s,
     u"Brisa del Turia is a family agency with over twenty years' experience in selling and letting homes in "
     u"Valencia and on the Alicante coast. We help you through every step: valuation, viewings, mortgage and "
     u"signing at the notary's."_s},
    {u"Estamos en el centro de Valencia, a cinco minutos a pie de la estación. Horario: de lunes a viernes de "
     u"9:30 a 14:00 y de 16:30 a 20:00; sábados de 10:00 a 13:30."_s,
     u"We are in the centre of Valencia, five minutes' walk from the station. Opening hours: Monday to Friday "
     u"9:30 to 14:00 and 16:30 to 20:00; Saturdays 10:00 to 13:30."_s},
    {u"Quiénes somos"_s, u"About us"_s},
    {u"Cómo llegar"_s, u"How to find us"_s},
    {u"Su casa en el Mediterráneo"_s, u"Your home on the Mediterranean"_s},
}};

// ---------------------------------------------------------------- writing

class RowWriter
{
public:
    // Prepares the statement once so that it can be run for many rows. A failed preparation is
    // only remembered here and surfaces at the first write.
    RowWriter(const QSqlDatabase &db, const QString &statement) : m_query(db)
    {
        m_prepared = m_query.prepare(statement);
    }

    bool write(const QVariantList &values)
    {
        if (!m_prepared)
            return false;
        // Binds by position, so the values must follow the order of the question marks in the
        // statement.
        for (qsizetype i = 0; i < values.size(); ++i)
            m_query.bindValue(int(i), values.at(i));
        return m_query.exec();
    }
    // Reads the query's last error, so it has to be asked of the writer that failed, before that
    // writer runs again.
    QString failure() const
    {
        const QString details = m_query.lastError().text().trimmed();
        return u"No se han podido guardar los datos de demostración en el catálogo."_s +
               (details.isEmpty() ? QString() : u'\n' + details);
    }
    // Refers to the latest execution; insertRows uses it to check the update of the agency's row.
    int rowsAffected() const { return m_query.numRowsAffected(); }

private:
    QSqlQuery m_query;
    bool m_prepared = false;
};

// Writes every row, inside the transaction of writeRows; returns the Spanish failure, or an empty text.
QString insertRows(const QSqlDatabase &db, const QList<QSqlRecord> &definitions, const QList<PlannedProduct> &products,
                   const QDateTime &now)
{
    // The statements are prepared up front and reused for all products. Each product is written
    // completely, with fields, texts and pictures, before the next one starts, and the first
    // failure ends the work.
    RowWriter productRow(db, uR"(INSERT INTO "Products" ("ProductId", "ProductRef", "PriceAmount", "PriceCurrency", )"
                             uR"("IsNew", "SaleZone", "LastUpdate") VALUES (?, ?, ?, ?, ?, ?, ?))"_s);
    RowWriter fieldRow(db,
                       uR"(INSERT INTO "ProductFields" ("ProductId", "FieldDefId", "FieldValue") VALUES (?, ?, ?))"_s);
    RowWriter textRow(db, uR"(INSERT INTO "MultiLangFields" ("TableName", "ItemId", "LangCode", "FieldDefId", )"
                          uR"("FieldValue") VALUES (?, ?, ?, ?, ?))"_s);
    RowWriter pictureRow(db, uR"(INSERT INTO "Pictures" ("ProdPictureId", "ProductId", "PictureId", "OrderInForm", )"
                             uR"("PicturePath", "LastUpdate") VALUES (?, ?, ?, ?, ?, ?))"_s);
    // The position in the list becomes the FieldDefId, with one ES and one EN row for each, so
    // callers must keep to a fixed order: short description 0, long description 1. When this
    // returns false, the reason is in textRow.
    auto writeTexts = [&](const QString &table, const QString &itemId, const QList<Bilingual> &texts) {
        for (qsizetype k = 0; k < texts.size(); ++k) {
            if (!textRow.write({table, itemId, u"ES"_s, int(k), texts.at(k).es}) ||
                !textRow.write({table, itemId, u"EN"_s, int(k), texts.at(k).en}))
                return false;
        }
        return true;
    };

    // A separate generator with a fixed start, so the draws for field values neither depend on the
    // planning seed nor disturb the plan.
    Random random(0xF1E1Dull);
    for (const PlannedProduct &product : products) {
        // The values follow the column order, so the status lands in IsNew and the zone is stored
        // by name in SaleZone.
        if (!productRow.write({product.productId, product.reference, product.price, u"EUR"_s, product.status,
                               product.zone->name, product.lastUpdate}))
            return productRow.failure();
        for (const QSqlRecord &definition : definitions) {
            if (definition.value(u"Type"_s).toString() == u"I"_s)
                continue; // internal fields join when the product is first loaded
            if (!fieldRow.write({product.productId, definition.value(u"FieldDefId"_s).toInt(),
                                 fieldValue(definition, product.facts, random)}))
                return fieldRow.failure();
        }
        if (!writeTexts(u"Products"_s, QString::number(product.productId),
                        {product.texts.shortDescription, product.texts.longDescription}))
            return textRow.failure();
        // The position in the list is stored as OrderInForm, so the album keeps its planned order.
        for (qsizetype n = 0; n < product.pictures.size(); ++n) {
            const PlannedPicture &picture = product.pictures.at(n);
            if (!pictureRow.write({picture.prodPictureId, product.productId, picture.pictureId, int(n),
                                   picture.fileName, picture.lastUpdate}))
                return pictureRow.failure();
            if (picture.titled &&
                !writeTexts(u"Pictures"_s, QString::number(picture.pictureId), {picture.title, picture.comment}))
                return textRow.failure();
        }
    }

    // Columns and values are matched by position alone, so an addition to one list needs its
    // partner at the same place in the other.
    QStringList columns{u"Name"_s,         u"CIF"_s,       u"Address"_s,   u"PostalCode"_s,   u"Zone"_s,
                        u"Phone"_s,        u"Fax"_s,       u"Cellular"_s,  u"ContactEmail"_s, u"CorpLogo"_s,
                        u"ExtraPicture"_s, u"FindUsMap"_s, u"LastUpdate"_s};
    QVariantList values{kAgencyName,         u"B98765432"_s,   u"Calle del Ejemplo, 12, bajo"_s,
                        u"46000"_s,          u"Valencia"_s,    u"960 000 101"_s,
                        u"960 000 102"_s,    u"600 000 103"_s, u"info@example.com"_s,
                        kLogoFile,           kOfficePhotoFile, kMapFile,
                        CatalogDateText(now)};
    // Commercial register: town, volume, book, folio, section, sheet, entry.
    const QStringList registry{u"Valencia"_s, u"10234"_s, u"7543"_s, u"112"_s, u"8"_s, u"V-176543"_s, u"1"_s};
    for (qsizetype i = 0; i < registry.size(); ++i) {
        // Appends MRinfo0 to MRinfo6 after the named columns, each with its value in the same
        // step.
        columns << u"MRinfo"_s + QString::number(i);
        values << registry.at(i);
    }
    // Each column turns into a quoted name followed by = ?, so the number of marks follows the
    // column list by itself.
    QStringList assignments;
    for (const QString &column : std::as_const(columns))
        assignments << u'"' + column + u"\" = ?"_s;
    RowWriter corpRow(db, u"UPDATE \"CorpInfo\" SET "_s + assignments.join(u", "_s));
    if (!corpRow.write(values))
        return corpRow.failure();
    // The update has no WHERE and therefore touches every row of the table. Any count other than
    // one means the catalog lacks the single agency row, and the returned text makes the whole
    // write fail.
    if (corpRow.rowsAffected() != 1)
        return u"El catálogo no tiene exactamente una fila de información corporativa."_s;
    // Clears the Spanish and English agency texts so that the inserts below do not add a second
    // set. Texts in other languages stay.
    RowWriter dropCorpTexts(db, uR"(DELETE FROM "MultiLangFields" WHERE "TableName" = 'CorpInfo' AND "ItemId" = '0' )"
                                uR"(AND "LangCode" IN ('ES', 'EN'))"_s);
    // The statement has no question marks, so there is nothing to bind.
    if (!dropCorpTexts.write({}))
        return dropCorpTexts.failure();
    if (!writeTexts(u"CorpInfo"_s, u"0"_s, QList<Bilingual>(kAgencyTexts.begin(), kAgencyTexts.end())))
        return textRow.failure();
    return QString();
}

// Writes every row in one transaction; returns the Spanish failure, or an empty text.
QString writeRows(const Catalog &catalog, const QList<PlannedProduct> &products, const QDateTime &now)
{
    // Read before the transaction begins, so a failure here has written no rows.
    const CatalogResult<QList<QSqlRecord>> definitions = CatalogQueries(catalog).fieldDefinitions();
    if (!definitions)
        return definitions.error().message;
    const CatalogStatus committed = WithWriteTransaction(catalog, [&] {
        // Translates the convention of insertRows, where an empty text means success, into the
        // status that the transaction helper takes.
        const QString failure = insertRows(catalog.database(), definitions.value(), products, now);
        return failure.isEmpty() ? CatalogStatus::success() : CatalogStatus::failure(CatalogError{failure, {}, {}});
    });
    return committed.ok ? QString() : committed.error.message;
}

// Remembers every file written, so that a failure can take them all back.
class FolderWriter
{
public:
    explicit FolderWriter(QString dir) : m_dir(std::move(dir)) {}

    bool write(const QString &fileName, const QByteArray &bytes)
    {
        const QString path = QDir(m_dir).filePath(fileName);
        // QSaveFile writes to a temporary file and renames it at commit, so a failed write leaves
        // no half-written picture under the final name.
        QSaveFile file(path);
        // Empty bytes count as a failure, so an encoder that returns nothing stops the run instead
        // of leaving an empty picture. The tests go from left to right, and commit is reached only
        // after a full write.
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            m_failure = u"No se ha podido escribir el fichero "_s + path +
                        (file.errorString().isEmpty() ? QString() : u": "_s + file.errorString()) + u'.';
            return false;
        }
        // Listed only after the commit, so removeAll deals with files that were really put in
        // place.
        m_written << path;
        m_bytes += bytes.size();
        return true;
    }
    void removeAll()
    {
        for (const QString &path : std::as_const(m_written))
            QFile::remove(path);
        // Forgetting the paths makes a second call harmless.
        m_written.clear();
    }
    const QString &failure() const { return m_failure; }
    qint64 bytes() const { return m_bytes; }

private:
    QString m_dir;
    QStringList m_written;
    QString m_failure;
    qint64 m_bytes = 0;
};

// SQLite can keep a journal, a write-ahead log or a shared-memory file beside the database, so
// these go together with the catalog. Missing ones are simply passed over.
void removeCatalogFile(const QString &path)
{
    for (const QString &suffix : {u""_s, u"-journal"_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(path + suffix);
}

} // namespace

// Runs the steps in an order that allows a clean retreat: checks first, then the starter catalog,
// the plan, the image files and the rows. Errors come back as a Spanish message in the result,
// with ok left unset.
DemoFolderResult CreateDemoDataFolder(const QString &dir, const DemoFolderOptions &options)
{
    DemoFolderResult result;
    // Progress is optional; without a callback the lines are dropped.
    auto tell = [&](const QString &line) {
        if (options.progress)
            options.progress(line);
    };
    if (dir.trimmed().isEmpty()) {
        result.message = u"Indique la carpeta en la que crear los datos de demostración."_s;
        return result;
    }
    // Made absolute so that messages and the returned catalog path do not depend on the current
    // directory.
    const QString folder = QDir(dir).absolutePath();
    result.catalogPath = QDir(folder).filePath(StarterCatalogFileName.toString());
    // Tested before anything is created, so the cleanup further down concerns a catalog made by
    // this call and not one that was already there.
    if (QFileInfo::exists(result.catalogPath)) {
        result.message = u"La carpeta "_s + folder + u" ya contiene un catálogo ("_s +
                         StarterCatalogFileName.toString() +
                         u"). No se ha modificado nada; elija una carpeta sin catálogo."_s;
        return result;
    }
    // Has to be noted before mkpath, since afterwards the folder exists in either case.
    const bool folderExisted = QFileInfo(folder).isDir();
    if (!QDir().mkpath(folder)) {
        result.message = u"No se ha podido crear la carpeta "_s + folder + u'.';
        return result;
    }
    auto removeFolderIfNew = [&]() {
        if (!folderExisted)
            QDir().rmdir(folder); // only when empty
    };

    tell(u"Creando el catálogo inicial en "_s + result.catalogPath);
    const CatalogLocation location = CatalogLocation::sqliteFile(result.catalogPath);
    const StarterCatalogResult starter = CreateStarterCatalog(location);
    if (!starter.ok) {
        result.message = starter.message;
        removeFolderIfNew();
        return result;
    }

    // A caller that sets the time fixes the dates in the catalog and also the years of the new
    // builds.
    const QDateTime now = options.now.isValid() ? options.now : QDateTime::currentDateTime();
    const QList<PlannedProduct> products = planProducts(options, now);
    // The two lists run in parallel: the photo callback receives an index into the requests and
    // finds the file name at the same index.
    QList<PhotoRequest> requests;
    QStringList fileNames;
    for (const PlannedProduct &product : products) {
        for (const PlannedPicture &picture : product.pictures) {
            requests << picture.photo;
            fileNames << picture.fileName;
        }
    }

    FolderWriter files(folder);
    // The order counts: images, then catalog, then folder, because rmdir refuses a folder that
    // still has contents. It returns the result so that callers can leave in one statement.
    auto fail = [&](const QString &message) {
        files.removeAll();
        removeCatalogFile(result.catalogPath);
        removeFolderIfNew();
        result.message = message;
        return result;
    };

    tell(u"Dibujando "_s + QString::number(requests.size()) + u" fotografías…"_s);
    // Gives about ten progress lines: 185 photos make a step of 18. Below ten photos the division
    // yields 0, and the minimum of 1 prevents a modulo by zero.
    const qsizetype step = std::max<qsizetype>(1, requests.size() / 10);
    const bool photosDone = demo::MakePhotos(
        requests,
        [&](int index, const QByteArray &bytes) {
            // False reports to MakePhotos that the photo was not stored; the reason stays in files
            // for the message below.
            if (!files.write(fileNames.at(index), bytes))
                return false;
            // The second condition reports the last photo even when the total is not a multiple of
            // the step.
            if ((index + 1) % step == 0 || index + 1 == requests.size())
                tell(u"Fotografías: "_s + QString::number(index + 1) + u" de "_s + QString::number(requests.size()));
            return true;
        },
        options.threadCount);
    if (!photosDone)
        return fail(files.failure());

    tell(u"Imágenes de la agencia: logotipo, foto de la oficina y mapa de situación"_s);
    // Evaluated from left to right and stopped by the first failed write, so the failure text
    // belongs to the picture that caused it.
    if (!files.write(kLogoFile, demo::EncodeGif(demo::DrawAgencyLogo(QSize(480, 480)))) ||
        !files.write(kOfficePhotoFile,
                     demo::MakePhoto({PhotoScene::Interior, QSize(1600, 1200), PhotoFormat::Jpeg, options.seed + 1})) ||
        !files.write(kMapFile, demo::EncodeJpeg(demo::DrawLocationMap(QSize(1200, 900), options.seed))))
        return fail(files.failure());

    tell(u"Guardando "_s + QString::number(products.size()) + u" inmuebles en el catálogo"_s);
    QString failure;
    {
        // The inner scope closes and destroys the catalog before fail can run; on Windows a
        // database file that is still open could not be deleted.
        Catalog catalog;
        const CatalogOpenResult opened = catalog.OpenCatalog(location);
        failure = opened.ok ? writeRows(catalog, products, now) : opened.message;
        catalog.CloseCatalog();
    }
    if (!failure.isEmpty())
        return fail(failure);

    QSet<QString> zones;
    for (const PlannedProduct &product : products) {
        zones.insert(product.zone->name);
        // The conditional selects one of three counters and raises it, so each product is counted
        // once. Featured products are therefore not part of publishedCount.
        ++(product.status == 1   ? result.featuredCount
           : product.status == 2 ? result.archivedCount
                                 : result.publishedCount);
        result.pictureCount += int(product.pictures.size());
    }
    result.productCount = int(products.size());
    result.zoneCount = int(zones.size());
    // Covers the three agency pictures as well as the product photos, whereas pictureCount leaves
    // them out.
    result.pictureBytes = files.bytes();
    // Set only here, after files and rows are complete.
    result.ok = true;
    return result;
}
