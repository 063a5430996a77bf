#pragma once
// Mailboxes that device events fill on the UI thread and a worker reads. A mailbox holds one text
// that each delivery replaces as a whole (or, for a stream, extends); a message queue keeps every
// message in arrival order. Every mailbox and queue of a window shares one Signal, so a worker
// waiting on any of them (or on its own stop flag) sleeps until something changes: no polling.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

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
    friend class MessageQueue;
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
    // For a stream: the text grows by each delivery; past `limit` bytes only the newest are kept.
    void append(const std::string& more, size_t limit) {
        {
            std::lock_guard lk(signal_.mutex_);
            if (more.size() >= limit) {
                text_.assign(more, more.size() - limit, limit);
            } else {
                if (text_.size() + more.size() > limit)
                    text_.erase(0, text_.size() + more.size() - limit);
                text_ += more;
            }
        }
        signal_.cv_.notify_all();
    }
    std::string get() const {
        std::lock_guard lk(signal_.mutex_);
        return text_;
    }
    // The text, leaving the mailbox empty.
    std::string take() {
        std::lock_guard lk(signal_.mutex_);
        return std::exchange(text_, std::string());
    }
    // For a waiter's condition, which already holds the signal's lock.
    const std::string& getLocked() const { return text_; }

  private:
    Signal& signal_;
    std::string text_;
};

// Messages in arrival order, each taken once. At most `capacity` wait: a delivery to a full queue
// drops the oldest, and push() says so, so the caller can log it.
class MessageQueue {
  public:
    MessageQueue(Signal& signal, size_t capacity) : signal_(signal), capacity_(capacity) {}
    // Returns how many messages were dropped to make room (0 or 1).
    size_t push(std::string message) {
        size_t dropped = 0;
        {
            std::lock_guard lk(signal_.mutex_);
            while (capacity_ > 0 && messages_.size() >= capacity_) {
                messages_.pop_front();
                ++dropped;
            }
            messages_.push_back(std::move(message));
        }
        signal_.cv_.notify_all();
        return dropped;
    }
    void clear() {
        std::lock_guard lk(signal_.mutex_);
        messages_.clear();
    }
    size_t size() const {
        std::lock_guard lk(signal_.mutex_);
        return messages_.size();
    }
    size_t capacity() const { return capacity_; }
    // For a waiter's condition, which already holds the signal's lock.
    bool emptyLocked() const { return messages_.empty(); }
    // Takes the oldest message; for a waiter's condition, under the signal's lock.
    std::string takeLocked() {
        std::string m = std::move(messages_.front());
        messages_.pop_front();
        return m;
    }

  private:
    Signal& signal_;
    size_t capacity_;
    std::deque<std::string> messages_;
};

}  // namespace ui
