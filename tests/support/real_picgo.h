#pragma once
// The real PicGo uploader (the version pinned in tests/picgo) running `picgo server` as a child
// process. Its HOME, configuration and working folder are a temporary folder of its own; the
// storage plugin of tests/picgo keeps every picture in a folder there and answers links that
// a small server of ours serves from that folder, so later runs can fetch them.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/stub_server.h"
#include "support/temp_dir.h"

namespace stub {

// Why the real PicGo cannot run on this machine (no Node.js, or one older than PicGo needs),
// or nothing when it can.
std::optional<std::string> real_picgo_unavailable();

struct RealPicGoOptions {
    std::string secret;                  // the server's authentication secret; none when empty
    std::chrono::milliseconds delay{0};  // how long each upload takes in the storage plugin
};

class RealPicGo {
  public:
    // Throws when the pinned install is missing or the server does not come up.
    explicit RealPicGo(RealPicGoOptions options = {});
    ~RealPicGo();
    RealPicGo(const RealPicGo&) = delete;
    RealPicGo& operator=(const RealPicGo&) = delete;

    std::string url() const;                  // the upload endpoint
    std::string link_prefix() const;          // what every link begins with
    std::vector<std::string> stored() const;  // the file names in the picture folder, sorted
    std::string stored_bytes(const std::string& name) const;
    std::string console() const;  // what the server wrote

  private:
    Response serve(const Request& request) const;
    std::string folder() const;

    TempDir home_;
    StubServer pictures_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace stub
