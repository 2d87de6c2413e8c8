#pragma once
// Work that many tasks need done after a step of their own (a sync of the disk, a write of a
// file that gathers their entries), done once for all who ask while it runs: a call returns once
// a run that began after the call has ended. Runs follow one another, never overlap.
#include <functional>
#include <memory>

#include "tools/async.h"

class BatchedWork {
  public:
    // The work may outlive every caller: what it touches must be its own.
    explicit BatchedWork(std::function<Task<void>()> work);

    // Waits for a run that begins after this call; that run's error is raised here.
    Task<void> run() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};
