/*
 * Opens a TCP listener on a loopback port chosen by the system and keeps it misbehaving until
 * destruction. In NeverConnects mode the constructor fills the length-0 queue with one connection
 * of its own and starts no thread. In the other modes a background thread runs accept_loop,
 * counting accepted connections in accepted_; it either holds each one open unanswered or streams
 * an endless body into it. The destructor sets stopping_, joins that thread and closes the
 * sockets.
 */
#include "support/bad_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace stub {

namespace {

sockaddr_in loopback(unsigned short port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the system pick a free port; the constructor reads the real one back with
    // getsockname.
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

bool send_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a send to a closed client fail with an error here instead of raising
        // SIGPIPE, which would end the test process.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        // Zero or an error both mean the client is gone or the socket failed, so the whole write
        // counts as failed.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

BadPeer::BadPeer(Mode mode) : mode_(mode) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    socklen_t size = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
        ::listen(listener_, mode == Mode::NeverConnects ? 0 : 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        throw std::runtime_error("bad peer: cannot listen");
    }
    // Read after getsockname, because the bind used port 0.
    port_ = ntohs(addr.sin_port);
    if (mode == Mode::NeverConnects) {
        // A queue of length 0 holds one connection; with it taken, later handshakes go unanswered.
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(filler_, reinterpret_cast<sockaddr*>(&addr), size) != 0) {
            throw std::runtime_error("bad peer: cannot fill the queue");
        }
        return;
    }
    // Started last, so the listener and port are ready before any connection is accepted.
    thread_ = std::thread([this] { accept_loop(); });
}

BadPeer::~BadPeer() {
    // accept_loop sees the flag within one 50 ms poll; an endless body stops at the next chunk
    // boundary or when the client goes away.
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (filler_ >= 0) {
        ::close(filler_);
    }
    ::close(listener_);
}

void BadPeer::accept_loop() {
    std::vector<int> held;
    while (!stopping_) {
        pollfd wait{listener_, POLLIN, 0};
        // The 50 ms timeout bounds how long a stop request waits; a timeout or interrupted poll
        // just checks stopping_ again.
        if (::poll(&wait, 1, 50) != 1) {
            continue;
        }
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        // Counted before the mode is handled, so wait_for_connections can return while an endless
        // body is still being sent.
        ++accepted_;
        if (mode_ == Mode::EndlessBody) {
            // Served inline on the accepting thread, so a second connection is only accepted after
            // the first client has gone.
            send_endless_body(fd);
            ::close(fd);
        } else {
            // Held sockets are never read or written, so the client waits on a live connection;
            // they are closed only when the loop stops.
            held.push_back(fd);
        }
    }
    for (const int fd : held) {
        ::close(fd);
    }
}

// Until the client goes away: one mebibyte chunks of a picture that never ends.
void BadPeer::send_endless_body(int fd) const {
    if (!send_all(fd,
                  "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                  "Transfer-Encoding: chunked\r\n\r\n")) {
        return;
    }
    // The chunk-size line is hexadecimal: 100000 hex is 0x100000 = 1048576, the number of bytes
    // that follow.
    const std::string chunk = "100000\r\n" + std::string(0x100000, 'p') + "\r\n";
    while (!stopping_ && send_all(fd, chunk)) {
    }
}

std::string BadPeer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

bool BadPeer::wait_for_connections(int count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls the atomic counter every 10 ms instead of waiting on a signal from the accept thread.
    while (accepted_ < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace stub
