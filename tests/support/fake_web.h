#pragma once
// A stand-in web picture server: serves stored files by path and a few fixed misbehaving paths.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/stub_server.h"

namespace stub {

struct WebFile {
    std::string body;
    std::chrono::milliseconds delay{0};  // waited before answering
    bool gzip = false;                   // sent compressed, with "Content-Encoding: gzip"
};

class FakeWeb {
  public:
    // "/redirect/<rest>" answers 302 to "/<rest>".
    static constexpr const char* kRedirectPrefix = "/redirect/";
    static constexpr const char* kCreated = "/created";         // 201 Created
    static constexpr const char* kLongHeader = "/long-header";  // a header line over 81960 bytes
    static constexpr const char* kBrokenBody = "/broken-body";  // 200, then the body breaks off
    static constexpr std::size_t kLongHeaderSize = 90000;
    // Any other path without a stored file answers 404 Not Found.

    FakeWeb();

    void put(const std::string& path, WebFile file);
    // `path` answers 302 to `location`, taken as it is (another server, another scheme).
    void redirect(const std::string& path, const std::string& location);
    std::string url(const std::string& path) const;
    std::vector<Request> requests() const { return server_.requests(); }

  private:
    Response answer(const Request& request) const;

    mutable std::mutex mutex_;
    std::map<std::string, Response> files_;
    StubServer server_;  // last: its thread stops before the files go
};

// `data` as a gzip stream.
std::string gzip(const std::string& data);

// The bytes a web link serves, or what went wrong.
std::string fetched(const std::string& link);

}  // namespace stub
