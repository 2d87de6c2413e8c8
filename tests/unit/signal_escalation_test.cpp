// An interrupt while something holds the loop: the first one reaches the loop's own handler and
// arms the backstop, a second one ends the process at once, and without it the backstop does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "server/shutdown.h"

namespace {

int g_handled_pipe = -1;

// Stands in for the loop's handler: tells the test that the first interrupt got here.
void loop_handler(int) {
    const char byte = 'h';
    (void)::write(g_handled_pipe, &byte, 1);
}

// A child whose loop is stuck (it only sleeps); the test sends it interrupts.
class StuckChild {
  public:
    StuckChild() {
        EXPECT_EQ(::pipe(pipe_), 0);
        pid_ = ::fork();
        if (pid_ < 0) {
            throw std::system_error(errno, std::generic_category(), "fork");
        }
        if (pid_ == 0) {
            g_handled_pipe = pipe_[1];
            struct sigaction action {};
            action.sa_handler = loop_handler;
            sigemptyset(&action.sa_mask);
            ::sigaction(SIGINT, &action, nullptr);
            escalate_signal(SIGINT);
            const char ready = 'r';
            (void)::write(pipe_[1], &ready, 1);
            for (;;) {
                ::pause();
            }
        }
        EXPECT_EQ(next_byte(), 'r');
    }
    ~StuckChild() {
        if (status_ == -1) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }

    void send_interrupt() const { ::kill(pid_, SIGINT); }
    // Sends SIGINT and returns what the loop's handler wrote once it ran.
    char interrupt() const {
        send_interrupt();
        return next_byte();
    }
    int wait_status() {
        ::waitpid(pid_, &status_, 0);
        return status_;
    }

  private:
    char next_byte() const {
        char byte = 0;
        return ::read(pipe_[0], &byte, 1) == 1 ? byte : '\0';
    }

    int pipe_[2] = {-1, -1};
    pid_t pid_ = -1;
    int status_ = -1;
};

TEST(SignalEscalation, ASecondInterruptEndsTheProcessAtOnce) {
    StuckChild child;
    ASSERT_EQ(child.interrupt(), 'h');
    child.send_interrupt();
    const int status = child.wait_status();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
}

TEST(SignalEscalation, WithoutASecondOneTheBackstopEndsTheProcess) {
    StuckChild child;
    ASSERT_EQ(child.interrupt(), 'h');
    const int status = child.wait_status();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGALRM);
}

}  // namespace
