#pragma once
// The one way modal boxes are shown: message boxes (text, caption, buttons, icon -> button
// pressed) and the library's own modal dialogs. Both always run on the UI thread; a caller on
// another thread waits until the UI thread has answered (see calls.h for the deadlock rule).
//
// Tests replace the person in front of the screen: an answerer answers message boxes without
// showing anything, and a modal hook is handed every dialog once its modal loop runs, to read it
// and close it. Every message box is recorded, answered or shown.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

namespace ui {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Icon { None, Information, Warning, Error, Question };
// Also the result codes of the library's dialogs (QDialog::done(int(Result::Ok))); a dialog
// closed without a button (Escape, the hook's reject()) gives None.
enum class Result { None = 0, Ok, Cancel, Yes, No };

struct Box {
    std::string text;  // UTF-8, line breaks as "\n"
    std::string caption;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
};

struct ShownBox : Box {
    Result result = Result::None;
};

// Shows a modal message box and returns the button pressed. Closing a box without a button
// counts as Cancel (No for Yes/No).
Result messageBox(const std::string& text, const std::string& caption,
                  Buttons buttons = Buttons::Ok, Icon icon = Icon::None);
// A warning box with the single button OK (the device and station warnings).
void warning(const std::string& text, const std::string& caption = "");

// Runs dialog's modal loop (on the UI thread only) and returns its result code.
int execModal(QDialog& dialog);

// Tests: answers message boxes instead of showing them; runs on the UI thread. Empty: real boxes.
using Answerer = std::function<Result(const Box&)>;
void setAnswerer(Answerer answerer);
// Tests: gets every dialog run by execModal() (real message boxes included) while its modal loop
// runs; it must close it (a button's click(), done(), reject()). Empty: the operator does.
using ModalHook = std::function<void(QDialog&)>;
void setModalHook(ModalHook hook);
// The message boxes shown or answered so far, oldest first.
std::vector<ShownBox> shownBoxes();
void clearShownBoxes();

}  // namespace ui
