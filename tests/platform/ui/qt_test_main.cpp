// main() of the tests that drive windows: the QApplication lives on the main thread for the whole
// run, so that thread is the UI thread of every test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests share one settings file: each program keeps the station's waiting exception rows
    // in a folder of its own, so no test reads back another's.
    QTemporaryDir pendentes;
    if (qEnvironmentVariableIsEmpty("KORAV_STATION_PENDING_ROWS_FILE"))
        qputenv("KORAV_STATION_PENDING_ROWS_FILE",
                pendentes.filePath("korav-excecoes-pendentes.jsonl").toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
