// The process's log: a plug-in keeps the host's log, a log file takes every message with its time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "platform/log/log.h"
#include "platform/settings/settings.h"

namespace {

TEST(Log, TheFirstLogOfTheProcessKeepsItAndItsFileTakesEveryMessage) {
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    setenv("KORAV_LOG_FOLDER", pasta.path().toUtf8().constData(), 1);
    settings::reload();

    // A host started its log: the plug-in loaded after it writes into the host's.
    EXPECT_TRUE(logging::startIfNone("korav-host"));
    EXPECT_FALSE(logging::startIfNone("korav-station"));
    EXPECT_EQ(logging::filePath(), pasta.filePath("korav-host.log").toStdString());
    qInfo("libkorav_station.so 9.9.9 loaded from /x");
    qWarning("a label port failed");

    QFile log(pasta.filePath("korav-host.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> linhas = log.readAll().split('\n');
    ASSERT_GE(linhas.size(), 2);
    EXPECT_TRUE(linhas[0].endsWith("info: libkorav_station.so 9.9.9 loaded from /x")) << linhas[0].constData();
    EXPECT_TRUE(linhas[1].endsWith("warning: a label port failed")) << linhas[1].constData();
    // "dd/mm/yyyy hh:mm:ss:zzz [pid] "
    EXPECT_EQ(linhas[0][2], '/');
    EXPECT_EQ(linhas[0][23], ' ');
    EXPECT_EQ(linhas[0][24], '[');
    EXPECT_FALSE(QFile::exists(pasta.filePath("korav-station.log")));
    unsetenv("KORAV_LOG_FOLDER");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
