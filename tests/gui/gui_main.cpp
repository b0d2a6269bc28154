#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool poolThreadsRun()
{
    for (const std::filesystem::directory_entry& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "Thread (pooled)") return true;
    }
    return false;
}

// Qt's pooled threads idle for 30 s before they end. They are ended here, and awaited until the system has them
// gone, because the leak check at exit stops every thread and fails on one that is half gone.
void endPoolThreads()
{
    QThreadPool::globalInstance()->waitForDone();
    for (int waited = 0; waited < 500 && poolThreadsRun(); ++waited) QThread::msleep(10);
}

}  // namespace

// One QApplication for the whole run; without a display the tests draw off screen. Settings go to a
// fresh folder of the run's own, never to the user's.
int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir settingsHome;
    if (!settingsHome.isValid()) return 1;
    ::setenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit().constData(), 1);
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsHome.path());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    endPoolThreads();
    return status;
}
