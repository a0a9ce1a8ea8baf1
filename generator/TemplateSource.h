#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The readable source of a design template: a folder with a manifest
// "template.ini" and one file per entry block.
//
//   # comment lines start with "#"
//   name = Estándar                  header fields first
//   output = Default                 the build writes templates/Default.qvt
//   scrambled = yes                  yes, no, or the stored byte 0..255
//   featuredA = 4
//   featuredB = 2
//   params = CUSTOMFILES=banner.jpg
//
//   [entry]                          one section per entry, in file order
//   kind = IndexPage                 a kind name, or its number
//   name = index.html
//   params = RESIZE=120X90           optional
//   file = index.html                optional: no file, no block
//   encoding = text                  optional: text or binary, by default from the file's extension
//
// Text files are UTF-8 and become Windows-1252; binary files are copied byte
// for byte. A text file may mark its sections with lines (or inline markers)
// "<!--qv:middle-->" and "<!--qv:end-->": the part before the first marker is
// START, the rest MIDDLE and END, and pack writes their lengths in characters
// as "START=s;MIDDLE=m;END=e" in front of the entry's own params. A marker
// alone on its line takes its line break with it.

inline constexpr char TemplateManifestName[] = "template.ini";
inline constexpr char MiddleMarker[] = "<!--qv:middle-->";
inline constexpr char EndMarker[] = "<!--qv:end-->";

// A template ready to be written: texts as they are to be stored, blocks readable (not yet scrambled).
struct TemplateImage
{
    struct Entry
    {
        qint16 kind = 0;
        QString name;
        QString params;
        QByteArray block; // empty: the entry has no block
    };

    QString name;
    QString params;
    quint8 scrambled = 0;
    quint8 featuredA = 0;
    quint8 featuredB = 0;
    QList<Entry> entries;
};

struct TemplateBytesResult
{
    bool ok = false;
    QString message; // Spanish; empty on success
    QByteArray bytes;
};

// Header, entry table, then the blocks in entry order; texts padded with
// blanks. Refuses texts that do not fit their fields or Windows-1252, more
// than 101 entries and files beyond the reach of 32-bit positions.
TemplateBytesResult WriteTemplateBytes(const TemplateImage &image);

struct TemplatePackResult
{
    bool ok = false;
    QString message;    // Spanish, naming the file and line at fault; empty on success
    QString outputName; // the manifest's "output", or the folder's name
    QByteArray bytes;
    int entryCount = 0;
};

TemplatePackResult PackTemplateSource(const QString &sourceDir);

struct TemplateUnpackResult
{
    bool ok = false;
    QString message;   // Spanish; empty on success
    QStringList files; // written, relative to the target folder, manifest first
};

// Writes a source folder from which PackTemplateSource gives back the same
// bytes for any template made by pack. targetDir is created when missing and
// must be empty otherwise. outputName goes into the manifest's "output".
TemplateUnpackResult UnpackTemplate(const QByteArray &templateBytes, const QString &targetDir,
                                    const QString &outputName);
