/*
 * Checks the standard message dialog when a background thread asks for it. A hook stands in for
 * the operator: it copies what the dialog shows into a plain record and presses Ok, while the
 * test's thread serves the worker's call. The checks then run on the record, after the dialog is
 * done.
 */
#include "frame/mensagempadrao.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/settings/settings.h"
#include "platform/ui/calls.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/sound.h"

namespace {

// The visibility defaults are the opposite of what the test expects, so a dialog that never
// appeared fails the checks.
struct Seen {
    std::string text;
    int pointSize = 0;
    bool bold = false;
    bool simVisible = true, naoVisible = true, okVisible = false;
    bool onTop = false, onUiThread = false;
    int beepsWhenShown = 0;
};

// The label worker's road: the message from a background thread, shown on the UI thread, the
// worker waiting until the operator presses Ok.
Seen showFromWorker(const std::string& text, int size, bool sound) {
    Seen seen;
    std::atomic<bool> returned{false};
    // The beep count keeps growing, so the difference from this starting value is what counts.
    const int beeps = ui::beepCount();
    ui::setModalHook([&](QDialog& dialog) {
        auto& form = dynamic_cast<TF_MensagemPadrao&>(dialog);
        // The worker must still be blocked in its call while the dialog is up.
        EXPECT_FALSE(returned);
        seen.text = form.lblMsg->text().toStdString();
        seen.pointSize = form.lblMsg->font().pointSize();
        seen.bold = form.lblMsg->font().bold();
        seen.simVisible = form.btnSim->isVisible();
        seen.naoVisible = form.btnNao->isVisible();
        seen.okVisible = form.btnOk->isVisible();
        seen.onTop = form.windowFlags() & Qt::WindowStaysOnTopHint;
        seen.onUiThread = ui::isUiThread();
        seen.beepsWhenShown = ui::beepCount() - beeps;
        form.btnOk->click();
    });
    std::thread worker([&] {
        MostraMensagemPadrao(text, size, sound);
        // Set before the wake-up, so that the waiting thread finds its condition true when it
        // looks again.
        returned = true;
        ui::wakeUiWaiters();
    });
    // Must come before the join: the worker needs this thread to show the dialog, and joining
    // first would leave both waiting.
    ui::waitServingCalls([&] { return returned.load(); });
    worker.join();
    // The hook holds references to this function's locals and must not outlive them.
    ui::setModalHook({});
    return seen;
}

TEST(MensagemPadraoTest, ShowsTheTrimmedTextWithOnlyOkAndBeepsWithoutTheSoundFile) {
    setenv("KORAV_SOUND_ERROR_FILE", "/nonexistent/Erro.wav", 1);
    settings::reload();

    Seen seen = showFromWorker("  \tImpressora \"ZEBRA\" não encontrada!\r\n  ", 24, true);
    EXPECT_EQ(seen.text, "Impressora \"ZEBRA\" não encontrada!");
    EXPECT_EQ(seen.pointSize, 24);
    EXPECT_TRUE(seen.bold);
    EXPECT_FALSE(seen.simVisible);
    EXPECT_FALSE(seen.naoVisible);
    EXPECT_TRUE(seen.okVisible);
    EXPECT_TRUE(seen.onTop);
    EXPECT_TRUE(seen.onUiThread);
    EXPECT_EQ(seen.beepsWhenShown, 1) << "no sound file: the system beep sounds";

    seen = showFromWorker("Etiqueta impressa.", 12, false);
    EXPECT_EQ(seen.text, "Etiqueta impressa.");
    EXPECT_EQ(seen.beepsWhenShown, 0) << "no sound asked";

    unsetenv("KORAV_SOUND_ERROR_FILE");
    settings::reload();
}

}  // namespace
