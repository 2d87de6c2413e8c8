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
#include "tools/net.h"

// Names the budget's size in bytes (read once); 64 MiB when unset.
inline constexpr const char* kPictureBudgetVariable = "BRIMWELL_PICTURE_BUDGET_BYTES";
inline constexpr std::size_t kDefaultPictureBudget = std::size_t{64} << 20;

class PictureBudget {
  public:
    struct State;

    // The budget of the process: kPictureBudgetVariable, else kDefaultPictureBudget.
    static PictureBudget& instance();
    explicit PictureBudget(std::size_t capacity);

    class Room;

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
        // The bytes the picture holds now that they are known (its body arrived, its file was
        // read); never waits.
        void resize(std::size_t bytes);

      private:
        friend class PictureBudget;
        friend class Room;
        friend struct State;
        Hold(std::shared_ptr<State> budget, std::size_t bytes, bool sized);
        void grow_to(std::size_t bytes);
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

    // Room for the body of a web picture's reply (taken when its status is 200, dropped
    // otherwise), to hand to the asynchronous client; take_hold() gives the hold afterwards.
    std::shared_ptr<Room> body_room();

    std::size_t capacity() const;
    std::size_t held() const;

  private:
    std::shared_ptr<State> state_;
};

class PictureBudget::Room : public BodyRoom {
  public:
    explicit Room(std::shared_ptr<PictureBudget::State> budget);

    Claim claim(long status, std::optional<std::size_t> length,
                std::function<void()> resume) override;
    bool given() const override;
    void grew(std::size_t bytes) override;

    // The bytes held for the body; an empty hold when none was taken.
    Hold take_hold();

  private:
    struct Given;
    std::shared_ptr<PictureBudget::State> budget_;
    std::shared_ptr<Given> given_;
};
