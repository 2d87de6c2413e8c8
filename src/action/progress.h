#pragma once
// What the document, database and maintenance requests are doing, for GET /progress: one entry
// per request from its arrival on, counting its pictures as each one finishes, and kept in
// memory for a while after the request ended. Everything runs on the event loop.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "tools/async.h"
#include "tools/json.h"

class Progress {
  public:
    // Finished entries are answered this long after their end.
    static constexpr std::chrono::minutes kept_for{10};
    // The most entries answered (and the most finished ones kept).
    static constexpr std::size_t most_answered = 50;

    // Tracks nothing: every call below does nothing. What callers get that no route tracks.
    Progress() = default;

    // A new entry, running, for a request that has just arrived.
    static Progress begin(std::string route, std::string method, std::string target);
    // The entries being worked or finished within `kept_for`, newest first, at most
    // `most_answered`.
    static Json operations();

    // Queued while `gate` is waited for, running once it let the request in.
    template <class T>
    Task<T> wait(Task<T> gate) const {
        set_queued(true);
        T pass = co_await std::move(gate);
        set_queued(false);
        co_return pass;
    }

    void found(std::size_t pictures) const;  // discovery ended with this many pictures
    void sent(long long bytes) const;        // a receiver took this many bytes
    void done(std::size_t pictures = 1) const;
    void skipped(std::size_t pictures = 1) const;
    void failed(std::size_t pictures = 1) const;

    void finish() const;
    void fail(std::string error) const;

    struct Entry;  // known only to the registry

  private:
    void set_queued(bool queued) const;

    std::shared_ptr<Entry> entry_;
};
