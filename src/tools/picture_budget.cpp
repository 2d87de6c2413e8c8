/*
 * Counts the bytes held for pictures in one shared State guarded by a mutex. A picture gets a Hold
 * either through claim, which returns it at once or queues a callback, or through reserve, a
 * coroutine that sleeps on a timer until that callback fires. Each Hold keeps a shared_ptr to the
 * State, so the State outlives the PictureBudget while holds remain. Ending or resizing a hold
 * calls change, which recounts, lets queued pictures in, and posts their callbacks to the event
 * loop after the lock is dropped.
 */
#include "tools/picture_budget.h"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "setting.h"

namespace asio = boost::asio;

// Holds may end on any thread (bytes that travelled to the file threads): the counts are guarded,
// and what is let in is handed over on the event loop.
struct PictureBudget::State : std::enable_shared_from_this<State> {
    // A queued request: its size (none for a picture without size) and the callback that receives
    // its hold.
    struct Waiting {
        std::optional<std::size_t> bytes;
        std::function<void(Hold)> granted;
    };
    using Grants = std::vector<std::pair<std::function<void(Hold)>, Hold>>;

    explicit State(std::size_t bytes) : capacity(bytes) {}

    // Caller holds the mutex. Only the count so far is checked, not the new bytes: with capacity
    // 100 and 90 held, a 50-byte picture enters and held becomes 140.
    bool may_enter(const std::optional<std::size_t>& bytes) const {
        return held < capacity && (bytes || !unsized_inside);
    }

    // Caller holds the mutex. A picture without size starts at 0 bytes and sets unsized_inside;
    // its Hold is marked unsized so that its end or resize clears the flag.
    Hold enter(const std::optional<std::size_t>& bytes) {
        held += bytes.value_or(0);
        unsized_inside = unsized_inside || !bytes;
        return Hold(shared_from_this(), bytes.value_or(0), bytes.has_value());
    }

    // Lets in, in order, every waiting picture that may enter now; a picture without size that
    // must wait for the one inside does not hold up those behind it.
    Grants let_in() {
        Grants grants;
        // Stops as soon as the count reaches capacity; entries that may not enter stay queued in
        // place.
        for (auto it = waiting.begin(); it != waiting.end() && held < capacity;) {
            if (!may_enter(it->bytes)) {
                ++it;
                continue;
            }
            Hold hold = enter(it->bytes);
            grants.emplace_back(std::move(it->granted), std::move(hold));
            it = waiting.erase(it);
        }
        return grants;
    }

    // Runs without the lock; posting means each callback runs on the event loop, not on the thread
    // whose hold ended.
    static void hand_over(Grants grants) {
        for (auto& [granted, hold] : grants) {
            asio::post(event_loop(),
                       [granted = std::move(granted), hold = std::move(hold)]() mutable {
                           granted(std::move(hold));
                       });
        }
    }

    // Changes what one hold counts and lets in whoever may enter now.
    void change(std::size_t from, std::size_t to, bool ends_unsized) {
        // Grants are chosen under the lock but handed over after it, so no callback runs while the
        // mutex is held.
        Grants grants;
        {
            const std::lock_guard lock(mutex);
            held = held - from + to;
            // Cleared only when the changing hold was the one without size.
            unsized_inside = unsized_inside && !ends_unsized;
            grants = let_in();
        }
        hand_over(std::move(grants));
    }

    std::optional<Hold> claim(const std::optional<std::size_t>& bytes,
                              std::function<void(Hold)> granted) {
        const std::lock_guard lock(mutex);
        if (may_enter(bytes)) {
            return enter(bytes);
        }
        waiting.push_back({bytes, std::move(granted)});
        return std::nullopt;
    }

    mutable std::mutex mutex;
    const std::size_t capacity;
    std::size_t held = 0;
    bool unsized_inside = false;  // a picture without size is inside and still growing
    std::deque<Waiting> waiting;
};

// Built on first call; the environment variable is read once, through setting::bytes_from with
// kDefaultPictureBudget as the fallback.
PictureBudget& PictureBudget::instance() {
    static PictureBudget budget(setting::bytes_from(
        kPictureBudgetVariable, std::getenv(kPictureBudgetVariable), kDefaultPictureBudget));
    return budget;
}

PictureBudget::PictureBudget(std::size_t capacity) : state_(std::make_shared<State>(capacity)) {}

PictureBudget::Hold::Hold(std::shared_ptr<State> budget, std::size_t bytes, bool sized)
    : budget_(std::move(budget)), bytes_(bytes), sized_(sized) {}

// The moved-from hold keeps no budget and 0 bytes, so its destructor gives nothing back.
PictureBudget::Hold::Hold(Hold&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(other.bytes_), sized_(other.sized_) {
    other.bytes_ = 0;
}

PictureBudget::Hold& PictureBudget::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        // The hold being overwritten gives its bytes back first.
        release();
        budget_ = std::move(other.budget_);
        bytes_ = other.bytes_;
        sized_ = other.sized_;
        other.bytes_ = 0;
    }
    return *this;
}

PictureBudget::Hold::~Hold() {
    release();
}

void PictureBudget::Hold::release() {
    // Moving budget_ out leaves it empty, so a hold gives its bytes back at most once.
    if (const auto budget = std::move(budget_)) {
        budget->change(bytes_, 0, !sized_);
        bytes_ = 0;
    }
}

// Example: an unsized hold grown to 200 and resized to 300 adds 100 to held and clears
// unsized_inside, letting the next picture without size in.
void PictureBudget::Hold::resize(std::size_t bytes) {
    if (budget_) {
        budget_->change(bytes_, bytes, !sized_);
    }
    bytes_ = bytes;
    sized_ = true;
}

void PictureBudget::Hold::grow_to(std::size_t bytes) {
    // Only raises the count, so it never makes room and lets nobody in.
    if (budget_ && !sized_ && bytes > bytes_) {
        const std::lock_guard lock(budget_->mutex);
        budget_->held += bytes - bytes_;
        bytes_ = bytes;
    }
}

Task<PictureBudget::Hold> PictureBudget::reserve(std::size_t bytes) {
    struct Turn {
        // A timer set to the farthest time point serves only as a wake-up that the grant cancels.
        explicit Turn(asio::any_io_executor executor)
            : wake(executor, asio::steady_timer::time_point::max()) {}
        asio::steady_timer wake;
        std::optional<Hold> hold;
    };
    auto turn = std::make_shared<Turn>(co_await asio::this_coro::executor);
    std::function<void(Hold)> granted = [turn](Hold hold) {
        turn->hold = std::move(hold);
        turn->wake.cancel();
    };
    std::optional<Hold> now = state_->claim(bytes, std::move(granted));
    if (now) {
        co_return std::move(*now);
    }
    // A cancelled wait completes with an error that redirect_error stores in `woken` instead of
    // throwing; the loop waits again until the hold has actually arrived.
    while (!turn->hold) {
        boost::system::error_code woken;
        co_await turn->wake.async_wait(asio::redirect_error(asio::use_awaitable, woken));
    }
    co_return std::move(*turn->hold);
}

std::optional<PictureBudget::Hold> PictureBudget::claim(std::optional<std::size_t> bytes,
                                                        std::function<void(Hold)> granted) {
    return state_->claim(bytes, std::move(granted));
}

std::size_t PictureBudget::capacity() const {
    return state_->capacity;
}

std::size_t PictureBudget::held() const {
    const std::lock_guard lock(state_->mutex);
    return state_->held;
}
