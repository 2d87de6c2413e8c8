#pragma once
// Coroutine vocabulary of the service. Everything runs on one event loop; this header keeps the
// heavy Asio headers out of the modules that only await.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// GCC 12 miscompiles a few coroutine forms, so the code base avoids them: a co_await inside an
// if/while condition (await into a named local first), a temporary lambda turned into a
// std::function inside a co_await expression (name the callable first), and braced initializers
// among the arguments of an awaited call (build the value into a local first).
template <class T = void>
using Task = boost::asio::awaitable<T>;

// The process's one event loop.
boost::asio::io_context& event_loop();

// Waits without blocking the loop.
Task<void> async_sleep(std::chrono::milliseconds duration);

// Starts every job at once, in order, and waits until all have ended. The first error is raised
// as soon as it happens; the other jobs are not stopped and run to their end on their own, so
// whatever they touch must be owned by them (shared pointers), not borrowed from the caller.
Task<void> run_all(std::vector<std::function<Task<void>()>> jobs);

// Jobs started one by one, as they come, and waited for together, as run_all does.
class TaskGroup {
  public:
    TaskGroup();
    // Starts the job on the event loop.
    void spawn(std::function<Task<void>()> job);
    // Waits until every job started so far has ended; the first error is raised as soon as it
    // happens.
    Task<void> wait();

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// Whole-file read and write off the loop thread; the loop goes on meanwhile.
Task<std::string> async_read_file(std::string path);
Task<std::size_t> async_write_file(std::string path, std::string data);

// Runs `work` on the file threads and waits for it without blocking the loop; its error is
// raised here. For reading and hashing files and bodies, which must not hold the loop.
Task<void> run_off_loop(std::function<void()> work);

// Works run on the file threads one at a time, in the order given; other queues and other file
// work run side by side.
class FileQueue {
  public:
    FileQueue();
    // Called on the event loop. The work may outlive the queue: what it touches must be its own.
    void post(std::function<void()> work);
    // Waits until every work given so far has run; the first error is raised here.
    Task<void> done();

    struct State;
    struct Tally;

  private:
    std::shared_ptr<State> state_;
};

// Like run_off_loop, for work that mostly waits for the disk (a sync of a file system): it runs on
// a thread of its own, so that it holds up no other file work.
Task<void> run_waiting_off_loop(std::function<void()> work);

// Starts `work` on the file threads without waiting for it; its error is dropped. For clean-ups
// that nobody waits for.
void post_off_loop(std::function<void()> work);

// Like run_off_loop, but the works given here run one at a time in the order of the calls, so
// that two writes of the same file land in the order in which they were asked for.
Task<void> run_in_order(std::function<void()> work);
