#pragma once
// Lets at most a given number of tasks through at a time; the others wait on the event loop, in
// the order they came, without blocking it.
#include <cstddef>
#include <memory>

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
