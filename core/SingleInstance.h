#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One running copy per user session. The first copy listens on a local socket
// named after the application name and the user; a later copy that finds it
// asks it to come to the front and then ends without touching anything.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // socketFolder defaults to the session's runtime folder.
    explicit SingleInstance(const QString &applicationName, const QString &socketFolder = {},
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running copy; false when another copy
    // answered (it has been asked to show itself).
    bool tryBecomePrimary();

    QString socketPath() const { return m_socketPath; }

    // Asks a running copy to come to the front; false when none answered.
    static bool activateRunningCopy(const QString &socketPath, int timeoutMs = 1000);

Q_SIGNALS:
    void activationRequested();

private:
    void acceptConnections();

    QString m_socketPath;
    QLocalServer m_server;
};
