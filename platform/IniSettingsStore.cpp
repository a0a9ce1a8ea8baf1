/*
 * Keeps text settings in an INI file through QSettings, addressed by a section and a key joined
 * into one QSettings path. Writes and removals first change the QSettings object in memory; sync()
 * or the destructor brings them to the file. A store that has been moved from holds no QSettings
 * and may only be destroyed or assigned to.
 */
#include "platform/IniSettingsStore.h"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

QString SettingsKey(const QString &section, const QString &key)
{
    return section + u'/' + key;
}

} // namespace

// Replaces separators and control characters first, then prefixes names that are empty or mean a
// folder: "../x" becomes ".._x", ".." becomes "_.." and an empty name becomes "_".
QString ApplicationFileName(const QString &applicationName)
{
    QString name = applicationName;
    for (QChar &c : name) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'_';
    }
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        name.prepend(u'_');
    return name;
}

QString IniSettingsStore::filePathFor(const QString &applicationName)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
           ApplicationFileName(applicationName) + u".ini"_s;
}

IniSettingsStore IniSettingsStore::forApplication(const QString &applicationName)
{
    return IniSettingsStore(filePathFor(applicationName));
}

IniSettingsStore::IniSettingsStore(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

IniSettingsStore::~IniSettingsStore()
{
    // Null after a move, when there is nothing left to sync.
    if (m_settings)
        m_settings->sync();
}

// Defaulted here, where QSettings is a complete type, because unique_ptr needs that to delete it.
IniSettingsStore::IniSettingsStore(IniSettingsStore &&) noexcept = default;
IniSettingsStore &IniSettingsStore::operator=(IniSettingsStore &&) noexcept = default;

std::optional<QString> IniSettingsStore::read(const QString &section, const QString &key) const
{
    const QVariant value = m_settings->value(SettingsKey(section, key));
    // Only an absent key is invalid; a stored empty text is returned as empty text. A hand-edited
    // a,b is returned as "a, b".
    if (!value.isValid())
        return std::nullopt;
    // An unquoted value holding commas, edited by hand, comes back as a list.
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(u", "_s);
    return value.toString();
}

void IniSettingsStore::write(const QString &section, const QString &key, const QString &value)
{
    m_settings->setValue(SettingsKey(section, key), value);
}

void IniSettingsStore::remove(const QString &section, const QString &key)
{
    m_settings->remove(SettingsKey(section, key));
}

bool IniSettingsStore::sync()
{
    m_settings->sync();
    // A format error met while reading a hand-edited file stays in status() but
    // does not stop the file from being written again.
    return m_settings->status() != QSettings::AccessError;
}

QString IniSettingsStore::filePath() const
{
    return m_settings->fileName();
}
