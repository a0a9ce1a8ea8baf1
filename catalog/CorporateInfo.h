#pragma once

#include "catalog/CatalogResult.h"
#include "catalog/ProductRecord.h"

#include <QString>

#include <array>

class Catalog;
class SettingsService;

// The agency's three pictures, each a copy of the file the user chose, kept in
// the data folder under a fixed name.
enum class CorporatePicture { Logo = 0, Office = 1, Map = 2 };
inline constexpr int CorporatePictureCount = 3;
inline constexpr int RegistryPartCount = 7;

// "CorpLogo.dat", "ExtraImage.dat", "FindUsMap.dat".
QString CorporatePictureFileName(CorporatePicture picture);

// The agency's own data: the CorpInfo row (every value as text, a null reads as
// empty) and the ShowAPIlogo setting. Its five texts live in MultiLangFields.
struct CorporateInfo
{
    QString Name;
    QString CIF;
    QString Phone;
    QString Fax;
    QString Cellular;
    QString Address;
    QString PostalCode;
    QString Zone;
    QString ContactEmail;
    std::array<QString, CorporatePictureCount> pictures; // CorpLogo, ExtraPicture, FindUsMap
    std::array<QString, RegistryPartCount> MRinfo;       // town, Tomo, Libro, Folio, Sección, Hoja, Inscripción
    QString LastUpdate;                                  // ISO 8601 text of the last save
    QString BrandColor;                                  // "#rrggbb" or empty
    bool showApiLogo = false;

    QString &picture(CorporatePicture which) { return pictures[std::size_t(which)]; }
    const QString &picture(CorporatePicture which) const { return pictures[std::size_t(which)]; }

    friend bool operator==(const CorporateInfo &, const CorporateInfo &) = default;
};

// The brand colour a design paints with when the agency chose none.
inline constexpr QStringView DefaultBrandColor = u"#1f4e79";

// `text` as a lower-case "#rrggbb" colour when it is one (blanks around it
// aside), else empty: only such a colour reaches a page's style.
QString NormalizedBrandColor(const QString &text);
// The readable text colour on `color` ("#rrggbb"): "#ffffff" on a dark colour,
// "#000000" on a light one, whichever contrasts more (at least 4.5 to 1).
QString TextColorOn(const QString &color);

// The registry entry as the site prints it: "(...) inscrita en el Registro
// Mercantil de <town>, Tomo <2>, ... Inscripción <7>ª"; an empty part leaves
// nothing between its word and the next comma.
QString RegistrySentence(const std::array<QString, RegistryPartCount> &parts);

struct CorporatePictureResult
{
    bool ok = false;
    QString fileName; // the name the record keeps for the picture (on success)
    QString message;  // Spanish, why it failed
};

// The corporate record in memory, loaded at start-up and replaced on every save,
// with the picture files of the data folder.
class CorporateInfoStore
{
public:
    // The pictures live in the settings' data folder (DBpath), read at each use.
    CorporateInfoStore(const Catalog &catalog, SettingsService &settings, CatalogClock clock = SystemClock);

    // Reads the CorpInfo row and the setting into the record.
    CatalogStatus LoadCorpInfo();
    bool loaded() const { return m_loaded; }
    const CorporateInfo &record() const { return m_record; }

    // Stamps the last change, writes every column of the row and the setting, and
    // makes `edited` (stamped) the record. A catalog without its row gets it. On
    // failure the record keeps its last saved values.
    CatalogStatus SaveCorpInfo(const CorporateInfo &edited);

    // Copies sourcePath over the picture's file in the data folder; an existing
    // file is replaced whole or not at all. The record is not saved.
    CorporatePictureResult ReplacePicture(CorporatePicture picture, const QString &sourcePath) const;
    // Deletes the picture file `fileName` names in the data folder. An empty name,
    // or a file already gone, is a success that deletes nothing.
    CorporatePictureResult DeletePicture(const QString &fileName) const;
    // The data folder's file that a picture name stands for; empty, with the
    // Spanish notice in *message, when the name leads out of the data folder.
    QString picturePath(const QString &fileName, QString *message = nullptr) const;

    QString dataFolder() const;

private:
    // A shared catalog keeps the pictures on the server, written with the row.
    CatalogStatus storeSharedPictures(const CorporateInfo &saved) const;

    const Catalog &m_catalog;
    SettingsService &m_settings;
    CatalogClock m_clock;
    CorporateInfo m_record;
    bool m_loaded = false;
};
