#include "tools/async.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <thread>

#include "tools/file.h"

namespace asio = boost::asio;

asio::io_context& event_loop() {
    static asio::io_context loop{1};
    return loop;
}

void run_to_end(std::function<Task<void>()> task) {
    auto& loop = event_loop();
    std::exception_ptr error;
    bool done = false;
    asio::co_spawn(loop, std::move(task), [&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    loop.restart();
    while (!done && loop.run_one() > 0) {
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

Task<void> async_sleep(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

void blocking_sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

namespace {

// Shared by run_all and the jobs it started; the jobs may outlive the waiting caller.
struct JobGroup {
    explicit JobGroup(asio::any_io_executor ex) : wake(ex, asio::steady_timer::time_point::max()) {}
    std::size_t pending = 0;
    std::exception_ptr first_error;
    asio::steady_timer wake;
};

asio::thread_pool& file_pool() {
    static asio::thread_pool pool{2};
    return pool;
}

// Runs `work` on the file pool and resumes the caller on its own executor with the result.
template <class T>
Task<T> off_loop(std::function<T()> work) {
    auto ex = co_await asio::this_coro::executor;
    auto initiation = [ex](auto handler, std::function<T()> job) {
        asio::post(file_pool(), [ex, job = std::move(job), handler = std::move(handler)]() mutable {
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

}  // namespace

Task<void> run_all(std::vector<std::function<Task<void>()>> jobs) {
    auto ex = co_await asio::this_coro::executor;
    auto group = std::make_shared<JobGroup>(ex);
    group->pending = jobs.size();
    for (auto& job : jobs) {
        asio::co_spawn(ex, std::move(job), [group](std::exception_ptr e) {
            --group->pending;
            if (e && !group->first_error) {
                group->first_error = e;
            }
            if (group->pending == 0 || e) {
                group->wake.cancel();
            }
        });
    }
    while (group->pending > 0 && !group->first_error) {
        boost::system::error_code ec;
        co_await group->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (group->first_error) {
        std::rethrow_exception(group->first_error);
    }
}

Task<std::string> async_read_file(std::string path) {
    std::function<std::string()> read = [path] { return read_file(path); };
    std::string content = co_await off_loop<std::string>(std::move(read));
    co_return content;
}

Task<std::size_t> async_write_file(std::string path, std::string data) {
    std::function<std::size_t()> write = [path, data = std::move(data)] {
        write_file(path, data);
        return data.size();
    };
    const std::size_t written = co_await off_loop<std::size_t>(std::move(write));
    co_return written;
}

Task<bool> async_create_file(std::string path, std::string data) {
    std::function<bool()> create = [path, data = std::move(data)] {
        return create_file_atomic(path, data);
    };
    const bool created = co_await off_loop<bool>(std::move(create));
    co_return created;
}
