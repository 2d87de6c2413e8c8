#pragma once
// Peers that misbehave at the transport level, on 127.0.0.1 (ephemeral port):
// - Stalls: takes connections, then neither reads nor writes, as a hung server does;
// - NeverConnects: its listen queue is full, so that a connection attempt is never completed;
// - EndlessBody: answers 200 with a chunked body that never ends.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace stub {

class BadPeer {
  public:
    enum class Mode { Stalls, NeverConnects, EndlessBody };

    explicit BadPeer(Mode mode);
    ~BadPeer();
    BadPeer(const BadPeer&) = delete;
    BadPeer& operator=(const BadPeer&) = delete;

    std::string base_url() const;  // "http://127.0.0.1:<port>"
    // Waits until at least `count` connections were taken; false after `limit`.
    bool wait_for_connections(int count, std::chrono::milliseconds limit) const;

  private:
    void accept_loop();
    void send_endless_body(int fd) const;

    Mode mode_;
    int listener_ = -1;
    int filler_ = -1;  // the one queued connection that fills the listen queue
    unsigned short port_ = 0;
    std::atomic<int> accepted_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace stub
