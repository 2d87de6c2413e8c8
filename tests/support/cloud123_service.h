#pragma once
// The real service configured for the cloud drive, against its own stand-in platform and kernel,
// with a document of pictures to upload.
#include <gtest/gtest.h>

#include <string>

#include "support/fake_cloud123.h"
#include "support/picture_bytes.h"
#include "support/service_env.h"

namespace stub {

class Cloud123Service : public testing::Test {
  protected:
    static constexpr const char* kDoc = "20240101000000-doc0001";
    static constexpr const char* kSecret = "SK-d81Fq3Lz0Wm";
    static constexpr long long kDirId = 42;
    static constexpr const char* kOk = R"({"data":{"result":true,"message":"Ok"}})";

    void SetUp() override;

    // POST /siyuan/notebooks "uploadOne" of `doc` to the cloud drive.
    JsonReply upload_one(const std::string& doc = kDoc);
    // A paragraph of `doc` showing the workspace picture `name`, told apart by `tail`.
    void picture(const std::string& block, const std::string& name, const std::string& tail,
                 const std::string& doc = kDoc);
    // The public link of a stored file.
    std::string link(const std::string& filename) const;
    // The paragraph's markdown once its picture `name` went up.
    std::string uploaded(const std::string& name) const;

    FakeCloud123 cloud;  // before the service, which is pointed at it
    ServiceEnv env{{.cloud123_url = cloud.base_url()}};
};

}  // namespace stub
