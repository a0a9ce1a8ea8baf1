// Upload benchmark: a site of small pages sent to a loopback FTP server by
// SendFilesByFtp and by lftp's "mirror -R", a first upload and a run with
// nothing changed for each, over the same number of connections.
//
//   bench_upload [--files N] [--connections N] [--tls] [--work DIR]

#include "core/Md5.h"
#include "generator/OutputFileList.h"
#include "publish/SendControl.h"
#include "publish/SiteUpload.h"
#include "publish/StepTracker.h"

#include "support/FtpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The defaults repeat the figures printed in kUsage, so a change here needs the same change in
// that text. parseOptions rejects fewer than one file and any number of connections outside 1 to
// 4.
struct Options
{
    int files = 2000;
    int connections = 2;
    bool tls = false;
    QString work;
};

// Flushes after each line, so the heading shows before the long uploads even when stdout is a pipe
// and thus fully buffered.
void say(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

[[noreturn]] void fail(const QString &text)
{
    std::fprintf(stderr, "bench_upload: %s\n", text.toUtf8().constData());
    std::exit(1);
}

constexpr const char *kUsage = "Uso: bench_upload [opciones]\n"
                               "  --files N        archivos del sitio (2000)\n"
                               "  --connections N  conexiones simultáneas, 1 a 4 (2)\n"
                               "  --tls            FTPS (TLS explícito) en lugar de FTP\n"
                               "  --work DIR       carpeta de trabajo (una temporal)\n"
                               "  --help           muestra esta ayuda y termina\n";

// A repeated option keeps its last value. Errors and --help end the process from inside, so main
// gets back only options that passed the range check.
Options parseOptions(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == u"--help"_s || a == u"-h"_s) {
            std::printf("%s", kUsage);
            std::exit(0);
        }
        // Takes the argument after the option and moves i onto it, so the loop does not read it as
        // an option. With "--files 500" at i = 1, it returns the argument at 2 and the loop goes
        // on at 3. The reference a still names the option, because it was bound before i moved.
        const auto value = [&]() -> QString {
            if (i + 1 >= arguments.size())
                fail(a + u" needs a value"_s);
            return arguments.at(++i);
        };
        if (a == u"--files"_s)
            options.files = value().toInt();
        else if (a == u"--connections"_s)
            options.connections = value().toInt();
        else if (a == u"--tls"_s)
            options.tls = true;
        else if (a == u"--work"_s)
            options.work = value();
        else
            fail(u"unknown option "_s + a);
    }
    // toInt() gives 0 for text that is not a number, so "--files abc" is refused here too and
    // needs no check of its own.
    if (options.files < 1 || options.connections < 1 || options.connections > 4)
        fail(u"--files must be positive and --connections 1 to 4"_s);
    return options;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Names such as "zonas/zona-0.html" carry a folder, and QFile::open does not create missing
    // folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Names and sizes like a generated site's: product pages in two languages at the
// top, list and zone pages in folders, 1 to 20 KB each.
OutputFileList makeSite(int count, const QString &folder)
{
    // The fixed seed gives the same names, sizes and contents in each run with the same count, so
    // times from separate runs can be compared.
    QRandomGenerator random(20260);
    OutputFileList list;
    for (int i = 0; i < count; ++i) {
        QString name;
        // Files 0 to 4 become zonas/zona-0.html, "listas/pag 1_ES.html", inmueble-2_ES.html,
        // inmueble-3_EN.html and inmueble-4_ES.html. The index in the name keeps names unique, and
        // the space in the second kind makes both clients handle a path with a blank.
        switch (i % 5) {
        case 0:
            name = u"zonas/zona-"_s + QString::number(i) + u".html"_s;
            break;
        case 1:
            name = u"listas/pag "_s + QString::number(i) + u"_ES.html"_s;
            break;
        default:
            name = u"inmueble-"_s + QString::number(i) + (i % 2 ? u"_EN.html"_s : u"_ES.html"_s);
            break;
        }
        // bounded() excludes its limit, so size runs from 1024 to 20479.
        const int size = 1024 + int(random.bounded(19 * 1024));
        QByteArray bytes = "<!DOCTYPE html><html><head><title>" + name.toUtf8() + "</title></head><body>";
        // Paragraphs are added until the text reaches size - 15 and the surplus is cut, which
        // leaves room for the 14 bytes of closing tags. A size of 2048 gives a page of 2047 bytes.
        while (bytes.size() < size - 15)
            bytes += "<p>Piso luminoso " + QByteArray::number(random.generate()) + " m2, terraza.</p>\n";
        bytes.truncate(size - 15);
        bytes += "</body></html>";
        list.AddOutputFile(name, {}, bytes);
        // The digest goes on the entry just added and covers the same bytes that are written to
        // disk. SendFilesByFtp works from the list and lftp from the folder, so both must describe
        // the same site.
        list.at(list.size() - 1).digest = Md5Hex(bytes);
        if (!writeFile(folder + u'/' + name, bytes))
            fail(u"cannot write "_s + folder);
    }
    return list;
}

// Counts at any depth, since the pages lie both at the top and in subfolders. A folder that does
// not exist counts as 0, which main then reports as missing files.
int filesBelow(const QString &folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

struct Timed
{
    double seconds = 0;
    int sent = 0;
};

// The control data is loaded and the tracker moved on before the clock starts, so the time covers
// only the SendFilesByFtp call. Both runs need the same dataFolder, or the second one would not
// find what the first one recorded.
Timed runOurs(OutputFileList &list, const FtpSettings &settings, const QString &dataFolder)
{
    SendControl control(dataFolder); // read again, as the next program run would
    StepTracker tracker;
    tracker.ResetSteps();
    tracker.StartSteps();
    tracker.NextStep();
    tracker.NextStep();
    QElapsedTimer clock;
    clock.start();
    const SiteUploadResult result = SendFilesByFtp(list, settings, control, tracker);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (!result.ok)
        fail(u"SendFilesByFtp failed: "_s + result.message);
    return {seconds, result.sent};
}

// lftp reads the login from a script file, so no password shows on a command line.
Timed runLftp(const QString &script)
{
    QProcess lftp;
    // Error text joins the normal output, so one readAll() gives the failure message both.
    lftp.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    // Started before the process, so lftp's figure includes its launch, login and script reading.
    clock.start();
    lftp.start(u"lftp"_s, {u"-f"_s, script});
    // Waits up to ten minutes. waitForFinished() also returns false when lftp could not be
    // started, and errorString() then gives the reason.
    if (!lftp.waitForFinished(600000) || lftp.exitStatus() != QProcess::NormalExit || lftp.exitCode() != 0)
        fail(u"lftp failed: "_s + QString::fromLocal8Bit(lftp.readAll()) + lftp.errorString());
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // "mirror -v" names each file it sends.
    const QByteArray output = lftp.readAll();
    return {seconds, int(output.count("Transferring file"))};
}

// Below 1 means SendFilesByFtp was faster: 1.5 s against 3 s gives "0.50". A zero divisor gives a
// dash.
QString ratio(double ours, double theirs)
{
    return theirs > 0 ? QString::number(ours / theirs, 'f', 2) : u"-"_s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(app.arguments());
    if (QStandardPaths::findExecutable(u"lftp"_s).isEmpty())
        fail(u"lftp is not installed"_s);

    // Deleted with everything in it when main returns. A folder given with --work is kept, along
    // with the site, the uploads and the script.
    QTemporaryDir scratch;
    const QString work = options.work.isEmpty() ? scratch.path() : options.work;
    const QString site = work + u"/site"_s;
    const QString served = work + u"/served"_s;
    const QString dataFolder = work + u"/data"_s;
    // With --work, these subfolders may hold an earlier run. Old uploads or control data would
    // make the first upload a repeat, and old pages would upset the file count at the end.
    QDir(site).removeRecursively();
    QDir(served).removeRecursively();
    QDir(dataFolder).removeRecursively();
    QDir().mkpath(served);
    QDir().mkpath(dataFolder);

    OutputFileList list = makeSite(options.files, site);
    TestFtpServer server;
    if (!server.start(served, options.tls))
        fail(server.problem());

    FtpSettings settings;
    settings.security = options.tls ? TransferSecurity::ExplicitTls : TransferSecurity::PlainFtp;
    settings.server = u"127.0.0.1"_s;
    settings.port = server.port();
    settings.user = server.user();
    settings.password = server.password();
    // The server's own certificate serves as the authority, here and in the lftp script, so both
    // clients can verify it.
    settings.caCertificateFile = options.tls ? server.certificateFile() : QString();
    // Each client uploads to its own folder, here and "/lftp" in the script, so neither finds the
    // other's files already in place.
    settings.path = u"/quorvia"_s;
    settings.connections = options.connections;

    const QString script = work + u"/mirror.lftp"_s;
    QByteArray commands;
    if (options.tls)
        commands += "set ftp:ssl-force true\nset ftp:ssl-protect-data true\nset ssl:ca-file " +
                    server.certificateFile().toLocal8Bit() + "\n";
    else
        commands += "set ftp:ssl-allow no\n";
    commands += "set net:max-retries 2\nset net:timeout 20\n"
                "open -u " +
                server.user().toLocal8Bit() + ',' + server.password().toLocal8Bit() + " -p " +
                QByteArray::number(server.port()) +
                " 127.0.0.1\n"
                "mirror -R -v --parallel=" +
                QByteArray::number(options.connections) + " \"" + site.toLocal8Bit() + "\" /lftp\nquit\n";
    if (!writeFile(script, commands))
        fail(u"cannot write "_s + script);

    say(u"Núcleos: %1 · archivos: %2 (%3 KB en total) · conexiones: %4 · %5 en 127.0.0.1"_s
            .arg(QThread::idealThreadCount())
            .arg(options.files)
            .arg(list.totalBytes() / 1024)
            .arg(options.connections)
            .arg(options.tls ? u"FTPS (TLS explícito)"_s : u"FTP"_s));

    // Commands per file from the server's log: what each first upload made it hear.
    qsizetype logged = 0;
    // Each call returns the commands logged since the previous call, divided by the number of
    // files, and moves the mark. With 2000 files, 12000 new commands give 6.
    const auto commandsSince = [&] {
        const qsizetype now = server.receivedCommands().size();
        const qsizetype heard = now - logged;
        logged = now;
        return double(heard) / options.files;
    };
    // The order matters: each client's first upload has to come before its run with nothing
    // changed, and commandsSince() has to be called between the runs it tells apart.
    const Timed oursFirst = runOurs(list, settings, dataFolder);
    const double oursCommands = commandsSince();
    const Timed oursAgain = runOurs(list, settings, dataFolder);
    // The result is dropped on purpose. The call moves the mark past the second run, so those
    // commands are not charged to lftp.
    commandsSince();
    const Timed lftpFirst = runLftp(script);
    const double lftpCommands = commandsSince();
    const Timed lftpAgain = runLftp(script);
    // Times mean little if a client left files out, so both folders must hold the full count
    // before any result is printed.
    if (filesBelow(served + u"/quorvia"_s) != options.files || filesBelow(served + u"/lftp"_s) != options.files)
        fail(u"the server does not hold every file"_s);

    say(u"                      primera subida   sin cambios"_s);
    say(u"SendFilesByFtp        %1 s (%2)   %3 s (%4)"_s.arg(oursFirst.seconds, 8, 'f', 2)
            .arg(oursFirst.sent)
            .arg(oursAgain.seconds, 8, 'f', 3)
            .arg(oursAgain.sent));
    say(u"lftp mirror -R        %1 s (%2)   %3 s (%4)"_s.arg(lftpFirst.seconds, 8, 'f', 2)
            .arg(lftpFirst.sent)
            .arg(lftpAgain.seconds, 8, 'f', 3)
            .arg(lftpAgain.sent));
    say(u"nuestro / lftp        %1           %2"_s.arg(ratio(oursFirst.seconds, lftpFirst.seconds), 8)
            .arg(ratio(oursAgain.seconds, lftpAgain.seconds), 8));
    say(u"órdenes por archivo (primera subida, del registro del servidor): nuestro %1 · lftp %2"_s
            .arg(oursCommands, 0, 'f', 2)
            .arg(lftpCommands, 0, 'f', 2));
    say(u"(entre paréntesis: archivos enviados)"_s);
    server.stop();
    return 0;
}
