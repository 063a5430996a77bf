#pragma once
// Mailboxes that device events fill on the UI thread and a worker reads. A mailbox holds one text
// that each delivery replaces as a whole; every mailbox of a window shares one Signal, so a worker
// waiting on any of them (or on its own stop flag) sleeps until something changes: no polling.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace ui {

class Signal {
  public:
    // Wakes every waiter; call after changing what their conditions read outside a mailbox.
    void notify() {
        { std::lock_guard lk(mutex_); }
        cv_.notify_all();
    }
    // Sleeps until ready() is true. ready() runs under the signal's lock, so it may read the
    // mailboxes of this signal through their *Locked accessors only.
    template <class Pred>
    void waitUntil(Pred ready) {
        std::unique_lock lk(mutex_);
        cv_.wait(lk, ready);
    }
    // As waitUntil, but gives up at the deadline; returns ready().
    template <class Pred>
    bool waitUntil(Pred ready, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lk(mutex_);
        return cv_.wait_until(lk, deadline, ready);
    }

  private:
    friend class Mailbox;
    std::mutex mutex_;
    std::condition_variable cv_;
};

class Mailbox {
  public:
    explicit Mailbox(Signal& signal) : signal_(signal) {}
    void set(std::string text) {
        {
            std::lock_guard lk(signal_.mutex_);
            text_ = std::move(text);
        }
        signal_.cv_.notify_all();
    }
    void clear() { set(std::string()); }
    std::string get() const {
        std::lock_guard lk(signal_.mutex_);
        return text_;
    }
    // For a waiter's condition, which already holds the signal's lock.
    const std::string& getLocked() const { return text_; }

  private:
    Signal& signal_;
    std::string text_;
};

}  // namespace ui
