/*
 * Exercises a settings service against real INI files and the session's keyring: default values,
 * text conversion, saving, the list of deleted items, and files that are damaged or cannot be
 * written. A typical test builds a SettingsFixture, writes raw text through its store, calls
 * LoadSettings and compares the resulting fields. Persistence is checked from outside the service,
 * by reading the raw bytes, by opening a separate QSettings, or by starting a second fixture on
 * the same path. Expected folder names come from XDG_DATA_HOME and XDG_CONFIG_HOME, so both must
 * be set before the tests run.
 */
#include "core/SecretVault.h"
#include "core/Settings.h"
#include "platform/IniSettingsStore.h"
#include "platform/LibsecretStore.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Deliberately without a trailing slash: the default AppPath is expected to be this text plus one
// "/".
const QString kProgramFolder = u"/opt/quorvia/bin"_s;

// A settings service over an INI file of its own and the session's keyring.
struct SettingsFixture
{
    // An empty iniPath selects settings.ini in the fixture's own temporary folder. Passing another
    // fixture's store.filePath() makes both work on one file, which is how a restart of the
    // program is imitated.
    explicit SettingsFixture(const QString &applicationName = u"Agencia Prueba"_s, const QString &iniPath = {})
        : vault(secrets, applicationName), store(iniPath.isEmpty() ? folder.filePath(u"settings.ini"_s) : iniPath),
          service(applicationName, kProgramFolder, store, vault)
    {
    }

    // A file that cannot be opened gives empty bytes, and those contain no key at all. A check
    // that some text is absent therefore means something only next to a check that expected text
    // is present.
    QByteArray rawFile() const
    {
        QFile file(store.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // What another program reading the file sees right now.
    QString onDisk(const QString &section, const QString &key) const
    {
        // QSettings addresses a key inside an INI section as "section/key". A missing key comes
        // back as a null string, which QCOMPARE treats as equal to an empty one.
        return QSettings(store.filePath(), QSettings::IniFormat).value(section + u'/' + key).toString();
    }

    // The declaration order matters, because members are built from top to bottom and destroyed in
    // reverse. The store's path comes from folder, the vault uses secrets, and the service uses
    // both store and vault. The temporary folder is removed last, once nothing works on the file
    // in it any more.
    QTemporaryDir folder;
    LibsecretStore secrets;
    SecretVault vault;
    IniSettingsStore store;
    SettingsService service;
};

// Read on each call rather than kept in a constant, so a value set during test start-up is seen.
// If the variable is unset, this gives an empty string and the expected paths start at "/".
QString DataHome()
{
    return qEnvironmentVariable("XDG_DATA_HOME");
}

} // namespace

// Qt Test runs each private slot as a test of its own; one with a matching _data slot runs once
// per row. Fixtures are local to the slots, so neither rows nor tests share an INI file by way of
// them.
class SettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Pins the value of each listed field when nothing is stored. A changed default has to be
    // changed here too, since installations without that key would start behaving differently.
    void emptyStoreGivesEveryDefault()
    {
        SettingsFixture f;
        const Settings s = f.service.LoadSettings();
        const QString dataFolder = DataHome() + u"/Agencia Prueba/Data/"_s;
        QCOMPARE(s.DBpath, dataFolder);
        QCOMPARE(s.DBname, u"Quorvia.qdb"_s);
        QCOMPARE(s.DBpass, QString());
        QCOMPARE(s.StorageMethod, qint16(1));
        QCOMPARE(s.StoragePath, u"/"_s);
        QCOMPARE(s.FTPUser, QString());
        QCOMPARE(s.FTPPass, QString());
        QCOMPARE(s.FTPServer, QString());
        QCOMPARE(s.FTPPath, u"/"_s);
        QCOMPARE(s.TemplateNum, qint16(0));
        // Not a constant: the default template lies in the data folder, so this value depends on
        // DBpath.
        QCOMPARE(s.TemplPath, dataFolder + u"Default.qvt"_s);
        QCOMPARE(s.TemplMaxEmph, qint16(6));
        QCOMPARE(s.UIDefPictPath, QString());
        QCOMPARE(s.UIAutoSave, true);
        QCOMPARE(s.UIPassword, QString());
        QCOMPARE(s.LastWebUpdate, QString());
        QCOMPARE(s.DeletedItems, QString());
        QCOMPARE(s.UICurrentLang, u"ES"_s);
        QCOMPARE(s.DefaultLang, u"ES"_s);
        QCOMPARE(s.UserLangs, u"ES"_s);
        QCOMPARE(s.TemplateLangs, u"ES"_s);
        QCOMPARE(s.AppPath, kProgramFolder + u'/');
        QCOMPARE(s.MultiUser, false);
        QCOMPARE(s.PZuser, QString());
        QCOMPARE(s.PZpass, QString());
        QCOMPARE(s.PZurl, u"www.portanza.es"_s);
        QCOMPARE(s.PZname, u"Portanza"_s);
        QCOMPARE(s.LoanPerc, qint16(100));
        QCOMPARE(s.LoanInterest, u"3.5"_s);
        QCOMPARE(s.LoanYears, qint16(35));

        // Compares the whole structure as well, so loading from an empty store and asking for the
        // defaults cannot drift apart.
        QVERIFY(s == f.service.DefaultSettings());
        QVERIFY2(!QFile::exists(f.store.filePath()), "loading must not create the file");
    }

    // Built by hand because SettingsFixture always passes kProgramFolder, which has no final
    // slash. Here the folder already ends in one, and the result must not become "/opt/quorvia//".
    void programFolderWithSlashKeepsOne()
    {
        QTemporaryDir folder;
        LibsecretStore secrets;
        SecretVault vault(secrets, u"Agencia Prueba"_s);
        IniSettingsStore store(folder.filePath(u"settings.ini"_s));
        SettingsService service(u"Agencia Prueba"_s, u"/opt/quorvia/"_s, store, vault);
        QCOMPARE(service.LoadSettings().AppPath, u"/opt/quorvia/"_s);
    }

    // With only DBpath stored, TemplPath is derived from it: "/srv/catálogo/" gives
    // "/srv/catálogo/Default.qvt". The default therefore has to be worked out after DBpath is
    // loaded, not taken from the default data folder.
    void templatePathDefaultFollowsStoredDataFolder()
    {
        SettingsFixture f;
        f.store.write(u"Params"_s, u"DBpath"_s, u"/srv/catálogo/"_s);
        QCOMPARE(f.service.LoadSettings().TemplPath, u"/srv/catálogo/Default.qvt"_s);

        // DBpath is still stored at this point, so this shows that an explicit TemplPath wins over
        // the derived one.
        f.store.write(u"Templates"_s, u"TemplPath"_s, u"/plantillas/Mar.qvt"_s);
        QCOMPARE(f.service.LoadSettings().TemplPath, u"/plantillas/Mar.qvt"_s);
    }

    // The present column separates a key that does not exist from one stored with empty text, as
    // an empty stored value alone could mean either.
    void trailingSeparatorRules_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        const QString params = u"Params"_s, ui = u"UI"_s;
        // The two keys differ on empty input: StoragePath becomes "/", while UIDefPictPath stays
        // empty, because a slash added there would turn "no folder" into the root folder.
        // Non-empty values are treated alike, so "/mnt/web" gains a slash and "/mnt/web/" keeps
        // its single one.
        QTest::newRow("StoragePath absent") << params << u"StoragePath"_s << false << QString() << u"/"_s;
        QTest::newRow("StoragePath empty") << params << u"StoragePath"_s << true << QString() << u"/"_s;
        QTest::newRow("StoragePath bare") << params << u"StoragePath"_s << true << u"/mnt/web"_s << u"/mnt/web/"_s;
        QTest::newRow("StoragePath ended") << params << u"StoragePath"_s << true << u"/mnt/web/"_s << u"/mnt/web/"_s;
        QTest::newRow("UIDefPictPath absent") << ui << u"UIDefPictPath"_s << false << QString() << QString();
        QTest::newRow("UIDefPictPath empty") << ui << u"UIDefPictPath"_s << true << QString() << QString();
        QTest::newRow("UIDefPictPath bare")
            << ui << u"UIDefPictPath"_s << true << u"/home/ana/Fotos"_s << u"/home/ana/Fotos/"_s;
        QTest::newRow("UIDefPictPath ended")
            << ui << u"UIDefPictPath"_s << true << u"/home/ana/Fotos/"_s << u"/home/ana/Fotos/"_s;
    }

    void trailingSeparatorRules()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(bool, present);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        SettingsFixture f;
        // For the absent rows nothing is written, so the load meets a store without the key.
        if (present)
            f.store.write(section, key, stored);
        const Settings &s = f.service.LoadSettings();
        QCOMPARE(key == u"StoragePath"_s ? s.StoragePath : s.UIDefPictPath, expected);
        // Only on load: the other folder keys keep what is stored.
        f.store.write(u"Params"_s, u"FTPPath"_s, u"/www"_s);
        QCOMPARE(f.service.LoadSettings().FTPPath, u"/www"_s);
    }

    // The same text goes to two keys whose defaults are opposite. Where the two results differ, as
    // for "abc" with true and false, each key fell back to its own default; where they agree, the
    // text itself decided.
    void booleanConversion_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("autoSave");  // default true
        QTest::addColumn<bool>("multiUser"); // default false
        QTest::newRow("1") << u"1"_s << true << true;
        QTest::newRow("0") << u"0"_s << false << false;
        QTest::newRow("other number 7") << u"7"_s << true << true;
        // Any non-zero number in these rows counts as true, not just 1, and the words are accepted
        // whatever their case.
        QTest::newRow("negative number") << u"-1"_s << true << true;
        QTest::newRow("True") << u"True"_s << true << true;
        QTest::newRow("false") << u"false"_s << false << false;
        QTest::newRow("FALSE") << u"FALSE"_s << false << false;
        QTest::newRow("text abc: defaults") << u"abc"_s << true << false;
        QTest::newRow("empty: defaults") << QString() << true << false;
    }

    void booleanConversion()
    {
        QFETCH(QString, stored);
        QFETCH(bool, autoSave);
        QFETCH(bool, multiUser);
        SettingsFixture f;
        f.store.write(u"UI"_s, u"UIAutoSave"_s, stored);
        f.store.write(u"Params"_s, u"MultiUser"_s, stored);
        const Settings &s = f.service.LoadSettings();
        QCOMPARE(s.UIAutoSave, autoSave);
        QCOMPARE(s.MultiUser, multiUser);
    }

    // When converts is false the value column is ignored and each key must give its own default.
    // The limits are those of qint16, the type of the fields.
    void integerConversion_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<int>("value");
        QTest::newRow("12") << u"12"_s << true << 12;
        QTest::newRow("-5") << u"-5"_s << true << -5;
        QTest::newRow("largest 16-bit") << u"32767"_s << true << 32767;
        QTest::newRow("smallest 16-bit") << u"-32768"_s << true << -32768;
        QTest::newRow("abc") << u"abc"_s << false << 0;
        // Out-of-range numbers must be refused, not cut down: 70000 forced into 16 bits would
        // become 4464, and 32768 would become -32768, both of which look like real settings.
        QTest::newRow("70000 too large") << u"70000"_s << false << 0;
        QTest::newRow("32768 too large") << u"32768"_s << false << 0;
        QTest::newRow("decimal") << u"2.5"_s << false << 0;
        QTest::newRow("empty") << QString() << false << 0;
    }

    // Stores one text under all five integer keys and loads once, so the conversion rule is proved
    // for each field and not just for one of them.
    void integerConversion()
    {
        QFETCH(QString, stored);
        QFETCH(bool, converts);
        QFETCH(int, value);
        // Ties a stored key to its field through a pointer to member, which lets a single loop
        // check them all. The fallbacks are all different except in being integers, so a mixed-up
        // default shows.
        struct IntegerKey
        {
            QString section, key;
            qint16 Settings::*field;
            qint16 fallback;
        };
        const IntegerKey keys[] = {
            {u"Params"_s, u"StorageMethod"_s, &Settings::StorageMethod, 1},
            {u"Templates"_s, u"TemplateNum"_s, &Settings::TemplateNum, 0},
            {u"Templates"_s, u"TemplMaxEmph"_s, &Settings::TemplMaxEmph, 6},
            {u"LoanCalc"_s, u"LoanPerc"_s, &Settings::LoanPerc, 100},
            {u"LoanCalc"_s, u"LoanYears"_s, &Settings::LoanYears, 35},
        };
        SettingsFixture f;
        for (const IntegerKey &k : keys)
            f.store.write(k.section, k.key, stored);
        const Settings &s = f.service.LoadSettings();
        for (const IntegerKey &k : keys)
            QCOMPARE(s.*k.field, converts ? qint16(value) : k.fallback);
    }

    // Fixes the order of the key table and which keys are saved. Eight names appear only in the
    // first list, among them PZurl, PZname and the Maker and Update keys: they are loaded but not
    // written back. A new key has to be added to the first list, and to the second as well if its
    // written flag is set.
    void keyTableOrder()
    {
        QStringList loadOrder, saveOrder;
        for (const SettingKey &key : SettingKeys()) {
            // The table holds its names as UTF-16 text ended by a zero, which fromUtf16 measures
            // by itself when no length is given.
            loadOrder << QString::fromUtf16(key.name);
            if (key.written)
                saveOrder << QString::fromUtf16(key.name);
        }
        QCOMPARE(loadOrder.join(u' '),
                 u"DBpath DBname DBpass StorageMethod StoragePath FTPUser FTPPass FTPServer FTPPath TemplateNum "
                 u"TemplPath TemplMaxEmph UIDefPictPath UIAutoSave UIPassword LastWebUpdate DeletedItems "
                 u"UICurrentLang DefaultLang UserLangs TemplateLangs AppPath MultiUser PZuser PZpass PZurl PZname "
                 u"LoanPerc LoanInterest LoanYears MakerWebAddress FTPSecurity FTPKeyFile FTPConnections FTPDeleteMax "
                 u"SiteAddress "
                 u"UpdateBaseAddress UpdatePublicKey MakerTemplatesAddress MakerDesignEmail MakerPhone "
                 u"UIWindowPlace UIListColumns"_s);
        QCOMPARE(saveOrder.join(u' '),
                 u"DBpath DBname DBpass StorageMethod StoragePath FTPUser FTPPass FTPServer FTPPath TemplateNum "
                 u"TemplPath TemplMaxEmph UIDefPictPath UIAutoSave UIPassword LastWebUpdate DeletedItems "
                 u"UICurrentLang DefaultLang UserLangs TemplateLangs AppPath MultiUser PZuser PZpass "
                 u"LoanPerc LoanInterest LoanYears FTPSecurity FTPKeyFile FTPConnections FTPDeleteMax SiteAddress "
                 u"UIWindowPlace UIListColumns"_s);
    }

    // Every value assigned here differs from its default, so a key that is not saved, or not read
    // back, makes the final comparison fail. PZurl and PZname are left alone because saving does
    // not write them.
    void savedValuesLoadBack()
    {
        SettingsFixture first;
        Settings s = first.service.LoadSettings();
        s.DBpath = u"/srv/datos/"_s;
        s.DBname = u"postgresql://catalogo.local/agencia"_s;
        s.StorageMethod = 0;
        s.StoragePath = u"/mnt/web/"_s;
        s.FTPUser = u"agencia"_s;
        s.FTPServer = u"ftp.agencia.es"_s;
        s.FTPPath = u"/public_html/"_s;
        s.TemplateNum = 4;
        // Accents, a comma, "=", ";" and "#" all have a meaning or an encoding of their own in INI
        // files, so this value checks the quoting as well.
        s.TemplPath = u"/plantillas/Año, nuevo = 2; #1.qvt"_s;
        s.TemplMaxEmph = 9;
        s.UIDefPictPath = u"/home/ana/Fotos/"_s;
        s.UIAutoSave = false;
        s.LastWebUpdate = u"2024-05-01T10:00:00"_s;
        s.DeletedItems = u"P10001|I1000100"_s;
        s.UICurrentLang = u"EN"_s;
        s.DefaultLang = u"FR"_s;
        s.UserLangs = u"ES|EN|FR"_s;
        s.TemplateLangs = u"ES|EN"_s;
        s.AppPath = u"/usr/share/quorvia/"_s;
        s.MultiUser = true;
        s.PZuser = u"ana@agencia.es"_s;
        s.LoanPerc = 80;
        s.LoanInterest = u"4.25"_s;
        s.LoanYears = 25;
        QVERIFY(first.service.SaveSettings(s));
        // A successful save also makes the saved values the service's current ones, without
        // another load.
        QCOMPARE(first.service.settings(), s);

        // Opens the same file while first is still in scope; its temporary folder, and the file
        // with it, would be deleted otherwise.
        SettingsFixture second(u"Agencia Prueba"_s, first.store.filePath());
        QCOMPARE(second.service.LoadSettings(), s);
    }

    void saveWritesDigitBooleansAndNeverPortalHostOrName_data()
    {
        QTest::addColumn<bool>("autoSave");
        QTest::addColumn<bool>("multiUser");
        QTest::newRow("defaults") << true << false;
        QTest::newRow("flipped") << false << true;
    }

    // Looks at the raw bytes because a reader would accept "true" as readily as "1". The line
    // breaks on both sides make the whole line match, which rules out quotes and longer values
    // such as "10". StorageMethod was not changed, so its presence shows that defaults are written
    // too.
    void saveWritesDigitBooleansAndNeverPortalHostOrName()
    {
        QFETCH(bool, autoSave);
        QFETCH(bool, multiUser);
        SettingsFixture f;
        Settings s = f.service.LoadSettings();
        s.UIAutoSave = autoSave;
        s.MultiUser = multiUser;
        QVERIFY(f.service.SaveSettings(s));
        const QByteArray raw = f.rawFile();
        QVERIFY2(raw.contains(autoSave ? "\nUIAutoSave=1\n" : "\nUIAutoSave=0\n"), raw.constData());
        QVERIFY2(raw.contains(multiUser ? "\nMultiUser=1\n" : "\nMultiUser=0\n"), raw.constData());
        QVERIFY2(raw.contains("\nStorageMethod=1\n"), raw.constData());
        QVERIFY(!raw.contains("PZurl"));
        QVERIFY(!raw.contains("PZname"));
    }

    // Values put in the file by hand are loaded, yet a save leaves them as they are. PZurl is
    // changed in memory to "otro.example" and the file must still hold "pruebas.portanza.es"
    // afterwards.
    void portalHostAndNamePlacedByHandAreHonoured()
    {
        SettingsFixture f;
        f.store.write(u"Portanza"_s, u"PZurl"_s, u"pruebas.portanza.es"_s);
        f.store.write(u"Portanza"_s, u"PZname"_s, u"Portal Pruebas"_s);
        Settings s = f.service.LoadSettings();
        QCOMPARE(s.PZurl, u"pruebas.portanza.es"_s);
        QCOMPARE(s.PZname, u"Portal Pruebas"_s);
        s.PZurl = u"otro.example"_s;
        QVERIFY(f.service.SaveSettings(s));
        QCOMPARE(f.onDisk(u"Portanza"_s, u"PZurl"_s), u"pruebas.portanza.es"_s);
        QCOMPARE(f.onDisk(u"Portanza"_s, u"PZname"_s), u"Portal Pruebas"_s);
    }

    void recordDeletedItem_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QStringList>("recorded"); // kind and id alternate
        QTest::addColumn<QString>("expected");
        QTest::newRow("same product twice")
            << QString() << QStringList{u"P"_s, u"10001"_s, u"P"_s, u"10001"_s} << u"P10001"_s;
        QTest::newRow("product then picture")
            << QString() << QStringList{u"P"_s, u"10001"_s, u"I"_s, u"1000100"_s} << u"P10001|I1000100"_s;
        // "P10001" is the beginning of "P100010", so a plain text search would wrongly find it
        // listed. Whole entries between the separators have to be compared.
        QTest::newRow("longer id already listed")
            << u"P100010"_s << QStringList{u"P"_s, u"10001"_s} << u"P100010|P10001"_s;
        QTest::newRow("listed in the middle")
            << u"P1|P10001|I7"_s << QStringList{u"P"_s, u"10001"_s} << u"P1|P10001|I7"_s;
        // The kind is part of the identity: I5 is added although P5 is already there.
        QTest::newRow("same number, other kind") << u"P5"_s << QStringList{u"I"_s, u"5"_s} << u"P5|I5"_s;
    }

    void recordDeletedItem()
    {
        QFETCH(QString, listed);
        QFETCH(QStringList, recorded);
        QFETCH(QString, expected);
        SettingsFixture f;
        // With an empty list the key is left out altogether, so those rows start from a store that
        // has never been written.
        if (!listed.isEmpty()) {
            f.store.write(u"Params"_s, u"DeletedItems"_s, listed);
            QVERIFY(f.store.sync());
        }
        QCOMPARE(f.service.LoadSettings().DeletedItems, listed);
        // Steps through kind and id in pairs. Recording an entry that is already listed must still
        // report success, as the first row does with its second pair.
        for (qsizetype i = 0; i + 1 < recorded.size(); i += 2)
            QVERIFY(f.service.RecordDeletedItem(recorded.at(i), recorded.at(i + 1)));
        QCOMPARE(f.service.settings().DeletedItems, expected);

        // On disk at once, without any SaveSettings, and nothing else with it.
        QCOMPARE(f.onDisk(u"Params"_s, u"DeletedItems"_s), expected);
        // Had the call saved all settings, DBname would be in the file. Recording a deletion must
        // not also store other values that happen to be in memory.
        QVERIFY(!f.rawFile().contains("DBname"));
        SettingsFixture nextStart(u"Agencia Prueba"_s, f.store.filePath());
        QCOMPARE(nextStart.service.LoadSettings().DeletedItems, expected);
    }

    // Two application names share one config folder and one keyring. The name alone must keep them
    // apart, in the INI file name, in the data folder and in the secrets.
    void anotherApplicationNameStartsEmpty()
    {
        const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
        LibsecretStore secrets;
        {
            IniSettingsStore store = IniSettingsStore::forApplication(u"Agencia Norte"_s);
            QCOMPARE(store.filePath(), configHome + u"/Agencia Norte.ini"_s);
            SecretVault vault(secrets, u"Agencia Norte"_s);
            SettingsService north(u"Agencia Norte"_s, kProgramFolder, store, vault);
            Settings s = north.LoadSettings();
            s.DBname = u"Norte.qdb"_s;
            s.TemplMaxEmph = 3;
            // Goes in under the northern name through the same LibsecretStore that the southern
            // vault uses below, so a secret looked up without the application name would turn up
            // there.
            s.FTPPass = u"clave-del-norte"_s;
            QVERIFY(north.SaveSettings(s));
            QVERIFY(north.RecordDeletedItem(u"P"_s, u"42"_s));
        }
        IniSettingsStore store = IniSettingsStore::forApplication(u"Agencia Sur"_s);
        QCOMPARE(store.filePath(), configHome + u"/Agencia Sur.ini"_s);
        SecretVault vault(secrets, u"Agencia Sur"_s);
        SettingsService south(u"Agencia Sur"_s, kProgramFolder, store, vault);
        const Settings s = south.LoadSettings();
        QCOMPARE(s, south.DefaultSettings());
        QCOMPARE(s.DBpath, DataHome() + u"/Agencia Sur/Data/"_s);
        // The northern file is still in place, so the southern defaults are not simply the result
        // of its having been removed.
        QVERIFY(QFile::exists(configHome + u"/Agencia Norte.ini"_s));
    }

    // The name becomes a file name, so each "/" is replaced by "_" and the result stays directly
    // in the config folder. Dots within a longer name are kept.
    void applicationNameStaysInsideTheConfigFolder_data()
    {
        QTest::addColumn<QString>("applicationName");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("parent folders") << u"../../etc/passwd"_s << u".._.._etc_passwd.ini"_s;
        QTest::newRow("absolute") << u"/tmp/x"_s << u"_tmp_x.ini"_s;
        // A name of just ".." gets a leading "_", giving "_" + ".." + ".ini", and an empty name
        // becomes "_" in the same way. Accented letters pass through unchanged.
        QTest::newRow("dot dot") << u".."_s << u"_...ini"_s;
        QTest::newRow("empty") << QString() << u"_.ini"_s;
        QTest::newRow("accents kept") << u"Inmobiliaria Ávila"_s << u"Inmobiliaria Ávila.ini"_s;
    }

    void applicationNameStaysInsideTheConfigFolder()
    {
        QFETCH(QString, applicationName);
        QFETCH(QString, fileName);
        QCOMPARE(IniSettingsStore::filePathFor(applicationName),
                 qEnvironmentVariable("XDG_CONFIG_HOME") + u'/' + fileName);
    }

    // ShowAPIlogo and UpdateCompiledVersion are not in the key table, so they have their own
    // access methods and a full save must leave them alone. ShowAPIlogo reads as "0" until set,
    // and its setter reaches the disk without SaveSettings.
    void keysHandledElsewhere()
    {
        SettingsFixture f(u"Agencia"_s);
        QCOMPARE(f.service.ShowAPIlogo(), u"0"_s);
        QVERIFY(f.service.setShowAPIlogo(u"1"_s));
        QCOMPARE(f.onDisk(u"Params"_s, u"ShowAPIlogo"_s), u"1"_s);
        QVERIFY(f.service.SaveSettings(f.service.LoadSettings()));
        QCOMPARE(f.service.ShowAPIlogo(), u"1"_s);

        QCOMPARE(f.service.UpdateCompiledVersion(), QString());
        // Under the installer's fixed name, not under this application's own.
        f.store.write(u"Params"_s, u"UpdateCompiledVersion"_s, u"000000000001"_s);
        QVERIFY(f.store.sync());
        // Placed in the same folder as the fixture's settings.ini, which is where the service has
        // to look for it. The service's own file holds a different value, so the result shows
        // which of the two was read.
        QSettings installer(QDir(f.folder.path()).filePath(u"Quorvia Doredididoziv.ini"_s), QSettings::IniFormat);
        installer.setValue(u"Params/UpdateCompiledVersion"_s, u"202405011200"_s);
        installer.sync();
        QCOMPARE(f.service.UpdateCompiledVersion(), u"202405011200"_s);

        // When the application itself bears the fixed name, its own store is the source, even
        // though the file is called settings.ini here.
        SettingsFixture installed(u"Quorvia Doredididoziv"_s);
        installed.store.write(u"Params"_s, u"UpdateCompiledVersion"_s, u"202312240900"_s);
        QCOMPARE(installed.service.UpdateCompiledVersion(), u"202312240900"_s);
    }

    // The parent of the INI path is a regular file, so the path cannot be created by any user;
    // removing write permission would not stop root. Loading comes first and must cope, and then
    // each of the three ways of writing has to return false.
    void unwritableFileIsReported()
    {
        QTemporaryDir folder;
        QFile blocker(folder.filePath(u"not-a-folder"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SettingsFixture f(u"Agencia Prueba"_s, blocker.fileName() + u"/settings.ini"_s);
        f.service.LoadSettings();
        QVERIFY(!f.service.SaveSettings());
        QVERIFY(!f.service.RecordDeletedItem(u"P"_s, u"1"_s));
        QVERIFY(!f.service.setShowAPIlogo(u"1"_s));
    }

    // The damage is a section header without its bracket, a quote that is never closed, and a key
    // of raw bytes that are not valid UTF-8. DBname stands before all of it and must survive.
    void damagedFileIsReadAsFarAsPossibleAndRewritten()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"settings.ini"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Params]\nDBname=Agencia.qdb\n[Templates\nTemplMaxEmph=\"9\n\x01\xff=3\n");
        file.close();
        SettingsFixture f(u"Agencia Prueba"_s, path);
        Settings s = f.service.LoadSettings();
        QCOMPARE(s.DBname, u"Agencia.qdb"_s);
        s.LoanYears = 20;
        // The remaining fields may hold whatever could be read. What counts is that saving them
        // gives a file from which exactly the same settings load again.
        QVERIFY(f.service.SaveSettings(s));
        SettingsFixture reread(u"Agencia Prueba"_s, path);
        QCOMPARE(reread.service.LoadSettings(), s);
    }

    // Each text has something the INI format or QSettings could change: commas make lists, ";"
    // starts a comment, outer blanks are trimmed, a leading "@" marks a typed value, and
    // backslashes and line breaks need escaping.
    void storeKeepsTextExactly_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << QString();
        QTest::newRow("commas") << u"a, b,c"_s;
        QTest::newRow("ini syntax") << u"x = [y]; #z"_s;
        QTest::newRow("leading and trailing blanks") << u"  dos  "_s;
        QTest::newRow("at sign") << u"@Variant(1)"_s;
        QTest::newRow("quotes and backslash") << u"\"C:\\Datos\\\""_s;
        QTest::newRow("accents and euro") << u"Año € ñ"_s;
        QTest::newRow("line break") << u"uno\ndos"_s;
    }

    // Reads the value once from the store that wrote it and once from a new store on the same
    // path, since the first read alone would not prove that the file is right. A missing key gives
    // nullopt, whereas stored empty text gives an optional holding an empty string; callers rely
    // on that to choose defaults.
    void storeKeepsTextExactly()
    {
        QFETCH(QString, value);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"store.ini"_s);
        {
            IniSettingsStore store(path);
            QCOMPARE(store.read(u"Params"_s, u"Value"_s), std::nullopt);
            store.write(u"Params"_s, u"Value"_s, value);
            QCOMPARE(store.read(u"Params"_s, u"Value"_s), std::optional<QString>(value));
            QVERIFY(store.sync());
        }
        IniSettingsStore reread(path);
        QCOMPARE(reread.read(u"Params"_s, u"Value"_s), std::optional<QString>(value));
        // The same key name in another section must not be found.
        QCOMPARE(reread.read(u"UI"_s, u"Value"_s), std::nullopt);
        reread.remove(u"Params"_s, u"Value"_s);
        QCOMPARE(reread.read(u"Params"_s, u"Value"_s), std::nullopt);
        QVERIFY(reread.sync());
        // A third store, opened after the sync, shows that the removal reached the file and not
        // just the open store.
        QCOMPARE(IniSettingsStore(path).read(u"Params"_s, u"Value"_s), std::nullopt);
    }

    // QSettings splits an unquoted value at its commas into a list, and a list of several parts
    // turns into an empty string. The store must return the text as typed, including the blank
    // after the comma.
    void handEditedListReadsAsText()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"store.ini"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Params]\nUserLangs=ES, EN\nFTPServer=ftp.example\n");
        file.close();
        IniSettingsStore store(path);
        QCOMPARE(store.read(u"Params"_s, u"UserLangs"_s), std::optional<QString>(u"ES, EN"_s));
        QCOMPARE(store.read(u"Params"_s, u"FTPServer"_s), std::optional<QString>(u"ftp.example"_s));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output is included below, after the
// full class definition it depends on.
QV_TEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
