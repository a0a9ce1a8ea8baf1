/*
 * Runs an update as a chain of network replies: the version text, then, on request, the signature,
 * then the package. The package is written to disk in pieces, closed, checked against the
 * signature and the announced version, and only then passed to the installer. Failures after the
 * version check go through abandon, which deletes the package and allows another download; a
 * failed check just reads as no new version.
 */
#include "update/ProgramUpdater.h"

#include "update/UpdateCheck.h"
#include "update/UpdateSignature.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>

using namespace Qt::StringLiterals;

const QString ProgramUpdater::kPackageName = u"update.deb"_s;

namespace {

// The desktop's administrator prompt (polkit) in front of the package manager, which
// installs the package with its dependencies like any other Debian package.
bool InstallWithPackageManager(const QString &packagePath)
{
    // True means the process was started, not that the installation succeeded. The path is an
    // argument of its own and no shell is involved, so spaces in it do no harm.
    return QProcess::startDetached(u"pkexec"_s, {u"apt-get"_s, u"install"_s, u"-y"_s, u"--reinstall"_s, packagePath});
}

} // namespace

ProgramUpdater::ProgramUpdater(Setup setup, Installer installer, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)),
      m_installer(installer ? std::move(installer) : Installer(InstallWithPackageManager)),
      m_network(new QNetworkAccessManager(this))
{
}

ProgramUpdater::~ProgramUpdater()
{
    // Aborting makes the reply finish with an error, which leads through packageFinished to
    // abandon and removes the partial file. It has to happen here, while the members those methods
    // use still exist.
    if (m_packageReply)
        m_packageReply->abort();
}

QString ProgramUpdater::packagePath() const
{
    return QDir(m_setup.dataFolder).filePath(kPackageName);
}

QNetworkReply *ProgramUpdater::get(const QString &name)
{
    // The base needs a trailing slash to count as a folder: /a/b/ gives /a/b/update.deb, but /a/b
    // gives /a/update.deb.
    QNetworkRequest request(m_setup.baseAddress.resolved(QUrl(name)));
    request.setTransferTimeout(m_setup.timeLimitMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return m_network->get(request);
}

void ProgramUpdater::CheckForProgramUpdate()
{
    if (m_checked)
        return;
    // Set before the request and never reset, so a failed check is not repeated in this run.
    m_checked = true;
    Q_EMIT statusChanged(u"Buscando actualizaciones..."_s);
    QNetworkReply *reply = get(u"fileversion.txt"_s);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { versionReceived(reply); });
}

void ProgramUpdater::versionReceived(QNetworkReply *reply)
{
    reply->deleteLater();
    // Only the first 64 bytes of the answer are read below; a failure gives an empty text, which
    // IsNewerVersion refuses for its length.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Any failure reads as no answer; a line end after the version is not part of it.
    const QString announced = reply->error() == QNetworkReply::NoError && status == 200
                                  ? QString::fromUtf8(reply->read(64)).trimmed()
                                  : QString();
    if (!update::IsNewerVersion(announced, m_setup.installedVersion)) {
        Q_EMIT statusChanged(u"No existen nuevas versiones"_s);
        return;
    }
    m_announced = announced;
    Q_EMIT statusChanged(u"Nueva versión pendiente de descargar"_s);
    Q_EMIT newVersionAvailable(announced);
}

void ProgramUpdater::startDownload()
{
    // Without a newer version found there is nothing to fetch. m_downloading is cleared only by
    // abandon, so a package already handed to the installer is not downloaded again.
    if (m_downloading || m_announced.isEmpty())
        return;
    m_downloading = true;
    QNetworkReply *reply = get(kPackageName + u".sig"_s);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { signatureReceived(reply); });
}

void ProgramUpdater::signatureReceived(QNetworkReply *reply)
{
    reply->deleteLater();
    // Reading one byte more than a signature holds exposes an overlong answer: it yields 65 bytes
    // and fails the size test instead of being cut to fit.
    m_signature = reply->error() == QNetworkReply::NoError ? reply->read(update::kSignatureBytes + 1) : QByteArray();
    if (m_signature.size() != update::kSignatureBytes) {
        abandon(u"la nueva versión no trae una firma válida"_s);
        return;
    }
    m_package.setFileName(packagePath());
    if (!m_package.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        abandon(u"no se puede escribir «%1»"_s.arg(packagePath()));
        return;
    }
    m_received = 0;
    // Here -1 means the length header has not been looked at yet; packageDataArrived turns it into
    // the length, or 0 when there is none.
    m_size = -1;
    m_pending.clear();
    m_packageReply = get(kPackageName);
    connect(m_packageReply, &QNetworkReply::readyRead, this, &ProgramUpdater::packageDataArrived);
    connect(m_packageReply, &QNetworkReply::finished, this,
            [this, reply = m_packageReply.data()] { packageFinished(reply); });
    Q_EMIT downloadStarted();
    Q_EMIT statusChanged(update::DownloadProgressText(0, m_size));
}

void ProgramUpdater::packageDataArrived()
{
    if (m_size < 0) {
        bool known = false;
        const qint64 length = m_packageReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        m_size = known ? length : 0;
    }
    m_pending += m_packageReply->readAll();
    while (m_pending.size() >= update::kDownloadPieceBytes) {
        // The text is sent before the piece is counted. For 2500 bytes the loop reports 0 and
        // 1024, and packageFinished reports 2048 (82 %) for the remaining 452.
        Q_EMIT statusChanged(update::DownloadProgressText(m_received, m_size));
        m_package.write(m_pending.constData(), update::kDownloadPieceBytes);
        m_pending.remove(0, update::kDownloadPieceBytes);
        m_received += update::kDownloadPieceBytes;
    }
}

void ProgramUpdater::packageFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        abandon(u"la descarga no ha terminado: %1"_s.arg(reply->errorString()));
        return;
    }
    // Takes in whatever the reply still holds, leaving less than one full piece in m_pending.
    packageDataArrived();
    // Same rule as DownloadProgressTexts: a rest of one byte, as with 1025 bytes, gets no text of
    // its own.
    if (m_pending.size() > 1)
        Q_EMIT statusChanged(update::DownloadProgressText(m_received, m_size));
    m_package.write(m_pending);
    m_received += m_pending.size();
    m_pending.clear();
    // Buffered bytes may fail to reach the disk only at the flush, so its result is taken before
    // closing.
    const bool written = m_package.error() == QFileDevice::NoError && m_package.flush();
    m_package.close();
    if (!written) {
        abandon(u"no se ha podido guardar «%1»"_s.arg(packagePath()));
        return;
    }
    // The check reads the file back from disk, so it must follow the close.
    if (!update::VerifyPackage(m_setup.publicKey, m_announced, packagePath(), m_signature)) {
        abandon(u"la firma de la nueva versión no es válida para la versión %1"_s.arg(m_announced));
        return;
    }
    if (!m_installer(packagePath())) {
        abandon(u"no se ha podido iniciar la instalación"_s);
        return;
    }
    Q_EMIT installing();
}

void ProgramUpdater::abandon(const QString &reason)
{
    // The file is not open when the signature was refused or the package was already complete.
    if (m_package.isOpen())
        m_package.close();
    QFile::remove(packagePath());
    // Cleared before the signal, so that a receiver can call startDownload again.
    m_downloading = false;
    Q_EMIT downloadAbandoned(reason);
}
