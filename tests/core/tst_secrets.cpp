/*
 * Checks that passwords go to the desktop's secret service and stay out of the settings file, and
 * that without the service they last only as long as the vault in memory. Settings pass through
 * SettingsService, which splits them between an INI store and a SecretVault; the vault sits on a
 * SecretStore, either the real libsecret one or a scripted one. SecretsTest runs against a working
 * keyring and starts this same binary again, with another bus address, for the cases where the
 * service is absent or silent. main() chooses the test class from the first argument, and the
 * parent judges a child by its exit code and printed results.
 */
#include "core/SecretVault.h"
#include "core/Settings.h"
#include "platform/IniSettingsStore.h"
#include "platform/LibsecretStore.h"
#include "support/TestMain.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// Arguments with which the test binary runs itself as a child process whose
// session bus is missing or never answers.
const QString kWithoutServiceArgument = u"--without-secret-service"_s;
// RunSelf() passes these arguments and main() compares them, so both sides must use the same
// constant.
const QString kSilentServiceArgument = u"--silent-secret-service"_s;

// Secrets a child sets; the parent then searches every file of the test's
// folders for them.
const QString kSessionFtpSecret = u"sólo-en-memoria-FTP-4b1e"_s;
// Parent and child run the same binary, so the parent knows what to search for without the secrets
// passing through a command line or a file.
const QString kSessionPortalSecret = u"sólo-en-memoria-PZ-91c7"_s;
// A fixed name, unlike UniqueApplicationName(), because parent and child must arrive at the same
// settings path and the same keyring entries.
const QString kChildApplication = u"Agencia Sin Llavero"_s;

// Keyring entries are told apart by application name, so a fresh UUID keeps a test from finding
// what another test or an earlier run stored.
QString UniqueApplicationName()
{
    return u"Agencia "_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A file that cannot be opened reads as empty, and an empty text contains no secret. Tests that
// look for the absence of something in the settings file therefore also look for FTPUser=agencia
// in it.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files under `folder` whose bytes hold `text` (UTF-8 or UTF-16).
QStringList FilesHolding(const QString &folder, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The bytes of the string as held in memory: two per QChar, in the machine's byte order and
    // without a terminator.
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QStringList found;
    // Without Hidden the search would pass over dot files and everything inside dot folders, where
    // settings and keyrings are often kept.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray bytes = ReadAll(path);
        if (bytes.contains(utf8) || bytes.contains(utf16))
            found << path;
    }
    return found;
}

// A settings file with secrets written in clear by hand.
void WriteClearTextSecrets(const QString &iniPath)
{
    QFile file(iniPath);
    // QVERIFY would only leave this helper and let the caller go on without its file, so a failure
    // here ends the whole process.
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(iniPath));
    // The three filled secrets share the ending en-claro, so one search finds whichever is left
    // behind. DBpass is there but empty, a case of its own: it must disappear from the file
    // without overwriting a stored secret. The file is closed when the function returns, before
    // any load reads it.
    file.write("[Params]\nFTPUser=agencia\nFTPPass=antigua-en-claro\nDBpass=\n"
               "[UI]\nUIPassword=abrir-en-claro\n[Portanza]\nPZpass=portal-en-claro\n");
}

// What a load of that file must give: the secrets it held, none of them left in it.
void VerifyClearTextSecretsTaken(const Settings &s, const QString &iniPath)
{
    // A failed check leaves only this function, so callers must ask QTest::currentTestFailed()
    // before they go on.
    QCOMPARE(s.FTPUser, u"agencia"_s);
    QCOMPARE(s.FTPPass, u"antigua-en-claro"_s);
    QCOMPARE(s.UIPassword, u"abrir-en-claro"_s);
    // The file's value is the one the user wrote last.
    QCOMPARE(s.PZpass, u"portal-en-claro"_s);
    const QByteArray raw = ReadAll(iniPath);
    QVERIFY2(!raw.contains("en-claro"), raw.constData());
    // The key names have to go as well as the values, even that of DBpass, which held nothing.
    QVERIFY2(!raw.contains("FTPPass") && !raw.contains("DBpass"), raw.constData());
    // The user name is no secret and stays, which also shows that the file was really read and not
    // merely missing.
    QVERIFY(raw.contains("FTPUser=agencia"));
}

// A secret store that answers from memory until it is told the service is gone.
class ScriptedSecretStore : public SecretStore
{
public:
    SecretResult lookup(const QString &application, const QString &key) override
    {
        // Counted before the reachable check, so failed attempts count too. A total that stands
        // still then proves that the vault did not even try.
        ++calls;
        if (!reachable)
            return SecretResult::failed(u"sin servicio"_s);
        const auto it = secrets.constFind(application + u'/' + key);
        // An absent key is a success with nothing found, not a failure. Only a failure may make
        // the vault give the service up.
        return it == secrets.cend() ? SecretResult::done() : SecretResult::foundValue(*it);
    }
    SecretResult store(const QString &application, const QString &key, const QString &value) override
    {
        ++calls;
        if (!reachable)
            return SecretResult::failed(u"sin servicio"_s);
        // Entries are keyed by application and key joined with a slash, as in Agencia/FTPPass.
        secrets.insert(application + u'/' + key, value);
        return SecretResult::done();
    }
    SecretResult remove(const QString &application, const QString &key) override
    {
        ++calls;
        if (!reachable)
            return SecretResult::failed(u"sin servicio"_s);
        // Removing a key that is not there also succeeds, as the keyring test expects of the real
        // store.
        secrets.remove(application + u'/' + key);
        return SecretResult::done();
    }

    // Tests switch this in the middle of a run to make the service go away and come back.
    bool reachable = true;
    int calls = 0;
    // Tests fill and inspect this directly, which leaves the call count untouched.
    QHash<QString, QString> secrets;
};

struct ChildRun
{
    // Stays at -1 for a child that crashed or did not finish. From a normal run, QTest returns the
    // number of failures, so 0 means that all passed.
    int exitCode = -1;
    QByteArray output;
};

// Runs this test binary again with one argument and another session bus, and waits for it to end.
// A separate process lets the bus address change without disturbing the parent's own connection to
// the keyring.
ChildRun RunSelf(const QString &argument, const QString &busAddress)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
    child.setProcessEnvironment(env);
    // Both output streams go into one, so a failure message in the parent shows all that the child
    // printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {argument});
    if (!child.waitForFinished(120000)) {
        child.kill();
        // Waits for the killed process to be gone, so that its last output can be read and no
        // running child is left to the QProcess destructor.
        child.waitForFinished();
        return {-1, child.readAll() + "\n(child did not finish)"};
    }
    // The exit code means nothing after a crash, so it is used only for a normal exit.
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1, child.readAll()};
}

} // namespace

// Runs in a child process whose session bus does not exist.
class WithoutSecretServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secretsLiveInMemoryForTheSessionOnly()
    {
        QElapsedTimer clock;
        clock.start();
        LibsecretStore secrets;
        SecretVault vault(secrets, kChildApplication);
        QVERIFY(!vault.serviceAvailable());
        // The time covers creating the store and the vault as well as the first question to the
        // service.
        QVERIFY2(clock.elapsed() < 5000, "an absent service must fail at once");

        IniSettingsStore store = IniSettingsStore::forApplication(kChildApplication);
        SettingsService service(kChildApplication, u"/opt/quorvia"_s, store, vault);
        Settings s = service.LoadSettings();
        QCOMPARE(s.FTPPass, QString());
        s.FTPUser = u"agencia"_s;
        s.FTPPass = kSessionFtpSecret;
        s.PZpass = kSessionPortalSecret;
        // Saving succeeds although the secrets could not reach the service: the plain settings are
        // written and the vault keeps the rest.
        QVERIFY(service.SaveSettings(s));

        const QByteArray raw = ReadAll(store.filePath());
        // Shows that the file was written at all; without this the absence checks below would also
        // hold for a missing file.
        QVERIFY(raw.contains("FTPUser=agencia"));
        QVERIFY(!raw.contains(kSessionFtpSecret.toUtf8()));
        QVERIFY(!raw.contains(kSessionPortalSecret.toUtf8()));
        QVERIFY(!raw.contains("FTPPass"));

        // Same session: the vault still has them.
        const Settings again = service.LoadSettings();
        QCOMPARE(again.FTPPass, kSessionFtpSecret);
        QCOMPARE(again.PZpass, kSessionPortalSecret);
        QCOMPARE(again.UIPassword, QString());

        // Said once.
        QCOMPARE(vault.takeUnavailableNotice(), std::optional<QString>(SecretVault::unavailableNoticeText()));
        QCOMPARE(vault.takeUnavailableNotice(), std::nullopt);
        // Taking the notice only marks it as told. The service remains unavailable for this vault.
        QVERIFY(!vault.serviceAvailable());

        // Next start: nothing to be found.
        LibsecretStore nextSecrets;
        // New objects play the part of a restart, since the session's secrets live in the first
        // vault alone. FTPUser comes back from the file, while the two passwords are gone.
        SecretVault nextVault(nextSecrets, kChildApplication);
        IniSettingsStore nextStore = IniSettingsStore::forApplication(kChildApplication);
        SettingsService nextService(kChildApplication, u"/opt/quorvia"_s, nextStore, nextVault);
        const Settings next = nextService.LoadSettings();
        QCOMPARE(next.FTPUser, u"agencia"_s);
        QCOMPARE(next.FTPPass, QString());
        QCOMPARE(next.PZpass, QString());
        QVERIFY(nextVault.takeUnavailableNotice().has_value());
    }

    void clearTextSecretIsKeptForTheSession()
    {
        // A file of its own, so that the clear-text passwords do not overwrite the settings saved
        // by the previous slot, which the parent later expects to find.
        const QString iniPath = IniSettingsStore::filePathFor(kChildApplication + u" en claro"_s);
        WriteClearTextSecrets(iniPath);
        LibsecretStore secrets;
        SecretVault vault(secrets, kChildApplication);
        IniSettingsStore store(iniPath);
        SettingsService service(kChildApplication, u"/opt/quorvia"_s, store, vault);
        VerifyClearTextSecretsTaken(service.LoadSettings(), iniPath);
        if (QTest::currentTestFailed())
            return;

        const std::optional<QString> notice = service.takeClearTextSecretsNotice();
        QVERIFY(notice.has_value());
        // The notice must name the file and say that the secrets last for this session only, and
        // it must not repeat any of them.
        QVERIFY2(notice->contains(iniPath) && notice->contains(u"sólo durante esta sesión"_s) &&
                     !notice->contains(u"en-claro"_s),
                 qPrintable(*notice));
        // Kept as every other secret of a session without the service.
        QCOMPARE(service.LoadSettings().FTPPass, u"antigua-en-claro"_s);
        QVERIFY(vault.takeUnavailableNotice().has_value());
    }
};

// Runs in a child process whose session bus accepts the connection and then
// never answers.
class SilentSecretServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void callsGiveUpAfterTheirTimeout()
    {
        using namespace std::chrono_literals;
        // A short timeout keeps the test quick. The lookup and the store below may each use it up,
        // about 1.6 s together, and the limit of 6 s leaves room for a slow machine.
        LibsecretStore secrets(800ms);
        QElapsedTimer clock;
        clock.start();
        const SecretResult lookup = secrets.lookup(kChildApplication, u"FTPPass"_s);
        QVERIFY(!lookup.ok);
        QVERIFY(!lookup.error.isEmpty());
        const SecretResult stored = secrets.store(kChildApplication, u"FTPPass"_s, kSessionFtpSecret);
        QVERIFY(!stored.ok);
        // An error text may end up in a log or on screen, so it must not carry the value that
        // could not be stored.
        QVERIFY(!stored.error.contains(kSessionFtpSecret));
        QVERIFY2(clock.elapsed() < 6000, qPrintable(u"took %1 ms"_s.arg(clock.elapsed())));

        // Once the vault has met a silent service it does not wait for it again.
        SecretVault vault(secrets, kChildApplication);
        // The vault's first contact may use up the timeout, which is why the clock restarts only
        // after it.
        QVERIFY(!vault.store(u"FTPPass"_s, kSessionFtpSecret));
        clock.restart();
        // The result is false because nothing was stored for good, yet the value can be looked up
        // for the rest of the session.
        QVERIFY(!vault.store(u"PZpass"_s, kSessionPortalSecret));
        QCOMPARE(vault.lookup(u"FTPPass"_s), kSessionFtpSecret);
        QCOMPARE(vault.lookup(u"UIPassword"_s), QString());
        // Well under one timeout of 800 ms, so a single further wait for the bus among these three
        // calls would fail the test.
        QVERIFY(clock.elapsed() < 200);
        QVERIFY(vault.takeUnavailableNotice().has_value());
    }
};

class SecretsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // When this slot fails QTest skips the others, so a missing keyring shows up as one clear
    // failure. The lookup needs no entry to exist: ok says that the service answered, whether or
    // not something was found.
    void initTestCase()
    {
        LibsecretStore secrets;
        const SecretResult probe = secrets.lookup(u"Agencia"_s, u"(none)"_s);
        QVERIFY2(probe.ok, qPrintable(probe.error));
    }

    void keyringRoundTrip_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::newRow("plain") << u"secreto"_s;
        QTest::newRow("accents and euro") << u"contraseña€Ñ"_s;
        // Characters that often separate or quote fields, so a secret must come back unchanged
        // even if it looks like structured text.
        QTest::newRow("separators") << u"a|b#c=d;e\"f'g"_s;
        QTest::newRow("long") << QString(500, u'x');
    }

    void keyringRoundTrip()
    {
        QFETCH(QString, secret);
        const QString app = UniqueApplicationName();
        LibsecretStore secrets;
        QVERIFY(secrets.store(app, u"FTPPass"_s, secret).ok);
        // Read through another store object, so the value cannot come from anything the first one
        // remembers.
        SecretResult found = LibsecretStore().lookup(app, u"FTPPass"_s);
        QVERIFY(found.ok);
        QVERIFY(found.found);
        QCOMPARE(found.value, secret);

        // Storing under the same application and key replaces the value and does not add a second
        // entry.
        QVERIFY(secrets.store(app, u"FTPPass"_s, u"otra"_s).ok);
        QCOMPARE(secrets.lookup(app, u"FTPPass"_s).value, u"otra"_s);

        QVERIFY(secrets.remove(app, u"FTPPass"_s).ok);
        found = secrets.lookup(app, u"FTPPass"_s);
        QVERIFY(found.ok);
        // After a removal, ok stays true and found turns false, which is how callers tell an
        // absent secret from a failed service.
        QVERIFY(!found.found);
        QCOMPARE(found.value, QString());
        QVERIFY2(secrets.remove(app, u"FTPPass"_s).ok, "removing nothing succeeds");
    }

    void addressesAreSeparate()
    {
        // Both applications use the same key, so only the application name keeps norte and sur
        // apart, and removing one must leave the other.
        const QString north = UniqueApplicationName(), south = UniqueApplicationName();
        LibsecretStore secrets;
        QVERIFY(secrets.store(north, u"FTPPass"_s, u"norte"_s).ok);
        QVERIFY(secrets.store(south, u"FTPPass"_s, u"sur"_s).ok);
        QCOMPARE(secrets.lookup(north, u"FTPPass"_s).value, u"norte"_s);
        QCOMPARE(secrets.lookup(south, u"FTPPass"_s).value, u"sur"_s);
        QVERIFY(!secrets.lookup(north, u"PZpass"_s).found);
        QVERIFY(secrets.remove(north, u"FTPPass"_s).ok);
        QCOMPARE(secrets.lookup(south, u"FTPPass"_s).value, u"sur"_s);
    }

    void vaultOverTheKeyring()
    {
        const QString app = UniqueApplicationName();
        LibsecretStore secrets;
        SecretVault vault(secrets, app);
        QVERIFY(vault.serviceAvailable());
        QCOMPARE(vault.takeUnavailableNotice(), std::nullopt);
        QCOMPARE(vault.lookup(u"PZpass"_s), QString());
        QVERIFY(vault.store(u"PZpass"_s, u"portal"_s));
        // A second vault has no memory of the first, so the value must have come from the keyring.
        QCOMPARE(SecretVault(secrets, app).lookup(u"PZpass"_s), u"portal"_s);
        // An empty secret leaves nothing behind.
        QVERIFY(vault.store(u"PZpass"_s, QString()));
        QVERIFY(!secrets.lookup(app, u"PZpass"_s).found);
    }

    void vaultFailsClosedWhenTheServiceGoes()
    {
        ScriptedSecretStore store;
        // Placed straight into the store, as if saved in an earlier session.
        store.secrets.insert(u"Agencia/FTPPass"_s, u"guardada"_s);
        SecretVault vault(store, u"Agencia"_s);
        QCOMPARE(vault.lookup(u"FTPPass"_s), u"guardada"_s);
        QVERIFY(vault.serviceAvailable());
        QCOMPARE(vault.takeUnavailableNotice(), std::nullopt);

        store.reachable = false;
        // This failed call is how the vault learns that the service has gone. It returns false but
        // keeps the value for the session.
        QVERIFY(!vault.store(u"PZpass"_s, u"de-la-sesion"_s));
        QVERIFY(!vault.serviceAvailable());
        const int callsWhenLost = store.calls;
        QCOMPARE(vault.lookup(u"PZpass"_s), u"de-la-sesion"_s);
        // This secret was read while the service answered, yet it is not served afterwards: once
        // the service is lost, the vault knows only what was stored since.
        QCOMPARE(vault.lookup(u"FTPPass"_s), QString());
        QVERIFY(!vault.store(u"UIPassword"_s, u"abrir"_s));
        // An empty value clears the copy in memory, just as it would clear the keyring entry.
        QVERIFY(!vault.store(u"PZpass"_s, QString()));
        QCOMPARE(vault.lookup(u"PZpass"_s), QString());
        QCOMPARE(store.calls, callsWhenLost); // not asked again this session

        // A service that comes back does not win this vault back, so the secrets of the session
        // never reach the store, as the last two checks confirm.
        store.reachable = true;
        QVERIFY(!vault.serviceAvailable());
        QCOMPARE(vault.takeUnavailableNotice(), std::optional<QString>(SecretVault::unavailableNoticeText()));
        QCOMPARE(vault.takeUnavailableNotice(), std::nullopt);
        QVERIFY(!store.secrets.contains(u"Agencia/PZpass"_s));
        QVERIFY(!store.secrets.contains(u"Agencia/UIPassword"_s));
    }

    void vaultProbesOnceBeforeAnyUse()
    {
        ScriptedSecretStore store;
        store.reachable = false;
        SecretVault vault(store, u"Agencia"_s);
        // Asking for the notice is the first use here, so the vault has to probe the service to
        // know the answer. That costs one call, and the lookup after it adds none.
        QCOMPARE(vault.takeUnavailableNotice(), std::optional<QString>(SecretVault::unavailableNoticeText()));
        QCOMPARE(store.calls, 1);
        QCOMPARE(vault.lookup(u"FTPPass"_s), QString());
        QCOMPARE(store.calls, 1);
    }

    void settingsSecretsStayOutOfTheFile()
    {
        const QString app = UniqueApplicationName();
        QTemporaryDir folder;
        const QString iniPath = folder.filePath(u"settings.ini"_s);
        // Random values, so that a match in the file can only be the secret itself, and entries of
        // earlier runs cannot pass for these.
        const QString ftp = u"ftp-" + QUuid::createUuid().toString(QUuid::Id128);
        const QString ui = u"ui-" + QUuid::createUuid().toString(QUuid::Id128);
        const QString portal = u"pz-ñ-" + QUuid::createUuid().toString(QUuid::Id128);
        const QString database = u"db-" + QUuid::createUuid().toString(QUuid::Id128);
        {
            // The scope ends this vault and service before anything is read back, so what loads
            // later must come from the file and the keyring.
            LibsecretStore secrets;
            SecretVault vault(secrets, app);
            IniSettingsStore store(iniPath);
            SettingsService service(app, u"/opt/quorvia"_s, store, vault);
            Settings s = service.LoadSettings();
            s.FTPPass = ftp;
            s.UIPassword = ui;
            s.PZpass = portal;
            s.DBpass = database;
            s.FTPUser = u"agencia"_s;
            QVERIFY(service.SaveSettings(s));
        }
        const QByteArray raw = ReadAll(iniPath);
        QVERIFY(raw.contains("FTPUser=agencia"));
        for (const QString &secret : {ftp, ui, portal, database})
            QVERIFY2(!raw.contains(secret.toUtf8()), raw.constData());
        // Not even the key names may appear, so the file does not tell which secrets are set.
        for (const char *key : {"FTPPass", "UIPassword", "PZpass", "DBpass"})
            QVERIFY2(!raw.contains(key), key);

        LibsecretStore secrets;
        QCOMPARE(secrets.lookup(app, u"FTPPass"_s).value, ftp);
        QCOMPARE(secrets.lookup(app, u"DBpass"_s).value, database);

        // A second set of objects over the same file and keyring, as after a restart, must put
        // both halves together again.
        SecretVault vault(secrets, app);
        IniSettingsStore store(iniPath);
        SettingsService service(app, u"/opt/quorvia"_s, store, vault);
        const Settings loaded = service.LoadSettings();
        QCOMPARE(loaded.FTPPass, ftp);
        QCOMPARE(loaded.UIPassword, ui);
        QCOMPARE(loaded.PZpass, portal);
        QCOMPARE(loaded.DBpass, database);

        // Clearing a secret in the settings clears it in the keyring.
        Settings cleared = loaded;
        cleared.UIPassword.clear();
        QVERIFY(service.SaveSettings(cleared));
        QVERIFY(!secrets.lookup(app, u"UIPassword"_s).found);
        // Clearing one secret must not touch the others saved in the same call.
        QCOMPARE(secrets.lookup(app, u"PZpass"_s).value, portal);
    }

    void clearTextSecretInTheFileMovesToTheKeyring()
    {
        const QString app = UniqueApplicationName();
        QTemporaryDir folder;
        const QString iniPath = folder.filePath(u"settings.ini"_s);
        WriteClearTextSecrets(iniPath);

        LibsecretStore secrets;
        // Two conflicts between file and keyring: PZpass has a value in both, and the file's wins;
        // DBpass is empty in the file, and the keyring's stays.
        QVERIFY(secrets.store(app, u"PZpass"_s, u"anterior-del-llavero"_s).ok);
        QVERIFY(secrets.store(app, u"DBpass"_s, u"del-llavero"_s).ok);
        {
            SecretVault vault(secrets, app);
            IniSettingsStore store(iniPath);
            SettingsService service(app, u"/opt/quorvia"_s, store, vault);
            const Settings s = service.LoadSettings();
            VerifyClearTextSecretsTaken(s, iniPath);
            if (QTest::currentTestFailed())
                return;
            // An empty clear-text value removes nothing from the keyring.
            QCOMPARE(s.DBpass, u"del-llavero"_s);

            const std::optional<QString> notice = service.takeClearTextSecretsNotice();
            QVERIFY(notice.has_value());
            // The notice names the file, what kind of secret was found and where it went, without
            // quoting any value.
            QVERIFY2(notice->contains(iniPath) && notice->contains(u"servidor FTP"_s) &&
                         notice->contains(u"servicio de contraseñas del escritorio"_s) &&
                         !notice->contains(u"en-claro"_s),
                     qPrintable(*notice));
            QCOMPARE(service.takeClearTextSecretsNotice(), std::nullopt);
        }

        // Read from the keyring directly rather than through the vault, to show that the secrets
        // were moved there and not just kept in memory.
        QCOMPARE(secrets.lookup(app, u"FTPPass"_s).value, u"antigua-en-claro"_s);
        QCOMPARE(secrets.lookup(app, u"UIPassword"_s).value, u"abrir-en-claro"_s);
        QCOMPARE(secrets.lookup(app, u"PZpass"_s).value, u"portal-en-claro"_s);

        // Next start: from the keyring, nothing more to tell.
        SecretVault vault(secrets, app);
        IniSettingsStore store(iniPath);
        SettingsService service(app, u"/opt/quorvia"_s, store, vault);
        // The file no longer holds secrets after the first load, so this value can only come from
        // the keyring and there is nothing new to tell.
        QCOMPARE(service.LoadSettings().FTPPass, u"antigua-en-claro"_s);
        QCOMPARE(service.takeClearTextSecretsNotice(), std::nullopt);
    }

    void failsClosedWithoutASecretService()
    {
        const QString testFolder = qEnvironmentVariable("QV_TEST_TMP");
        // No socket exists at this path, so connecting fails at once instead of running into a
        // timeout.
        const ChildRun run = RunSelf(kWithoutServiceArgument, u"unix:path="_s + testFolder + u"/no-session-bus-here"_s);
        QVERIFY2(run.exitCode == 0, run.output.constData());
        // An exit code of 0 alone does not show that this slot ran, so its PASS line is required
        // too. Renaming the child's class or slot means changing this text.
        QVERIFY2(run.output.contains("PASS   : WithoutSecretServiceTest::secretsLiveInMemoryForTheSessionOnly"),
                 run.output.constData());
        QVERIFY2(run.output.contains("PASS   : WithoutSecretServiceTest::clearTextSecretIsKeptForTheSession"),
                 run.output.constData());

        // Nothing reached a file: neither the settings nor the keyring nor anything else.
        for (const QString &secret : {kSessionFtpSecret, kSessionPortalSecret})
            QCOMPARE(FilesHolding(testFolder, secret), QStringList());
        // Confirms that the child saved its settings where this process looks for them.
        QVERIFY(QFile::exists(IniSettingsStore::filePathFor(kChildApplication)));
        // The parent still has a working keyring, so this lookup shows that the child left nothing
        // there either.
        QVERIFY(!LibsecretStore().lookup(kChildApplication, u"FTPPass"_s).found);
    }

    void givesUpOnASilentSecretService()
    {
        // Declared before the server, so it is destroyed after it and the socket is closed before
        // its folder is removed.
        QTemporaryDir folder;
        QLocalServer silentBus; // listens, never accepts, never answers
        // The system completes connections to a listening socket by itself. QLocalServer would
        // accept them from the event loop, which does not run while RunSelf() waits, so the child
        // stays connected without an answer.
        QVERIFY(silentBus.listen(folder.filePath(u"silent-bus"_s)));
        const ChildRun run = RunSelf(kSilentServiceArgument, u"unix:path="_s + silentBus.fullServerName());
        QVERIFY2(run.exitCode == 0, run.output.constData());
        QVERIFY2(run.output.contains("PASS   : SilentSecretServiceTest::callsGiveUpAfterTheirTimeout"),
                 run.output.constData());
    }
};

int main(int argc, char **argv)
{
    // Comes before the application object and any test, so nothing touches settings or the keyring
    // if this step fails.
    if (!TestSupport::EnterIsolatedRun())
        return 2;
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // value(1) gives an empty string when there is no argument, so an ordinary run falls through
    // to SecretsTest.
    if (arguments.value(1) == kWithoutServiceArgument) {
        WithoutSecretServiceTest child;
        // Only the program name is passed on, because QTest would reject the child argument as an
        // unknown option. The main run below passes its arguments unchanged, so the usual QTest
        // options work there.
        return QTest::qExec(&child, QStringList{arguments.first()});
    }
    if (arguments.value(1) == kSilentServiceArgument) {
        SilentSecretServiceTest child;
        return QTest::qExec(&child, QStringList{arguments.first()});
    }
    SecretsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secrets.moc"
