#pragma once

#include "publish/FtpTransfer.h"

#include <QString>
#include <QStringList>

class OutputFileList;
class SendControl;
class StepTracker;

struct SiteUploadResult
{
    bool ok = false;
    bool cancelled = false;
    QString message;        // Spanish text for the message box; empty on success and on cancel
    bool isWarning = false; // connection problems are warnings, a failed transfer an information
    int sent = 0;           // files transferred
    int unchanged = 0;      // files skipped because the server already holds their content
    qint64 bytesSent = 0;
    int removed = 0;            // stale files deleted from the server, or found already gone
    QStringList removalNotices; // the stale files the server kept, and why
};

// The upload step of a web update, called while "Conectar con el Servidor Web" is the
// tracker's current step. Connects (a failure fails that row), moves on to the next
// row and sends every entry whose digest differs from what the control file says was
// last sent under its name; each completed transfer is recorded at once, so an
// interrupted run leaves the control file naming only files the server holds whole.
// Blank names are never sent. When several entries share a name only the last one,
// the content the site ends up with, is considered. Staged entries are streamed from
// their staging file. The tracker's cancel flag is honoured between files; the
// current-task bar and the remaining time follow the upload; a complete upload
// completes the row. The password in settings is never logged or shown.
//
// staleNames are files the site no longer has: once every file is sent (never
// after a failure or a cancel), they are deleted from the server and their records
// dropped. A file the server refuses to delete keeps its record, so the next run
// tries again, and is named in removalNotices; it does not fail the upload.
SiteUploadResult SendFilesByFtp(OutputFileList &list, const FtpSettings &settings, SendControl &control,
                                StepTracker &tracker, const QStringList &staleNames = {});

// The names an upload would send: each name's last entry, when its digest differs
// from the record. The records are read, never written.
QStringList FilesToSend(const OutputFileList &list, SendControl &control);

// "Probar conexión": logs in, enters (or creates) the site folder and closes, with the
// same warnings as an upload.
FtpResult TestFtpConnection(const FtpSettings &settings);
