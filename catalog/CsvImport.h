#pragma once

#include "catalog/CatalogResult.h"
#include "catalog/CsvFile.h"
#include "catalog/ProductRecord.h"
#include "catalog/ProductStatus.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Catalog;
class EditLock;
class FieldDefinitions;
class LanguageTable;
class MessageTable;

// What one column of the file fills in.
struct ImportTarget
{
    enum class Kind { Ignored, Reference, Zone, Price, Status, Field, Text };
    Kind kind = Kind::Ignored;
    int fieldDefId = -1; // Field: the definition; Text: the text row (0 title, 1 description)
    QString langCode;    // Text

    // As the map file writes it: "ref", "zone", "price", "status", "field:3", "text:EN:1"; empty when ignored.
    QString key() const;
    static std::optional<ImportTarget> fromKey(const QString &key);
    friend bool operator==(const ImportTarget &, const ImportTarget &) = default;
};

// One target per column of the file, in the file's order.
using ImportMap = QList<ImportTarget>;

struct ImportChoice
{
    ImportTarget target;
    QString caption; // "Referencia", "Tipo", "Título (EN)", "(no importar)"
};

// A row the import leaves out, and why (Spanish).
struct ImportIssue
{
    int line = 0;
    QString ref;
    QString reason;
};

// A valid row, its values as they will be stored; a column left empty keeps the
// product's value (a new product's default).
struct ImportRow
{
    int line = 0;
    QString ref; // upper-cased
    std::optional<QString> zone;
    std::optional<double> price;
    std::optional<ProductStatus> status;
    QMap<int, QString> fieldValues;          // by FieldDefId, encoded as stored
    QMap<QString, QMap<int, QString>> texts; // by language, then text row
    QStringList photos;                      // files of the row's photo folder, in name order
    qint64 existingId = 0;                   // the product with this reference; 0 for a new one
};

struct ImportCheck
{
    bool ok = false;
    QString message; // Spanish, when the map or the catalog keeps the whole file out
    QList<ImportRow> rows;
    QList<ImportIssue> invalid;
    int toAdd = 0;
    int toUpdate = 0;
};

struct ImportOptions
{
    QString photoFolder; // folder/REF/*.jpg; empty for none
    int photoLevels = 1; // folders above the reference's: 2 is folder/ZONE/REF/*.jpg
    QString editingLang; // the language of a text column without one, and of a new product's first texts
};

struct ImportSummary
{
    enum class Outcome { Imported, Cancelled, Failed };
    Outcome outcome = Outcome::Failed;
    QString message; // Spanish, for Failed
    int added = 0;
    int updated = 0;
    int unchanged = 0; // matched a product that already had these values
    int skipped = 0;   // invalid rows, and products another program held
    int photos = 0;
    QList<ImportIssue> invalid;

    bool imported() const { return outcome == Outcome::Imported; }
};

// done of total rows written so far; false stops the import, which then leaves nothing.
using ImportProgress = std::function<bool(int done, int total)>;

// Fills the catalog from a table of products: each row updates the product with
// its reference or adds a new one, through the same record code as the detail
// form (new ids, stamps and edit locks as there), and its photos, when the
// product has none yet, through the picture album. The whole file is one
// transaction: a failure, or a stop asked through the progress, leaves the
// catalog and the data folder as they were.
class CsvImport
{
public:
    CsvImport(Catalog &catalog, const FieldDefinitions &fields, const LanguageTable &languages,
              const MessageTable &messages, QString dataFolder, CatalogClock clock, EditLock &lock);

    // Every choice for a column, "(no importar)" first.
    QList<ImportChoice> choices() const;
    QString caption(const ImportTarget &target) const;
    // The target whose caption or key the column's name reads as ("Precio", "Título EN", "field:2").
    ImportMap GuessMap(const CsvFile &file) const;

    // The map as a small text file: one "key=column name" line per imported column.
    static bool SaveMapFile(const QString &path, const CsvFile &file, const ImportMap &map, QString *error);
    // Columns the file does not name are ignored; an unknown key is an error.
    std::optional<ImportMap> LoadMapFile(const QString &path, const CsvFile &file, QString *error) const;

    // Reads every row without writing anything: the invalid ones with their reasons,
    // and how many products would be added and updated.
    ImportCheck Check(const CsvFile &file, const ImportMap &map, const ImportOptions &options) const;
    ImportSummary Run(const CsvFile &file, const ImportMap &map, const ImportOptions &options,
                      const ImportProgress &progress = {});

    // "250000", "250.000", "1.234,56", "1,234.56", "250 000 €"; empty when it is no price.
    static std::optional<double> ParsePrice(const QString &text);

private:
    CatalogResult<QHash<QString, qint64>> productsByRef() const;
    // The photo folder of each reference, upper-cased, found photoLevels deep.
    static QHash<QString, QString> photoFolders(const ImportOptions &options);
    static QStringList photosIn(const QString &folder);

    Catalog &m_catalog;
    const FieldDefinitions &m_fields;
    const LanguageTable &m_languages;
    const MessageTable &m_messages;
    QString m_dataFolder;
    CatalogClock m_clock;
    EditLock &m_lock;
};
