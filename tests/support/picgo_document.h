#pragma once
// A service process configured to upload through the upload tool's stand-in, and documents whose
// paragraphs each show a workspace picture of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_picgo.h"
#include "support/service_env.h"

namespace stub {

class PicGoDocumentTest : public testing::Test {
  protected:
    static constexpr const char* kDoc = "20240101000000-doc0001";
    static constexpr const char* kOk = R"({"data":{"result":true,"message":"Ok"}})";

    // Configures the service and adds the document kDoc, titled "旅行".
    void SetUp() override;
    // POST /config again, as the plugin does after the service restarted.
    void configure() const;

    // "uploadOne" of `doc` to the upload tool.
    JsonReply upload(const std::string& doc = kDoc) const;
    // Paragraphs first, first + 1, ... of `doc`, each showing a picture of its own (the PNG
    // signature and its number).
    void add_pictures(int count, const std::string& doc = kDoc, int first = 0);

    static std::string paragraph(int i);
    static std::string picture_name(int i);
    std::string location(int i) const;  // the picture's file, as the upload tool gets it
    std::string link_of(int i) const;   // the link the upload tool hands out for it
    // The parsed "custom-record" attribute of `doc`; null when it has none.
    Json record(const std::string& doc = kDoc) const;
    std::vector<std::string> sorted_toasts() const;
    // Uploads `doc` again, expecting nothing sent, rewritten or counted.
    void expect_nothing_left_to_upload(const std::string& doc = kDoc);

    FakePicGo picgo;
    ServiceEnv env{ServiceOptions{.picgo_url = picgo.url()}};
};

}  // namespace stub
