/*
 * Checks how worker threads and the UI thread work together: message boxes and calls from a worker
 * run on the UI thread, and the worker waits for the answer where there is one. The test body is
 * the UI thread, so it has to serve calls, through waitServingCalls, processPendingCalls or Qt's
 * own loop, for a worker to get on. Answerer, modal hook, exception handler and the list of shown
 * boxes are shared by the whole process and are reset after each fixture test. The end of the file
 * covers the sound fallback and the mailbox and queue through which threads hand over bytes and
 * messages.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/calls.h"
#include "platform/ui/mailbox.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/sound.h"

namespace {

// QApplication keeps a reference to argc and goes on using argv, so these must outlive each
// application the tests create.
int g_argc = 1;
char g_arg0[] = "ui_test";
char* g_argv[] = {g_arg0, nullptr};

// The platform must be set before the application is constructed, as it is chosen there.
// "offscreen" needs no display.
std::unique_ptr<QApplication> makeApp() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(g_argc, g_argv);
}

// Each test owns its application; the lifecycle tests need to be without one, or to end it.
class UiTest : public ::testing::Test {
  protected:
    void SetUp() override { app = makeApp(); }
    // The installed functions hold references to local variables of the test body, which are gone
    // by now, so they are removed before the application is destroyed. Clearing the box list lets
    // the next test count from zero.
    void TearDown() override {
        ui::setAnswerer({});
        ui::setModalHook({});
        ui::setExceptionHandler({});
        ui::clearShownBoxes();
        app.reset();
    }
    std::unique_ptr<QApplication> app;
};

TEST_F(UiTest, BoxFromWorkerBlocksUntilTheUiThreadAnswers) {
    std::atomic<bool> returned{false};
    QThread* answeredOn = nullptr;
    // An answerer takes the place of the real window. It runs on the UI thread while the worker is
    // still blocked in messageBox().
    ui::setAnswerer([&](const ui::Box& box) {
        answeredOn = QThread::currentThread();
        EXPECT_FALSE(returned) << "the worker went on before the box was answered";
        return box.buttons == ui::Buttons::YesNo ? ui::Result::No : ui::Result::Ok;
    });
    ui::Result result = ui::Result::None;
    std::thread worker([&] {
        result = ui::messageBox("Porta \"COM3\" não existe", ".:: Advertência ::.",
                                ui::Buttons::YesNo, ui::Icon::Question);
        // The flag is set before the wake, so the waiting thread finds its condition true when it
        // looks again.
        returned = true;
        ui::wakeUiWaiters();
    });
    // A plain join here would deadlock: the worker waits for this thread to answer the box, and
    // this thread would wait for the worker.
    ui::waitServingCalls([&] { return returned.load(); });
    worker.join();

    EXPECT_EQ(result, ui::Result::No);
    EXPECT_EQ(answeredOn, app->thread());
    auto shown = ui::shownBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Porta \"COM3\" não existe");
    EXPECT_EQ(shown[0].caption, ".:: Advertência ::.");
    EXPECT_EQ(shown[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(shown[0].icon, ui::Icon::Question);
    EXPECT_EQ(shown[0].result, ui::Result::No);
}

// Without an answerer the real QMessageBox runs; the hook plays the operator.
TEST_F(UiTest, RealBoxGivesTheButtonPressed) {
    // One way of leaving a box and the result it must give. Closed without a button, OkCancel
    // counts as Cancel and YesNo as No, so closing is never taken for consent.
    struct Case {
        ui::Buttons buttons;
        QMessageBox::StandardButton press;  // NoButton: closed without a button
        ui::Result expected;
    };
    const Case cases[] = {
        {ui::Buttons::Ok, QMessageBox::Ok, ui::Result::Ok},
        {ui::Buttons::OkCancel, QMessageBox::Cancel, ui::Result::Cancel},
        {ui::Buttons::YesNo, QMessageBox::Yes, ui::Result::Yes},
        {ui::Buttons::YesNoCancel, QMessageBox::No, ui::Result::No},
        {ui::Buttons::OkCancel, QMessageBox::NoButton, ui::Result::Cancel},
        {ui::Buttons::YesNo, QMessageBox::NoButton, ui::Result::No},
    };
    for (const Case& c : cases) {
        QString seenText, seenTitle;
        // The hook is called with the box already visible. Clicking the button, or done(0) for a
        // box closed without one, is what ends the modal call below.
        ui::setModalHook([&](QDialog& dialog) {
            auto& box = dynamic_cast<QMessageBox&>(dialog);
            EXPECT_TRUE(box.isVisible());
            seenText = box.text();
            seenTitle = box.windowTitle();
            if (c.press == QMessageBox::NoButton)
                box.done(0);
            else
                box.button(c.press)->click();
        });
        EXPECT_EQ(
            ui::messageBox("Dispositivo desconhecido.", "Aviso", c.buttons, ui::Icon::Warning),
            c.expected)
            << int(c.buttons) << " " << int(c.press);
        EXPECT_EQ(seenText, "Dispositivo desconhecido.");
        EXPECT_EQ(seenTitle, "Aviso");
    }
    // Boxes shown as real windows are recorded like answered ones, one entry for each case.
    EXPECT_EQ(ui::shownBoxes().size(), std::size(cases));
}

TEST_F(UiTest, CallsRunOnTheUiThreadInTheOrderQueued) {
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](const std::string& what) {
        EXPECT_TRUE(ui::isUiThread()) << what;
        std::lock_guard lk(m);
        order.push_back(what);
    };
    std::atomic<bool> done{false};
    int answer = 0;
    std::thread worker([&] {
        EXPECT_FALSE(ui::isUiThread());
        ui::post([&] { note("A"); });
        ui::post([&] { note("B"); });
        // The call waits its turn behind A and B and blocks until its value is back. D is posted
        // only after that, which fixes the order A, B, C, D.
        answer = ui::runOnUiThread([&] {
            note("C");
            return 42;
        });
        ui::post([&] { note("D"); });
        done = true;
        ui::wakeUiWaiters();
    });
    ui::waitServingCalls([&] { return done.load(); });
    worker.join();
    // The wait may end as soon as done is set, with D still queued, so the rest is run here before
    // the order is checked.
    ui::processPendingCalls();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "D"}));

    // On the UI thread a synchronised call runs at once, ahead of what is still queued.
    order.clear();
    ui::post([&] { note("queued"); });
    ui::runOnUiThread([&] { note("direct"); });
    // The direct call took no place in the queue, so only the posted one is still pending.
    EXPECT_EQ(ui::pendingCalls(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([] { return ui::pendingCalls() == 0; }))  // Qt's loop serves them
        << "the event loop did not run the queued call";
    EXPECT_EQ(order, (std::vector<std::string>{"direct", "queued"}));
}

TEST_F(UiTest, ExceptionsReachTheWaitingCallerOrTheHandler) {
    std::string handled;
    ui::setExceptionHandler([&](QObject*, const std::exception& e) { handled = e.what(); });
    std::atomic<bool> done{false};
    std::string caught;
    std::thread worker([&] {
        // The exception is thrown on the UI thread and rethrown in the worker that waits for it,
        // with its type kept, so an ordinary catch works there.
        try {
            ui::runOnUiThread([]() -> int { throw std::runtime_error("ORA-00001: unique"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        // Nobody waits for a posted call, so its exception goes to the handler. The worker itself
        // carries on.
        ui::post([] { throw std::runtime_error("queued failure"); });
        done = true;
        ui::wakeUiWaiters();
    });
    ui::waitServingCalls([&] { return done.load(); });
    worker.join();
    // The failing call may still be queued when the wait ends, so it has to run before handled is
    // checked.
    ui::processPendingCalls();
    EXPECT_EQ(caught, "ORA-00001: unique");
    EXPECT_EQ(handled, "queued failure");

    // guard() sends exceptions from code run directly to the same handler, and they don't leave
    // the call.
    ui::guard(nullptr, [] { throw std::runtime_error("in a window event"); });
    EXPECT_EQ(handled, "in a window event");
}

TEST_F(UiTest, WaitServingCallsGivesUpAtItsTimeout) {
    // The condition never becomes true, so false after 20 ms is the only way out.
    EXPECT_FALSE(ui::waitServingCalls([] { return false; }, std::chrono::milliseconds(20)));
}

// Before the application exists there is no UI thread; its end must not strand a waiting worker.
TEST(UiLifecycleTest, WithoutApplicationAndAtItsEnd) {
    std::thread::id ranOn;
    ui::runOnUiThread([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id()) << "no application: runs in the caller";

    bool early = false;
    // Unlike runOnUiThread, which ran in the caller just above, post() holds the call until an
    // application exists and its loop runs.
    ui::post([&] { early = true; });
    EXPECT_FALSE(early);
    auto app = makeApp();
    EXPECT_TRUE(QTest::qWaitFor([&] { return early; }))
        << "a call queued before the application runs once it exists";

    std::atomic<bool> ran{false};
    std::string error;
    std::thread worker([&] {
        try {
            ui::runOnUiThread([&] { ran = true; });
        } catch (const ui::Error& e) {
            error = e.what();
        }
    });
    while (ui::pendingCalls() == 0) std::this_thread::yield();
    // The loop above waited until the call was queued. This thread serves no calls in between, so
    // the call is still pending when the application ends. The worker must then get a ui::Error,
    // since without it the join would never return.
    app.reset();
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(error.empty()) << "the worker is released with an error";
}

TEST_F(UiTest, SoundFallsBackToTheBeep) {
    ui::SoundPlayer player;
    int before = ui::beepCount();
    player.setFileName("/nonexistent/Erro.wav");
    // A missing file is noticed during play() itself, so the beep can be counted right after it.
    player.play();
    EXPECT_EQ(ui::beepCount(), before + 1) << "missing file";

    QTemporaryDir dir;
    QFile garbage(dir.filePath("Erro.wav"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("this is not a wave file");
    // Closing flushes the text, so the player finds the full contents.
    garbage.close();
    before = ui::beepCount();
    player.setFileName(garbage.fileName().toStdString());
    player.play();
    // The file exists, so the failure may only show while it is being loaded. The event loop
    // therefore runs for up to 10 seconds until a beep is counted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui::beepCount() > before; }, 10000))
        << "unplayable file";
}

}  // namespace

namespace {

TEST(MailboxTest, AStreamKeepsItsNewestBytesAndATakeLeavesItEmpty) {
    ui::Signal sinal;
    ui::Mailbox caixa(sinal);
    // The second argument is the number of bytes to keep: "abc" and "def" make six, so the "a"
    // goes. A single append longer than that keeps its own last five bytes. get() leaves the
    // contents in place, while take() removes them.
    caixa.append("abc", 5);
    caixa.append("def", 5);
    EXPECT_EQ(caixa.get(), "bcdef");
    caixa.append("0123456789", 5);
    EXPECT_EQ(caixa.get(), "56789");
    EXPECT_EQ(caixa.take(), "56789");
    EXPECT_EQ(caixa.get(), "");
}

// push() returns how many old messages it had to drop. With room for 3, "d" pushes out "a", so the
// reader below starts at "b".
TEST(MailboxTest, AQueueGivesEveryMessageOnceInOrderAndDropsItsOldestWhenFull) {
    ui::Signal sinal;
    ui::MessageQueue fila(sinal, 3);
    EXPECT_EQ(fila.push("a"), 0u);
    EXPECT_EQ(fila.push("b"), 0u);
    EXPECT_EQ(fila.push("c"), 0u);
    EXPECT_EQ(fila.push("d"), 1u) << "a full queue says it dropped one";
    EXPECT_EQ(fila.size(), 3u);
    // A worker waiting on the signal wakes for each message and takes them in arrival order.
    std::vector<std::string> tomadas;
    std::thread leitor([&] {
        while (tomadas.size() < 4) {
            std::string m;
            // The condition also takes the message, so checking for one and removing it are a
            // single step. It uses the Locked calls because it runs inside the wait on the signal.
            sinal.waitUntil([&] {
                if (fila.emptyLocked()) return false;
                m = fila.takeLocked();
                return true;
            });
            tomadas.push_back(m);
        }
    });
    // Gives the reader time to make room. Pushed while b, c and d were all still queued, "e" would
    // drop "b". It also lets the reader reach an empty queue, so that "e" has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fila.push("e");
    // Only the reader touches tomadas until this join, so the list needs no lock.
    leitor.join();
    EXPECT_EQ(tomadas, (std::vector<std::string>{"b", "c", "d", "e"}));
    EXPECT_EQ(fila.size(), 0u);
}

}  // namespace
