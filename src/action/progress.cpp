/*
 * Keeps an in-process registry of request entries shared through shared_ptr. begin() numbers a new
 * entry and appends it to the deque, and each Progress handle updates that same entry in place
 * through its counters. operations() dumps the newest entries. Both begin() and operations() first
 * prune finished entries, by age and then by count. finish() and fail() stamp the end only once,
 * so later calls leave the first outcome, and a default Progress has no entry, so each call on it
 * does nothing.
 */
#include "action/progress.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>
#include <deque>
#include <optional>

namespace {

using SystemClock = std::chrono::system_clock;
using SteadyClock = std::chrono::steady_clock;

// Local time with its offset, e.g. "2026-05-04T09:30:00+02:00".
std::string local_time_text(SystemClock::time_point time) {
    const std::time_t seconds = SystemClock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_gmtoff counts seconds east of UTC, so dividing by 60 gives minutes; for example -16200 s
    // gives offset -270 and magnitude 270, printed as "-04:30".
    const long offset = local.tm_gmtoff / 60;
    const long magnitude = offset < 0 ? -offset : offset;
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}{}{:02}:{:02}", local, offset < 0 ? '-' : '+',
                       magnitude / 60, magnitude % 60);
}

}  // namespace

struct Progress::Entry {
    long long id = 0;
    std::string route;
    std::string method;
    std::string target;
    bool queued = false;
    SystemClock::time_point started = SystemClock::now();
    std::optional<SystemClock::time_point> finished;
    SteadyClock::time_point finished_steady;  // for the age, whatever the wall clock does
    std::optional<std::string> error;
    std::size_t total = 0;
    std::size_t done = 0;
    std::size_t skipped = 0;
    std::size_t failed = 0;
    long long bytes = 0;

    // A finished entry reports done or failed whatever `queued` holds; the error only counts once
    // finished, which fail() ensures by calling finish().
    const char* state() const {
        if (finished) {
            return error ? "failed" : "done";
        }
        return queued ? "queued" : "running";
    }

    Json dump() const {
        Json out = {{"id", id},
                    {"route", route},
                    {"method", method},
                    {"target", target},
                    {"state", state()},
                    {"started", local_time_text(started)},
                    {"finished", finished ? Json(local_time_text(*finished)) : Json()},
                    {"total", total},
                    {"done", done},
                    {"skipped", skipped},
                    {"failed", failed},
                    {"bytes", bytes}};
        if (error) {
            out["error"] = *error;
        }
        return out;
    }
};

namespace {

using EntryPtr = std::shared_ptr<Progress::Entry>;

// Oldest first. Entries of requests still being worked stay; transfers that outlive their
// request may still count into an entry dropped from here, which nobody sees any more.
std::deque<EntryPtr>& entries() {
    static std::deque<EntryPtr> by_arrival;
    return by_arrival;
}

bool expired(const Progress::Entry& entry, SteadyClock::time_point now) {
    // An unfinished entry never expires, however old; finished_steady is only read once `finished`
    // is set.
    return entry.finished && now - entry.finished_steady > Progress::kept_for;
}

// Drops the finished entries older than `kept_for`, and the oldest finished ones beyond
// `most_answered`, so that memory stays bounded however many requests come.
void prune() {
    std::deque<EntryPtr>& all = entries();
    const SteadyClock::time_point now = SteadyClock::now();
    // Expired entries go first, so the count below covers only survivors.
    std::erase_if(all, [now](const EntryPtr& entry) { return expired(*entry, now); });
    std::size_t finished = 0;
    for (const EntryPtr& entry : all) {
        finished += entry->finished ? 1 : 0;
    }
    // Walks from the oldest and removes finished entries until at most most_answered remain, so
    // with 52 finished the first two finished ones go; running entries are stepped over and never
    // removed here.
    for (auto it = all.begin(); it != all.end() && finished > Progress::most_answered;) {
        if ((*it)->finished) {
            it = all.erase(it);
            --finished;
        } else {
            ++it;
        }
    }
}

}  // namespace

Progress Progress::begin(std::string route, std::string method, std::string target) {
    static long long last_id = 0;
    prune();
    Progress progress;
    progress.entry_ = std::make_shared<Entry>();
    // Ids start at 1 and rise by one for each begin() in the process; pruning never reuses them.
    progress.entry_->id = ++last_id;
    progress.entry_->route = std::move(route);
    progress.entry_->method = std::move(method);
    progress.entry_->target = std::move(target);
    entries().push_back(progress.entry_);
    return progress;
}

Json Progress::operations() {
    prune();
    Json out = Json::array();
    const std::deque<EntryPtr>& all = entries();
    // Reverse iteration gives newest first; the cap applies even when more running entries remain
    // unlisted.
    for (auto it = all.rbegin(); it != all.rend() && out.size() < most_answered; ++it) {
        out.push_back((*it)->dump());
    }
    return out;
}

void Progress::set_queued(bool queued) const {
    if (entry_) {
        entry_->queued = queued;
    }
}

void Progress::found(std::size_t pictures) const {
    if (entry_) {
        entry_->total = pictures;
    }
}

void Progress::sent(long long bytes) const {
    if (entry_) {
        entry_->bytes += bytes;
    }
}

void Progress::done(std::size_t pictures) const {
    if (entry_) {
        entry_->done += pictures;
    }
}

void Progress::skipped(std::size_t pictures) const {
    if (entry_) {
        entry_->skipped += pictures;
    }
}

void Progress::failed(std::size_t pictures) const {
    if (entry_) {
        entry_->failed += pictures;
    }
}

void Progress::finish() const {
    // Only the first call stamps the end; a later finish() or fail() keeps the first time and
    // error.
    if (entry_ && !entry_->finished) {
        entry_->finished = SystemClock::now();
        entry_->finished_steady = SteadyClock::now();
    }
}

void Progress::fail(std::string error) const {
    if (entry_ && !entry_->finished) {
        // The error is set before finish(), which still sees `finished` empty and so stamps both
        // clocks.
        entry_->error = std::move(error);
        finish();
    }
}
