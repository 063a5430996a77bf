#include "platform/ui/calls.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace ui {
namespace {

struct Completion {
    bool finished = false;
    std::exception_ptr error;
};

struct Call {
    std::function<void()> fn;
    std::shared_ptr<Completion> completion;  // null for a queued call nobody waits for
};

// Never destroyed: a label worker that is still leaving while the process exits may wake the UI
// waiters after the exit-time destructors have run.
struct Fila {
    std::mutex mutex;
    std::condition_variable changed;  // a call queued or finished, or wakeUiWaiters()
    std::deque<Call> calls;
};
Fila& fila() {
    static Fila* f = new Fila;
    return *f;
}
QCoreApplication* g_watched = nullptr;  // the application whose end flushes the queue
bool g_preRoutineAdded = false;

std::mutex g_handlerMutex;
ExceptionHandler g_handler;

void drain();

// The application is going away: nothing queued will ever run, so waiters must not hang.
void onApplicationGone() {
    std::deque<Call> dropped;
    {
        std::lock_guard lk(fila().mutex);
        g_watched = nullptr;
        dropped.swap(fila().calls);
        for (Call& c : dropped) {
            if (!c.completion) continue;
            c.completion->error = std::make_exception_ptr(
                Error("the UI thread ended before running a synchronised call"));
            c.completion->finished = true;
        }
    }
    fila().changed.notify_all();
}

// Called with fila().mutex held, with app the current application.
void watch(QCoreApplication* app) {
    if (g_watched == app) return;
    g_watched = app;
    QObject::connect(app, &QObject::destroyed, &onApplicationGone);
}

void scheduleDrain(QCoreApplication* app) {
    QMetaObject::invokeMethod(app, &drain, Qt::QueuedConnection);
}

// Calls queued before the application existed run at its first event-loop turn.
void onApplicationStarted() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    {
        std::lock_guard lk(fila().mutex);
        watch(app);
        if (fila().calls.empty()) return;
    }
    scheduleDrain(app);
}

void runCall(Call& call) {
    try {
        call.fn();
    } catch (const std::exception& e) {
        if (call.completion)
            call.completion->error = std::current_exception();
        else
            handleException(nullptr, e);
    } catch (...) {
        if (call.completion)
            call.completion->error = std::current_exception();
        else
            handleException(nullptr, Error("unknown exception in a queued call"));
    }
}

// One call at a time, so a call that opens a modal window lets the later ones run in its loop,
// still in order.
void drain() {
    for (;;) {
        Call call;
        {
            std::lock_guard lk(fila().mutex);
            if (fila().calls.empty()) return;
            call = std::move(fila().calls.front());
            fila().calls.pop_front();
        }
        runCall(call);
        if (call.completion) {
            std::lock_guard lk(fila().mutex);
            call.completion->finished = true;
        }
        fila().changed.notify_all();
    }
}

// Queues a call; returns false (nothing queued) when there is no application and the caller wants
// to wait, since nothing would ever run it.
bool enqueue(Call call) {
    QCoreApplication* app = nullptr;
    {
        std::lock_guard lk(fila().mutex);
        app = QCoreApplication::instance();
        if (!app) {
            if (call.completion) return false;
            if (!g_preRoutineAdded) {
                g_preRoutineAdded = true;
                qAddPreRoutine(&onApplicationStarted);
            }
        } else {
            watch(app);
        }
        fila().calls.push_back(std::move(call));
    }
    fila().changed.notify_all();
    if (app) scheduleDrain(app);
    return true;
}

}  // namespace

bool isUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void post(std::function<void()> fn) {
    enqueue(Call{std::move(fn), nullptr});
}

namespace detail {

void runBlocking(const std::function<void()>& fn) {
    if (isUiThread()) {
        fn();
        return;
    }
    auto completion = std::make_shared<Completion>();
    if (!enqueue(Call{fn, completion})) {
        fn();  // no application: no UI thread to hand it to
        return;
    }
    std::unique_lock lk(fila().mutex);
    fila().changed.wait(lk, [&] { return completion->finished; });
    if (completion->error) std::rethrow_exception(completion->error);
}

}  // namespace detail

void processPendingCalls() {
    if (isUiThread() || !QCoreApplication::instance()) drain();
}

size_t pendingCalls() {
    std::lock_guard lk(fila().mutex);
    return fila().calls.size();
}

bool waitServingCalls(const std::function<bool()>& done,
                      std::optional<std::chrono::milliseconds> timeout) {
    const auto deadline =
        std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds::zero());
    const bool serve = isUiThread();
    for (;;) {
        if (serve) drain();
        std::unique_lock lk(fila().mutex);
        if (done()) return true;
        if (serve && !fila().calls.empty()) continue;
        if (!timeout) {
            fila().changed.wait(lk);
        } else if (fila().changed.wait_until(lk, deadline) == std::cv_status::timeout) {
            return done();
        }
    }
}

void wakeUiWaiters() {
    { std::lock_guard lk(fila().mutex); }  // a waiter between its check and its wait sees the change
    fila().changed.notify_all();
}

void setExceptionHandler(ExceptionHandler handler) {
    std::lock_guard lk(g_handlerMutex);
    g_handler = std::move(handler);
}

void handleException(QObject* sender, const std::exception& e) {
    if (dynamic_cast<const Abort*>(&e)) return;
    ExceptionHandler handler;
    {
        std::lock_guard lk(g_handlerMutex);
        handler = g_handler;
    }
    if (!handler) {
        qWarning("%s", e.what());
        return;
    }
    try {
        handler(sender, e);
    } catch (const std::exception& inner) {
        qWarning("%s (while showing: %s)", inner.what(), e.what());
    } catch (...) {
        qWarning("unknown exception while showing: %s", e.what());
    }
}

void guard(QObject* sender, const std::function<void()>& event) {
    try {
        event();
    } catch (const std::exception& e) {
        handleException(sender, e);
    } catch (...) {
        handleException(sender, Error("unknown exception"));
    }
}

}  // namespace ui
