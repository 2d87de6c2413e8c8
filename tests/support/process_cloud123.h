#pragma once
// The stand-in open platform that in-process tests share (the service reads the platform's
// address once per process), and a fixture that points the configuration at it.
#include <gtest/gtest.h>

#include "config/remote.h"
#include "config/siyuan.h"
#include "support/fake_cloud123.h"
#include "support/fake_kernel.h"
#include "support/temp_dir.h"

namespace stub {

// Created, and its address put into the environment, on first use.
FakeCloud123& process_cloud123();

// Each test starts from an empty drive and an empty kernel, with the drive's configuration set,
// every call at its starting pace, and a configuration folder of its own (so no token is cached
// yet). The configurations are restored afterwards.
class Cloud123Test : public testing::Test {
  protected:
    static constexpr const char* kClientId = "cid-7788";
    static constexpr const char* kClientSecret = "csecret-Hq4Wn8Rt";
    static constexpr long long kDirId = 42;

    void SetUp() override;
    void TearDown() override;

    static FakeCloud123& cloud() { return process_cloud123(); }
    static FakeKernel& kernel();

    TempDir config_dir;

  private:
    Cloud123Config saved_cloud_;
    SiyuanConfig saved_siyuan_;
};

}  // namespace stub
