#pragma once
// The bytes the service holds for pictures, counted across the process. A picture is let in while
// the bytes held are below the budget, so that at most the budget plus the last picture let in
// are held at once, and a picture larger than the whole budget still goes (once there is room).
// Waiting pictures are let in in the order they came; a picture holds no bytes while it waits.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "tools/async.h"

// Names the budget's size in bytes (read once); 64 MiB when unset.
inline constexpr const char* kPictureBudgetVariable = "BRIMWELL_PICTURE_BUDGET_BYTES";
inline constexpr std::size_t kDefaultPictureBudget = std::size_t{64} << 20;

class PictureBudget {
  public:
    struct State;

    // The budget of the process: kPictureBudgetVariable, else kDefaultPictureBudget.
    static PictureBudget& instance();
    explicit PictureBudget(std::size_t capacity);

    // The bytes held for one picture; given back when the hold ends.
    class Hold {
      public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

        std::size_t bytes() const { return bytes_; }
        // The bytes a picture without size holds so far, counted as they come (a picture with its
        // size is left as it is). Never waits.
        void grow_to(std::size_t bytes);
        // The bytes the picture holds, now that they are known (its body arrived, its file was
        // read): from then on it has its size. Never waits.
        void resize(std::size_t bytes);

      private:
        friend class PictureBudget;
        friend struct State;
        Hold(std::shared_ptr<State> budget, std::size_t bytes, bool sized);
        void release();

        std::shared_ptr<State> budget_;
        std::size_t bytes_ = 0;
        bool sized_ = true;
    };

    // Waits for room, then holds `bytes`. With 0, only waits until there is room.
    Task<Hold> reserve(std::size_t bytes);
    // The hold at once when there is room and nobody waits; otherwise nothing, and `granted` gets
    // the hold on the event loop once there is room. Without a size the picture grows as its
    // bytes come, and such pictures are let in one at a time, each once the one before it has
    // its size (resize).
    std::optional<Hold> claim(std::optional<std::size_t> bytes, std::function<void(Hold)> granted);

    std::size_t capacity() const;
    std::size_t held() const;

  private:
    std::shared_ptr<State> state_;
};
