#include "tools/async.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "tools/file.h"

namespace asio = boost::asio;

asio::io_context& event_loop() {
    static asio::io_context loop{1};
    return loop;
}

Task<void> async_sleep(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

namespace {

asio::thread_pool& file_pool() {
    static asio::thread_pool pool{2};
    return pool;
}

asio::thread_pool& waiting_pool() {
    static asio::thread_pool pool{1};
    return pool;
}

// How much lower than the loop thread the file threads run: they may hash for as long as a
// rebuild lasts, while the loop thread must go on answering requests.
constexpr int kFileThreadNiceness = 10;

// Lowers the priority of the calling file thread, once per thread. Best effort: a thread whose
// priority cannot be changed keeps working as it is.
void give_way_to_the_loop() {
    thread_local bool lowered = false;
    if (lowered) {
        return;
    }
    lowered = true;
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0) {
        ::setpriority(PRIO_PROCESS, thread, std::min(current + kFileThreadNiceness, 19));
    }
}

// Serialises the works of run_in_order on the file pool.
asio::strand<asio::thread_pool::executor_type>& ordered_works() {
    static asio::strand<asio::thread_pool::executor_type> strand =
        asio::make_strand(file_pool().get_executor());
    return strand;
}

// Runs `work` on `where` (the file pool or a strand of it) and resumes the caller on its own
// executor with the result.
template <class T, class Executor>
Task<T> off_loop(Executor where, std::function<T()> work) {
    auto ex = co_await asio::this_coro::executor;
    auto initiation = [ex, where](auto handler, std::function<T()> job) {
        asio::post(where, [ex, job = std::move(job), handler = std::move(handler)]() mutable {
            give_way_to_the_loop();
            std::exception_ptr error;
            T result{};
            try {
                result = job();
            } catch (...) {
                error = std::current_exception();
            }
            asio::post(ex,
                       [handler = std::move(handler), error, result = std::move(result)]() mutable {
                           std::move(handler)(error, std::move(result));
                       });
        });
    };
    T result =
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, T)>(
            std::move(initiation), asio::use_awaitable, std::move(work));
    co_return result;
}

template <class Executor>
Task<void> run_void(Executor where, std::function<void()> work) {
    std::function<bool()> job = [work = std::move(work)] {
        work();
        return true;
    };
    co_await off_loop<bool>(where, std::move(job));
}

}  // namespace

// Shared by the group and the jobs it started; the jobs may outlive the waiting caller.
struct TaskGroup::State {
    explicit State(asio::any_io_executor ex) : wake(ex, asio::steady_timer::time_point::max()) {}
    std::size_t pending = 0;
    std::exception_ptr first_error;
    asio::steady_timer wake;
};

TaskGroup::TaskGroup() : state_(std::make_shared<State>(event_loop().get_executor())) {}

void TaskGroup::spawn(std::function<Task<void>()> job) {
    ++state_->pending;
    asio::co_spawn(event_loop(), std::move(job), [state = state_](std::exception_ptr e) {
        --state->pending;
        if (e && !state->first_error) {
            state->first_error = e;
        }
        if (state->pending == 0 || e) {
            state->wake.cancel();
        }
    });
}

Task<void> TaskGroup::wait() {
    while (state_->pending > 0 && !state_->first_error) {
        boost::system::error_code ec;
        co_await state_->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (state_->first_error) {
        std::rethrow_exception(state_->first_error);
    }
}

Task<void> run_all(std::vector<std::function<Task<void>()>> jobs) {
    TaskGroup group;
    for (auto& job : jobs) {
        group.spawn(std::move(job));
    }
    co_await group.wait();
}

Task<std::string> async_read_file(std::string path) {
    std::function<std::string()> read = [path] { return read_file(path); };
    std::string content =
        co_await off_loop<std::string>(file_pool().get_executor(), std::move(read));
    co_return content;
}

Task<std::size_t> async_write_file(std::string path, std::string data) {
    std::function<std::size_t()> write = [path, data = std::move(data)] {
        write_file(path, data);
        return data.size();
    };
    const std::size_t written =
        co_await off_loop<std::size_t>(file_pool().get_executor(), std::move(write));
    co_return written;
}

Task<void> run_off_loop(std::function<void()> work) {
    co_await run_void(file_pool().get_executor(), std::move(work));
}

// The strand runs a queue's works one at a time on the file threads. What the loop keeps of a
// queue once a work ended (the tally) holds nothing of the file threads: a tally may still wait
// on the loop when the file threads are gone at exit.
struct FileQueue::Tally {
    Tally() : wake(event_loop(), asio::steady_timer::time_point::max()) {}
    std::size_t pending = 0;
    std::exception_ptr first_error;
    asio::steady_timer wake;
};

struct FileQueue::State {
    State()
        : works(asio::make_strand(file_pool().get_executor())), tally(std::make_shared<Tally>()) {}
    asio::strand<asio::thread_pool::executor_type> works;
    std::shared_ptr<Tally> tally;  // the loop's
};

FileQueue::FileQueue() : state_(std::make_shared<State>()) {}

void FileQueue::post(std::function<void()> work) {
    ++state_->tally->pending;
    asio::post(state_->works, [tally = state_->tally, work = std::move(work)] {
        give_way_to_the_loop();
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        asio::post(event_loop(), [tally, error] {
            --tally->pending;
            if (error && !tally->first_error) {
                tally->first_error = error;
            }
            if (tally->pending == 0) {
                tally->wake.cancel();
            }
        });
    });
}

Task<void> FileQueue::done() {
    const std::shared_ptr<Tally> tally = state_->tally;
    while (tally->pending > 0) {
        boost::system::error_code ec;
        co_await tally->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (tally->first_error) {
        std::rethrow_exception(tally->first_error);
    }
}

Task<void> run_waiting_off_loop(std::function<void()> work) {
    co_await run_void(waiting_pool().get_executor(), std::move(work));
}

Task<void> run_in_order(std::function<void()> work) {
    co_await run_void(ordered_works(), std::move(work));
}

void post_off_loop(std::function<void()> work) {
    asio::post(file_pool(), [work = std::move(work)] {
        give_way_to_the_loop();
        try {
            work();
        } catch (...) {
            // Nobody waits for it.
        }
    });
}
