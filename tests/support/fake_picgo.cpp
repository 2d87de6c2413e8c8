#include "support/fake_picgo.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "config/remote.h"
#include "support/picture_bytes.h"
#include "tools/json.h"
#include "tools/net.h"

namespace stub {

namespace {

constexpr const char* kUploadPath = "/upload";
constexpr const char* kPicturePrefix = "/i/";

// Example: "/tmp/a/cat.png" gives "cat.png"; a location without a slash comes back whole, and one
// ending in "/" gives an empty name.
std::string last_component(const std::string& location) {
    const auto slash = location.find_last_of('/');
    return slash == std::string::npos ? location : location.substr(slash + 1);
}

// A name as one segment of a URL path, as picture hosts write it.
std::string escaped(const std::string& name) {
    // Example: "my cat.png" becomes "my%20cat.png"; a null result falls back to the unescaped
    // name.
    char* raw = curl_easy_escape(nullptr, name.data(), static_cast<int>(name.size()));
    std::string out = raw == nullptr ? name : raw;
    curl_free(raw);
    return out;
}

// What the tool would store: a web picture fetched as the tool does, a readable file's bytes,
// otherwise the location's own text.
std::string picture_bytes(const std::string& location) {
    // A prefix test, so both http: and https: locations are fetched.
    if (location.rfind("http", 0) == 0) {
        const HttpResult fetched = http_blocking({.url = location});
        // A failed fetch or a status other than 200 stores the location's text rather than
        // throwing.
        return fetched.failed() || fetched.status != 200 ? location : fetched.body;
    }
    std::ifstream in(location, std::ios::binary);
    if (!in) {
        return png(location);
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

Response plain(int status, std::string body) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// How the tool refuses: no link, and its reason in `message`.
Response refusal(int status, const std::string& message) {
    return json_response(
        Json({{"success", false}, {"result", Json::array()}, {"message", message}}).dump(), status);
}

}  // namespace

FakePicGo::FakePicGo() : server_([this](const Request& request) { return answer(request); }) {}

std::string FakePicGo::url() const {
    return server_.base_url() + kUploadPath;
}

std::string FakePicGo::link_prefix() const {
    return server_.base_url() + kPicturePrefix;
}

std::string FakePicGo::link_for(const std::string& location) const {
    return link_prefix() + escaped(last_component(location));
}

std::string FakePicGo::serve(const std::string& file_name, std::string bytes) {
    std::lock_guard lock(mutex_);
    // Stored under the unescaped name, the same key answer_upload uses; only the returned link
    // carries the escaped form.
    pictures_[kPicturePrefix + file_name] = std::move(bytes);
    return link_prefix() + escaped(file_name);
}

void FakePicGo::answer_link(const std::string& location, std::string link) {
    std::lock_guard lock(mutex_);
    links_[location] = std::move(link);
}

void FakePicGo::fail(const std::string& location, PicGoFailure how) {
    std::lock_guard lock(mutex_);
    failures_[location] = how;
}

std::vector<std::string> FakePicGo::locations() const {
    std::lock_guard lock(mutex_);
    return locations_;
}

void FakePicGo::answer_after(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

// Each upload is answered exactly `delay_` after it arrived, so the uploads waiting when one
// arrives are those that arrived less than `delay_` before it.
std::size_t FakePicGo::most_side_by_side() const {
    std::lock_guard lock(mutex_);
    std::size_t most = 0;
    // Example: with a delay of 100 ms and arrivals at 0, 50 and 120 ms, the arrival at 50 counts 0
    // and 50, and the one at 120 counts 50 and 120, so the answer is 2. With a delay of 0, no
    // arrival counts even itself, so the answer is 0.
    for (const auto& arrival : arrivals_) {
        const auto waiting = std::count_if(arrivals_.begin(), arrivals_.end(), [&](auto other) {
            return other <= arrival && arrival < other + delay_;
        });
        most = std::max(most, static_cast<std::size_t>(waiting));
    }
    return most;
}

// pictures_ is kept, so links handed out before a reset still serve.
void FakePicGo::reset() {
    std::lock_guard lock(mutex_);
    locations_.clear();
    failures_.clear();
    links_.clear();
    arrivals_.clear();
    delay_ = std::chrono::milliseconds(0);
    server_.clear_requests();
}

Response FakePicGo::answer(const Request& request) {
    // Only a POST to the exact upload path uploads; a GET /upload is looked up among the pictures
    // and answers 404.
    if (request.method == "POST" && request.path == kUploadPath) {
        return upload(request);
    }
    std::lock_guard lock(mutex_);
    const auto found = pictures_.find(request.path);
    return found != pictures_.end() ? plain(200, found->second) : plain(404, "not found");
}

Response FakePicGo::upload(const Request& request) {
    // With exceptions off, bad JSON comes back discarded. `list` must hold exactly one entry, so
    // several locations in one request are refused too.
    const Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.contains("list") || body["list"].size() != 1) {
        return refusal(400, "Invalid JSON body");
    }
    const std::string location = body["list"][0].get<std::string>();
    std::lock_guard lock(mutex_);
    locations_.push_back(location);
    arrivals_.push_back(std::chrono::steady_clock::now());
    Response answer = answer_upload(location);
    // The delay is read under the lock when the upload arrives and applies to failures as well.
    answer.delay = delay_;
    return answer;
}

Response FakePicGo::answer_upload(const std::string& location) {
    // A scripted failure wins over a scripted link for the same location, and a failed upload
    // stores no picture.
    const auto failure = failures_.find(location);
    if (failure == failures_.end()) {
        const auto scripted = links_.find(location);
        const std::string link = scripted != links_.end() ? scripted->second : link_for(location);
        // Stored under the location's name even when a scripted link points elsewhere; a web
        // location is fetched here with the lock held, so other uploads wait.
        pictures_[kPicturePrefix + last_component(location)] = picture_bytes(location);
        return json_response(Json({{"success", true}, {"result", Json::array({link})}}).dump());
    }
    switch (failure->second) {
        case PicGoFailure::Refused:
            return refusal(500, kRefusal);
        case PicGoFailure::NotJson:
            return plain(200, "<html>not json</html>");
        case PicGoFailure::Status500:
            break;
    }
    return plain(500, "internal error");
}

FakePicGo& process_picgo() {
    static FakePicGo* picgo = [] {
        auto* p = new FakePicGo();  // lives until the process ends, like the address it set
        ::setenv("BRIMWELL_PICGO_URL", p->url().c_str(), 1);
        return p;
    }();
    if (PicGoConfig::picgo_url() != picgo->url()) {
        throw std::logic_error("the upload endpoint was fixed before the shared stand-in existed");
    }
    return *picgo;
}

}  // namespace stub
