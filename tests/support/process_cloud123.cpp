/*
 * Keeps one FakeCloud123 for the whole test process and exports its address in
 * BRIMWELL_CLOUD123_URL before Cloud123Config reads it. The fixture saves both configuration
 * singletons, empties the drive and the kernel, and resets paces. It then fills in credentials,
 * folder id and public link, and TearDown restores the saved singletons.
 */
#include "support/process_cloud123.h"

#include <cstdlib>
#include <stdexcept>

#include "api/cloud123_pace.h"
#include "support/process_kernel.h"

namespace stub {

FakeCloud123& process_cloud123() {
    static FakeCloud123* cloud = [] {
        auto* c = new FakeCloud123();  // lives until the process ends, like the address it set
        ::setenv("BRIMWELL_CLOUD123_URL", c->base_url().c_str(), 1);
        return c;
    }();
    // Cloud123Config::api_url must already match this instance. If the address was read before the
    // variable was set, calls would go elsewhere, so this throws instead.
    if (Cloud123Config::api_url() != cloud->base_url()) {
        throw std::logic_error("the platform address was fixed before the shared stand-in existed");
    }
    return *cloud;
}

FakeKernel& Cloud123Test::kernel() {
    return process_kernel();
}

void Cloud123Test::SetUp() {
    saved_cloud_ = Cloud123Config::instance();
    saved_siyuan_ = SiyuanConfig::instance();
    cloud().reset();
    kernel().reset();
    reset_paces();
    Cloud123Config& config = Cloud123Config::instance();
    config.key = {{"clientID", kClientId}, {"clientSecret", kClientSecret}};
    config.dir_id = kDirId;
    config.remote_path = cloud().public_url();
    config.init = true;
    SiyuanConfig& workspace = SiyuanConfig::instance();
    workspace.config_path = config_dir.path();
    workspace.header = {{"Authorization", "kernel-token"}};
}

void Cloud123Test::TearDown() {
    Cloud123Config::instance() = saved_cloud_;
    SiyuanConfig::instance() = saved_siyuan_;
}

}  // namespace stub
