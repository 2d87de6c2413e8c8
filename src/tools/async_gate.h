#pragma once
// Lets at most a given number of tasks through at a time; the others wait on the event loop, in
// the order they came, without blocking it.
#include <cstddef>
#include <memory>
#include <string>

#include "tools/async.h"

class AsyncGate {
  public:
    explicit AsyncGate(std::size_t limit);

    // Held while a task is inside; its end lets the next waiting task in.
    class Pass {
      public:
        Pass() = default;
        Pass(Pass&& other) noexcept = default;
        Pass& operator=(Pass&& other) noexcept;
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        ~Pass();

      private:
        friend class AsyncGate;
        struct State;
        explicit Pass(std::shared_ptr<State> gate);
        void leave();
        std::shared_ptr<State> gate_;
    };

    Task<Pass> enter();

  private:
    std::shared_ptr<Pass::State> state_;
};

// One task at a time for each key; tasks with different keys pass side by side, in the order
// they came for each key.
class KeyedGate {
  public:
    KeyedGate();

    // Held while a task is inside for its key.
    class Pass {
      public:
        struct Hold;
        explicit Pass(std::unique_ptr<Hold> hold);
        Pass(Pass&& other) noexcept;
        Pass& operator=(Pass&& other) noexcept;
        ~Pass();

      private:
        std::unique_ptr<Hold> hold_;
    };

    Task<Pass> enter(std::string key);

    struct State;

  private:
    std::shared_ptr<State> state_;
};
