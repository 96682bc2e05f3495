// A laptop's screen for the offscreen platform: 1366x768 less a 40-pixel panel,
// with window frames, so that a test measures windows as a user would see them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QString>

namespace veltrano::testing {

inline constexpr int kScreenWidth = 1366;
inline constexpr int kFreeHeight = 768 - 40;

// Runs the tests of a program on that screen; `name` tells its screen file apart.
// Must be called before anything of Qt starts.
inline int RunTestsOnLaptopScreen(int argc, char** argv, const char* name,
                                  const QString& applicationName = QString()) {
    const QString config = QDir::tempPath() + QStringLiteral("/veltrano-%1-%2.json")
                                                  .arg(QString::fromUtf8(name))
                                                  .arg(QCoreApplication::applicationPid());
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return 2;
        f.write(
            QStringLiteral("{\"windowFrameMargins\": true, \"screens\": [{\"name\": \"laptop\", "
                           "\"x\": 0, \"y\": 0, \"width\": %1, \"height\": %2, "
                           "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                .arg(kScreenWidth)
                .arg(kFreeHeight)
                .toUtf8());
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    QApplication app(argc, argv);
    if (!applicationName.isEmpty()) QApplication::setApplicationName(applicationName);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QFile::remove(config);
    return result;
}

}  // namespace veltrano::testing
