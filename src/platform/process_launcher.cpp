#include "platform/process_launcher.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace veltrano {
namespace {

// The desktop's opener reports success as soon as it starts, even when it then
// finds no program for the file; the association is asked first where the
// desktop offers the question.
bool DesktopHasProgramFor(const QString& path) {
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty()) return true;  // cannot tell: let the opener try
    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    QProcess process;
    process.start(query, {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return true;
    }
    return process.exitCode() != 0 || !process.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace

bool QtProgramLauncher::start(const std::string& path, const std::string& workingFolder) {
    lastFailure_.clear();
    const QString program = QString::fromStdString(path);
    const QFileInfo info(program);
    if (!info.exists()) {
        lastFailure_ = "il file non esiste";
        return false;
    }
    if (info.isDir()) {
        lastFailure_ = "è una cartella, non un programma";
        return false;
    }
    if (!info.isExecutable()) {
        // A script or document without the executable bit: its default handler.
        if (OpenWithDefaultHandler(path)) return true;
        lastFailure_ = "il file non è eseguibile e nessun programma del desktop lo apre";
        return false;
    }
    const QString folder = QString::fromStdString(workingFolder);
    if (!folder.isEmpty() && !QDir(folder).exists()) {
        lastFailure_ = "la cartella di lavoro " + workingFolder + " non esiste";
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(folder);
    if (process.startDetached()) return true;
    lastFailure_ = process.error() == QProcess::UnknownError ? "il sistema non ha potuto avviarlo"
                                                             : process.errorString().toStdString();
    return false;
}

bool OpenWithDefaultHandler(const std::string& addressOrPath) {
    const QString text = QString::fromStdString(addressOrPath);
    if (text.contains(QLatin1String("://"))) return QDesktopServices::openUrl(QUrl(text));
    if (!QFileInfo::exists(text) || !DesktopHasProgramFor(text)) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(text));
}

}  // namespace veltrano
