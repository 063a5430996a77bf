/*
 * Shows modal dialogs and message boxes on the UI thread and records how the boxes ended.
 * messageBox() passes the request to that thread, where an installed answerer supplies the result
 * or a real dialog runs through execModal(). The answerer, the hook and the record are shared
 * between threads under one mutex, which is released before a callback or a dialog runs.
 */
#include "platform/ui/messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <mutex>

#include "platform/ui/calls.h"

namespace ui {
namespace {

// Guards the three variables below. It is not recursive, so callbacks must run without it.
std::mutex g_mutex;
Answerer g_answerer;
ModalHook g_hook;
std::vector<ShownBox> g_shown;

QMessageBox::StandardButtons standardButtons(Buttons b) {
    switch (b) {
        case Buttons::Ok:
            return QMessageBox::Ok;
        case Buttons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case Buttons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case Buttons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon standardIcon(Icon i) {
    switch (i) {
        case Icon::None:
            return QMessageBox::NoIcon;
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::Warning:
            return QMessageBox::Warning;
        case Icon::Error:
            return QMessageBox::Critical;
        case Icon::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// A box with only OK gives Ok however it is dismissed; OkCancel and YesNoCancel share the default,
// Cancel.
Result closedWithoutButton(Buttons b) {
    switch (b) {
        case Buttons::Ok:
            return Result::Ok;
        case Buttons::YesNo:
            return Result::No;
        default:
            return Result::Cancel;
    }
}

Result showReal(const Box& box) {
    QMessageBox dialog(standardIcon(box.icon), QString::fromStdString(box.caption),
                       QString::fromStdString(box.text), standardButtons(box.buttons),
                       QApplication::activeWindow());
    execModal(dialog);
    // With no button clicked, standardButton() gives NoButton and the default branch picks the
    // result.
    switch (dialog.standardButton(dialog.clickedButton())) {
        case QMessageBox::Ok:
            return Result::Ok;
        case QMessageBox::Cancel:
            return Result::Cancel;
        case QMessageBox::Yes:
            return Result::Yes;
        case QMessageBox::No:
            return Result::No;
        default:
            return closedWithoutButton(box.buttons);
    }
}

Result showOnUiThread(const Box& box) {
    Answerer answerer;
    {
        std::lock_guard lk(g_mutex);
        // Calling a copy lets the answerer itself use setAnswerer() or shownBoxes() without
        // locking the mutex twice.
        answerer = g_answerer;
    }
    Result result = answerer ? answerer(box) : showReal(box);
    // Recorded only now that the result is known: a box still open is missing from shownBoxes(),
    // and one whose answerer throws is not recorded.
    std::lock_guard lk(g_mutex);
    g_shown.push_back(ShownBox{box, result});
    return result;
}

}  // namespace

Result messageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon) {
    Box box{text, caption, buttons, icon};
    return runOnUiThread([&box] { return showOnUiThread(box); });
}

void warning(const std::string& text, const std::string& caption) {
    messageBox(text, caption, Buttons::Ok, Icon::Warning);
}

int execModal(QDialog& dialog) {
    ModalHook hook;
    {
        // The timer holds its own copy of the hook, so a hook replaced while this dialog is open
        // takes effect from the next one.
        std::lock_guard lk(g_mutex);
        hook = g_hook;
    }
    // The timer fires inside the dialog's own loop, so the hook sees it shown and modal.
    if (hook) QTimer::singleShot(0, &dialog, [&dialog, hook] { hook(dialog); });
    return dialog.exec();
}

void setAnswerer(Answerer answerer) {
    std::lock_guard lk(g_mutex);
    g_answerer = std::move(answerer);
}

void setModalHook(ModalHook hook) {
    std::lock_guard lk(g_mutex);
    g_hook = std::move(hook);
}

std::vector<ShownBox> shownBoxes() {
    std::lock_guard lk(g_mutex);
    return g_shown;
}

void clearShownBoxes() {
    std::lock_guard lk(g_mutex);
    g_shown.clear();
}

}  // namespace ui
