#pragma once
// One running service with its own HOME and workspace, talking to a stand-in kernel.
#include <memory>
#include <string>
#include <vector>

#include "support/fake_kernel.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "tools/json.h"

namespace stub {

struct JsonReply {
    long status = 0;
    std::string text;
    Json json;  // null when the body is not JSON
};

JsonReply json_of(const HttpResult& result);

class ServiceEnv {
  public:
    explicit ServiceEnv(ServiceOptions extra = {});
    // Shows the service's console output when the test failed.
    ~ServiceEnv();

    TempDir home;
    TempDir workspace;  // the data directory handed to the service
    FakeKernel kernel;
    std::unique_ptr<ServiceProcess> service;

    // A new service process with the same settings, HOME and workspace (on a new port), once
    // the old one has ended.
    void restart();

    JsonReply post(const std::string& path, const Json& body) const;
    JsonReply get(const std::string& path) const;

    // POST /config for the workspace with `token`, plus the given extra parts.
    JsonReply configure(const std::string& token, Json extra = Json::object()) const;

    // Every log file and the service's console output, concatenated.
    std::string all_output() const;
    // "LEVEL message" of the lines of one logger's file holding `needle`.
    std::vector<std::string> log_lines(const std::string& logger, const std::string& needle) const;

  private:
    ServiceOptions options_;
};

}  // namespace stub
