/*
 * Keeps one FakeKernel for the whole process. It exports the kernel's address in
 * BRIMWELL_SIYUAN_URL on first use, and throws if SiyuanConfig already resolved a different server
 * point.
 */
#include "support/process_kernel.h"

#include <cstdlib>
#include <stdexcept>

#include "config/siyuan.h"

namespace stub {

FakeKernel& process_kernel() {
    static FakeKernel* kernel = [] {
        auto* k = new FakeKernel();  // lives until the process ends, like the address it set
        ::setenv("BRIMWELL_SIYUAN_URL", k->base_url().c_str(), 1);
        return k;
    }();
    if (SiyuanConfig::server_point() != kernel->base_url() + "/api/") {
        throw std::logic_error("the kernel address was fixed before the shared stand-in existed");
    }
    return *kernel;
}

FakeKernel& fresh_process_kernel() {
    FakeKernel& kernel = process_kernel();
    kernel.reset();
    return kernel;
}

}  // namespace stub
