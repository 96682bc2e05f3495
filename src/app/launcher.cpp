// veltrano-launcher: what the desktop menu starts. Asks for the working folder
// the first time (or with --choose), remembers it for this user on this
// workstation, and starts veltrano with it as the current folder.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "core/folders.h"
#include "shell/launcher_folder.h"

namespace {

void Fail(const QString& text) {
    QMessageBox::critical(nullptr, QStringLiteral("VELTRANO"), text);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VELTRANO"));
    // The folder chooser in Italian, like the program it starts.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    QTranslator qtItalian;
    if (qtItalian.load(QLocale(QLocale::Italian), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtItalian);
    }
    const bool choose = argc == 2 && std::strcmp(argv[1], "--choose") == 0;
    if (argc > 2 || (argc == 2 && !choose)) {
        Fail(QStringLiteral("uso: veltrano-launcher [--choose]"));
        return 2;
    }

    using namespace veltrano;
    std::string folder;
    try {
        const std::string file = RememberedFolderFile(DefaultTempFolder());
        if (!choose) folder = RememberedWorkingFolder(file).value_or("");
        if (folder.empty()) {
            const QString picked = QFileDialog::getExistingDirectory(
                nullptr, QStringLiteral("VELTRANO - Scegli la cartella di lavoro"),
                QDir::homePath());
            if (picked.isEmpty()) return 0;  // the user changed their mind
            folder = picked.toStdString();
            RememberWorkingFolder(file, folder);
        }
    } catch (const std::exception& e) {
        Fail(QString::fromStdString(e.what()));
        return 1;
    }

    // The program sits beside the launcher; the PATH one only when run from a build.
    std::string program = (QCoreApplication::applicationDirPath() + "/veltrano").toStdString();
    if (!std::filesystem::exists(program)) program = "veltrano";
    if (chdir(folder.c_str()) != 0) {
        Fail(
            QStringLiteral("Impossibile aprire la cartella di lavoro %1: %2")
                .arg(QString::fromStdString(folder), QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    char* const args[] = {const_cast<char*>("veltrano"), nullptr};
    execvp(program.c_str(), args);
    Fail(QStringLiteral("Impossibile avviare %1: %2")
             .arg(QString::fromStdString(program), QString::fromLocal8Bit(std::strerror(errno))));
    return 1;
}
