#include "catalog/TextRecords.h"

using namespace Qt::StringLiterals;

QString PickTranslation(const QString &list, const QString &language, int index)
{
    if (index < 0)
        return {};
    const QStringList entries = list.split(u'|');
    if (index >= entries.size())
        return {};
    // A translation is a two-letter code followed by its text; the code is compared
    // exactly, letter case included, and a translation shorter than the code only
    // matches a language that is as short.
    for (const QString &translation : entries.at(index).split(u'#')) {
        if (translation.left(2) == language)
            return translation.mid(2);
    }
    return {};
}

int TextRowCount(const QString &tableName)
{
    if (tableName == kProductTexts || tableName == kPictureTexts)
        return 2;
    if (tableName == kCorpInfoTexts)
        return 5;
    return 0;
}
