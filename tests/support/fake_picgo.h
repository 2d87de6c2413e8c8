#pragma once
// A stand-in of the picture-upload tool's endpoint. It "uploads" a location by answering
// {"success": true, "result": [link]}, the link being "<base>/i/<file name of the location>"
// (the name percent-encoded as one path segment), and serves the picture under that link (the
// fetched picture for a web address, the file's bytes when the location is a readable file,
// otherwise a picture made of the location's own text), so that later runs can fetch what it
// handed out. Refusals look like the tool's: a status other than 200 with a JSON body holding
// `message`.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/stub_server.h"

namespace stub {

enum class PicGoFailure {
    Refused,   // status 500 with {"success": false, "message": ...}, as the tool fails an upload
    NotJson,   // status 200 with a body that is not JSON
    Status500  // status 500 with a body that is not JSON
};

class FakePicGo {
  public:
    static constexpr const char* kRefusal = "picture refused";  // message of a refusal

    FakePicGo();

    std::string url() const;          // the upload endpoint
    std::string link_prefix() const;  // what every link begins with
    std::string link_for(const std::string& location) const;

    // A picture handed out by an earlier upload: served from now on; its link.
    std::string serve(const std::string& file_name, std::string bytes);
    // Every later upload of exactly `location` fails that way.
    void fail(const std::string& location, PicGoFailure how);
    // Every later upload of exactly `location` succeeds with `link` as its link.
    void answer_link(const std::string& location, std::string link);
    // Every later upload is answered only after `delay`; uploads wait side by side.
    void answer_after(std::chrono::milliseconds delay);
    // The most uploads that were waiting for their answer at one time.
    std::size_t most_side_by_side() const;
    // The location of every upload request, in the order received.
    std::vector<std::string> locations() const;
    std::vector<Request> requests() const { return server_.requests(); }
    // Forgets the requests, the scripted failures and links.
    void reset();

  private:
    Response answer(const Request& request);
    Response upload(const Request& request);
    Response answer_upload(const std::string& location);  // with the lock held

    mutable std::mutex mutex_;
    std::vector<std::string> locations_;
    std::chrono::milliseconds delay_{0};
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
    std::map<std::string, PicGoFailure> failures_;
    std::map<std::string, std::string> links_;     // location -> scripted link
    std::map<std::string, std::string> pictures_;  // served path -> bytes
    StubServer server_;                            // last: its thread stops before the rest goes
};

// The stand-in that in-process code uploads to: the service reads the endpoint once per process,
// so it is created, and its address put into the environment, on first use.
FakePicGo& process_picgo();

}  // namespace stub
