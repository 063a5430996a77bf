#pragma once
// Calls to the UI thread (Qt's main thread): queued calls that do not wait, synchronised calls that
// wait for their result, and a guard that hands exceptions escaping a window event to one handler.
//
// Thread safety and lifetime
// - post(), runOnUiThread(), wakeUiWaiters() and isUiThread() may be called from any thread.
// - Calls run on the UI thread one at a time, in the order they were queued, whenever the UI
//   thread's event loop turns (including the loop of a modal window) or the UI thread calls
//   processPendingCalls() / waitServingCalls().
// - Before a QApplication exists there is no UI thread: post() keeps the call until one exists and
//   its event loop turns; runOnUiThread() runs the function at once on the calling thread.
// - When the application is destroyed, queued calls that have not run are dropped and callers
//   blocked in runOnUiThread() are released with ui::Error. After that, the rules for "before"
//   apply again. The application must still outlive the threads that call into it: a call racing
//   with its destruction is not guaranteed to be seen.
//
// Deadlock rule
// - runOnUiThread() from a worker blocks until the UI thread has run the function. The UI thread
//   must therefore never block on such a worker (join, a plain condition variable, a mutex the
//   worker holds while calling): it waits with waitServingCalls(), which keeps serving the queued
//   calls, so the worker can finish. A worker must not hold a lock the UI thread needs while it
//   waits in runOnUiThread().
#include <QObject>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace ui {

class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A silent abort: a window event that raises it ends without any message (the operator has
// already been told why, in a warning box).
class Abort : public std::exception {
  public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// True on the application's thread while a QApplication (or QCoreApplication) exists.
bool isUiThread();

// Queues fn to the UI thread and returns at once. An exception escaping fn goes to the exception
// handler (see below), with no sender.
void post(std::function<void()> fn);

namespace detail {
// Runs fn on the UI thread and waits for it; an exception escaping fn is raised in the caller.
void runBlocking(const std::function<void()>& fn);
}  // namespace detail

// Runs fn on the UI thread and returns its result; waits for it when called from another thread,
// calls it directly on the UI thread (calls still queued stay queued) or when there is no
// application. Exceptions escaping fn reach the caller.
template <class F>
auto runOnUiThread(F&& fn) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        detail::runBlocking([&fn] { fn(); });
    } else {
        std::optional<R> result;
        detail::runBlocking([&fn, &result] { result.emplace(fn()); });
        return std::move(*result);
    }
}

// Runs, on the UI thread, every call queued so far (and those they queue). Elsewhere it does
// nothing, except before an application exists, when the calling thread runs them.
void processPendingCalls();
// How many queued calls have not started yet.
size_t pendingCalls();

// Blocks until done() is true, running queued calls meanwhile when called on the UI thread (only
// the calls of this module, not other window events). done() is read under an internal lock, so
// it must be cheap and must not call into this module; whoever changes what it reads calls
// wakeUiWaiters() afterwards. Returns false when the timeout passes first.
bool waitServingCalls(const std::function<bool()>& done,
                      std::optional<std::chrono::milliseconds> timeout = std::nullopt);
void wakeUiWaiters();

// The application-wide handler of exceptions that escape a window event (the library's error
// dialog). Without one, the message goes to the warning log.
using ExceptionHandler = std::function<void(QObject* sender, const std::exception& e)>;
void setExceptionHandler(ExceptionHandler handler);
// Passes e to the handler; an exception raised by the handler itself is logged and swallowed.
void handleException(QObject* sender, const std::exception& e);
// Runs a window event so that an exception escaping it goes to the handler and not into Qt's
// event loop (which does not support exceptions).
void guard(QObject* sender, const std::function<void()>& event);

}  // namespace ui
