#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Asks the maker's update server once whether a newer build exists and, when the user
// agrees, downloads the signed package into the data folder, checks its signature for
// the announced version, and hands it to the installer. Everything runs on the network
// manager's events: the window is never blocked, and every request has a time limit.
class ProgramUpdater : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        QUrl baseAddress;         // the folder holding fileversion.txt, update.deb and update.deb.sig
        QString installedVersion; // twelve characters, empty when unknown
        QString dataFolder;       // where update.deb is written
        QByteArray publicKey;     // the maker's Ed25519 key
        int timeLimitMs = 20000;  // for each request without progress
    };
    // Starts the installer on the verified package; false when it could not be started.
    using Installer = std::function<bool(const QString &packagePath)>;

    explicit ProgramUpdater(Setup setup, Installer installer = {}, QObject *parent = nullptr);
    ~ProgramUpdater() override;

    static const QString kPackageName; // "update.deb"

    // The check; once per program run, later calls do nothing.
    void CheckForProgramUpdate();
    // After the user said yes to newVersionAvailable.
    void startDownload();

    QString packagePath() const;

Q_SIGNALS:
    void statusChanged(const QString &text); // the notice's text
    void newVersionAvailable(const QString &version);
    void downloadStarted(); // the notice appears, the window's controls are disabled
    // The package is being installed: the program should end.
    void installing();
    // The download or its check failed; the package is gone, the window carries on.
    void downloadAbandoned(const QString &reason);

private:
    void versionReceived(QNetworkReply *reply);
    void signatureReceived(QNetworkReply *reply);
    void packageDataArrived();
    void packageFinished(QNetworkReply *reply);
    void abandon(const QString &reason);
    QNetworkReply *get(const QString &name);

    Setup m_setup;
    Installer m_installer;
    QNetworkAccessManager *m_network;
    bool m_checked = false;
    bool m_downloading = false;
    QString m_announced;
    QByteArray m_signature;
    QFile m_package;
    QPointer<QNetworkReply> m_packageReply;
    qint64 m_size = -1;
    qint64 m_received = 0;
    QByteArray m_pending; // bytes not yet written as a whole piece
};
