/*
 * Test fixture that configures the real service for the cloud drive and helps build documents with
 * pictures. SetUp must run first. upload_one and the picture helpers all act on kDoc unless
 * another document is named.
 */
#include "support/cloud123_service.h"

namespace stub {

void Cloud123Service::SetUp() {
    const Json cloud_part = {{"cloud_123",
                              {{"AK", "ak-1"},
                               {"SK", kSecret},
                               {"dir_id", kDirId},
                               {"remote_path", cloud.public_url()}}}};
    ASSERT_EQ(env.configure("tk", cloud_part).json["data"]["result"], true);
    // The title given here is the prefix that uploaded() expects in stored filenames.
    env.kernel.add_document(kDoc, "旅行");
}

JsonReply Cloud123Service::upload_one(const std::string& doc) {
    const Json body = {
        {"token", "tk"}, {"method", "uploadOne"}, {"notebook_id", doc}, {"end_point", 1}};
    return env.post("/siyuan/notebooks", body);
}

void Cloud123Service::picture(const std::string& block, const std::string& name,
                              const std::string& tail, const std::string& doc) {
    write_text(env.workspace / ("assets/" + name), png(tail));
    env.kernel.add_paragraph(block, doc, "看 ![](assets/" + name + ")");
}

std::string Cloud123Service::link(const std::string& filename) const {
    return cloud.public_url() + "/" + filename;
}

std::string Cloud123Service::uploaded(const std::string& name) const {
    // Stored names are the document's title, an underscore, then the picture's workspace name.
    return "看 ![](" + link("旅行_" + name) + ")";
}

}  // namespace stub
