#pragma once

// Sites the generator tests build in memory: template entries, catalog rows, the
// agency and the options of a run on one fixed day, and a run of them in a folder of
// its own. Header only: it needs the generator, which the support library does not link.

#include "generator/OutputFileList.h"
#include "generator/PageText.h"
#include "generator/SiteGenerator.h"
#include "generator/TemplateSource.h"
#include "support/TestFiles.h"

#include <QDate>
#include <QDir>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace TestSupport {

using TemplateEntry = TemplateImage::Entry;

inline TemplateEntry EntryOf(EntryKind kind, const QString &name, const QString &text = QString(),
                             const QString &params = QString())
{
    return {qint16(kind), name, params, TextToAnsiBytes(text)};
}

// A block cut into START, MIDDLE and END by its params.
inline TemplateEntry SectionedEntryOf(EntryKind kind, const QString &name, const QString &start, const QString &middle,
                                      const QString &end, const QString &moreParams = QString())
{
    using namespace Qt::StringLiterals;
    QString params = u"START=%1;MIDDLE=%2;END=%3"_s.arg(start.size()).arg(middle.size()).arg(end.size());
    if (!moreParams.isEmpty())
        params += u';' + moreParams;
    return {qint16(kind), name, params, TextToAnsiBytes(start + middle + end)};
}

// A product in euros; ref "" stands for "R-<id>", lastUpdate "" for none.
inline ProductRow Product(qint64 id, const QString &zone, double price,
                          const QString &lastUpdate = QStringLiteral("2026-12-20T10:00:00"), int status = 0,
                          const QString &ref = QString())
{
    using namespace Qt::StringLiterals;
    ProductRow row;
    row.ProductId = id;
    row.ProductRef = ref.isEmpty() ? u"R-"_s + QString::number(id) : ref;
    row.PriceAmount = price;
    row.PriceCurrency = u"€"_s;
    row.IsNew = static_cast<ProductStatus>(status);
    row.SaleZone = zone;
    row.LastUpdate = lastUpdate;
    row.lastUpdateNull = lastUpdate.isEmpty();
    return row;
}

// The product's picture at order (0 first), stored as "Pic<id>.dat".
inline PictureRow Picture(qint64 id, qint64 productId, int order)
{
    using namespace Qt::StringLiterals;
    PictureRow row;
    row.PictureId = id;
    row.ProdPictureId = order + 1;
    row.ProductId = productId;
    row.OrderInForm = order;
    row.PicturePath = u"Pic"_s + QString::number(id) + u".dat"_s;
    return row;
}

// Area (text), property type (option: Piso, Casa, Ático) and garage (yes/no).
inline QList<FieldDefinition> ThreeFields()
{
    using namespace Qt::StringLiterals;
    FieldDefinition area;
    area.FieldDefId = 0;
    area.Caption = u"ESSuperficie (m²)#ENArea (m²)"_s;
    FieldDefinition type;
    type.FieldDefId = 1;
    type.Type = u"O"_s;
    type.Caption = u"ESTipo#ENType"_s;
    type.Choices = u"ESPiso#ENFlat|ESCasa#ENHouse|ESÁtico#ENPenthouse"_s;
    FieldDefinition garage;
    garage.FieldDefId = 2;
    garage.Type = u"B"_s;
    garage.Caption = u"ESGaraje#ENGarage"_s;
    return {area, type, garage};
}

// The agency of the tests, with every detail and two register texts.
inline CorpInfoRow Agency()
{
    using namespace Qt::StringLiterals;
    CorpInfoRow corp;
    corp.Name = u"Inmobiliaria Sol"_s;
    corp.CIF = u"B12345678"_s;
    corp.Address = u"Calle Mayor 3\r\nMadrid\nBajo"_s;
    corp.PostalCode = u"28013"_s;
    corp.Zone = u"Madrid"_s;
    corp.Phone = u"910 000 000"_s;
    corp.Fax = u"910 000 001"_s;
    corp.Cellular = u"600 000 000"_s;
    corp.ContactEmail = u"info@example.com"_s;
    corp.MRinfo0 = u"Registro de Madrid"_s;
    corp.MRinfo1 = u"Tomo 1"_s;
    return corp;
}

// A run's options on 21/12/2026 in Spanish, with loan defaults, a version and two
// picture threads; langs "|"-joined, the first one the default and the window's.
inline GenerationOptions RunOptions(const QString &dataFolder, const QString &langs = QStringLiteral("ES"))
{
    using namespace Qt::StringLiterals;
    GenerationOptions options;
    options.dataFolder = dataFolder;
    options.userLangs = langs;
    options.defaultLang = langs.section(u'|', 0, 0);
    options.uiCurrentLang = options.defaultLang;
    options.loanInterest = u"3,75"_s;
    options.loanPerc = 80;
    options.loanYears = 25;
    options.version = u"2.2.56"_s;
    options.locale = QLocale(QLocale::Spanish, QLocale::Spain);
    options.today = QDate(2026, 12, 21);
    options.pictureThreads = 2;
    return options;
}

// One run on a template and catalog built by the test, in its own folder (its
// data folder is "data/" there).
struct TemplateSite
{
    QTemporaryDir dir;
    TemplateImage image;
    SnapshotRows rows;
    GenerationOptions options;
    std::unique_ptr<SiteGenerator> generator;
    GenerationResult result;

    explicit TemplateSite(const QString &templateName)
    {
        QDir().mkpath(dataFolder());
        image.name = templateName;
        options = RunOptions(dataFolder());
    }

    QString dataFolder() const { return dir.filePath(QStringLiteral("data/")); }

    QString templatePath()
    {
        const TemplateBytesResult bytes = WriteTemplateBytes(image);
        if (!bytes.ok)
            qWarning("%s", qPrintable(bytes.message));
        const QString path = dir.filePath(QStringLiteral("plantilla.qvt"));
        WriteFile(path, bytes.bytes);
        return path;
    }

    SiteGenerator &make()
    {
        generator = std::make_unique<SiteGenerator>(GenerationSnapshot(rows), options);
        return *generator;
    }

    bool generate(const GenerationProgress &progress = {})
    {
        const QString path = templatePath();
        result = make().GenerateSite(path, progress);
        return result.ok;
    }

    QString preview(const QString &request)
    {
        const QString path = templatePath();
        return make().GeneratePreview(request, path);
    }

    QStringList names() const
    {
        QStringList names;
        for (const OutputFile &file : generator->output().files())
            names << file.fileName;
        return names;
    }

    QString notices() const { return result.notices.join(u'\n'); }
};

} // namespace TestSupport
