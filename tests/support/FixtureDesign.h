#pragma once

#include "generator/TemplateSource.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QTemporaryDir>

// The fixture site template packed as folder + fileName, with its own name,
// featured places (featuredA + featuredB) and languages ("ES|EN"). Header only:
// it needs the generator, which the support library does not link.
inline bool WriteFixtureDesign(const QString &folder, const QString &fileName, const QString &name, int featuredA,
                               int featuredB, const QString &languages)
{
    using namespace Qt::StringLiterals;
    QTemporaryDir source;
    const QString from = TestSupport::SourceDir() + u"/tests/fixtures/site/template/"_s;
    for (const QString &file : QDir(from).entryList(QDir::Files))
        if (!QFile::copy(from + file, source.filePath(file)))
            return false;
    QFile ini(source.filePath(u"template.ini"_s));
    if (!ini.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(ini.readAll());
    ini.close();
    text.replace(u"name = Fixture Completa"_s, u"name = "_s + name);
    text.replace(u"featuredA = 1"_s, u"featuredA = %1"_s.arg(featuredA));
    text.replace(u"featuredB = 1"_s, u"featuredB = %1"_s.arg(featuredB));
    text.replace(u"name = ES|EN"_s, u"name = "_s + languages);
    QFile::remove(ini.fileName());
    if (!ini.open(QIODevice::WriteOnly) || ini.write(text.toUtf8()) < 0)
        return false;
    ini.close();
    const TemplatePackResult packed = PackTemplateSource(source.path());
    QSaveFile out(folder + fileName);
    return packed.ok && out.open(QIODevice::WriteOnly) && out.write(packed.bytes) == packed.bytes.size() &&
           out.commit();
}
