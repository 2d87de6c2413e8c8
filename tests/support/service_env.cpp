/*
 * Wraps one ServiceProcess with its own home and workspace folders and a FakeKernel, and turns
 * each HTTP reply into a JsonReply. The constructor points the kernel at the workspace and, unless
 * a kernel URL was given, points the service at that kernel. restart reuses the same options. The
 * log helpers read the service's log folder.
 */
#include "support/service_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "support/log_line.h"

namespace stub {

JsonReply json_of(const HttpResult& result) {
    JsonReply reply{result.status, result.body, nullptr};
    // Parses without throwing. A body that is not JSON comes back discarded and is stored as null,
    // so a plain-text reply still keeps its status and text.
    reply.json = Json::parse(result.body, nullptr, false);
    if (reply.json.is_discarded()) {
        reply.json = nullptr;
    }
    return reply;
}

ServiceEnv::ServiceEnv(ServiceOptions extra) : options_(std::move(extra)) {
    options_.home = home.path();
    kernel.set_data_dir(workspace.path());
    if (options_.siyuan_url.empty()) {
        options_.siyuan_url = kernel.base_url();
    }
    service = std::make_unique<ServiceProcess>(options_);
}

void ServiceEnv::restart() {
    // The new process is built before the old pointer is released. Its port comes from options_,
    // so with port 0 it gets a fresh free one. The old process's destructor kills it only if it
    // still runs.
    service = std::make_unique<ServiceProcess>(options_);
}

ServiceEnv::~ServiceEnv() {
    // Prints the console only when the current test has failed, so passing runs stay quiet.
    if (testing::Test::HasFailure() && service) {
        std::cerr << "---- service console ----\n" << service->stderr_text() << "----\n";
    }
}

JsonReply ServiceEnv::post(const std::string& path, const Json& body) const {
    return json_of(service->post(path, body.dump()));
}

JsonReply ServiceEnv::get(const std::string& path) const {
    return json_of(service->get(path));
}

JsonReply ServiceEnv::configure(const std::string& token, Json extra) const {
    Json body = {{"siyuan", {{"token", token}, {"data_dir", workspace.path()}}}};
    // update merges only at the top level. An extra "siyuan" key therefore replaces the whole
    // siyuan part rather than adding to it.
    body.update(extra);
    return post("/config", body);
}

std::string ServiceEnv::all_output() const {
    std::string out = service->stderr_text();
    for (const auto& entry : std::filesystem::directory_iterator(service->log_dir())) {
        out += read_text(entry.path().string());
    }
    return out;
}

}  // namespace stub

namespace stub {

std::vector<std::string> ServiceEnv::log_lines(const std::string& logger,
                                               const std::string& needle) const {
    const std::string path = service->log_dir() + "/" + logger + ".log";
    std::vector<std::string> found;
    if (!file_exists(path)) {
        return found;
    }
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);) {
        if (line.find(needle) != std::string::npos) {
            // Only matching lines are reduced to "LEVEL message", so callers can compare them
            // without timestamps.
            found.push_back(level_and_message(line));
        }
    }
    return found;
}

}  // namespace stub
