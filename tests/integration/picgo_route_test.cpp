// A document uploaded through the upload tool's stand-in via POST /siyuan/notebooks: uploads go
// side by side while the service keeps answering, and a second run sends nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "api/picgo.h"
#include "support/picgo_document.h"

namespace {

using namespace std::chrono_literals;

using PicGoRoute = stub::PicGoDocumentTest;

TEST_F(PicGoRoute, UploadsGoSideBySideWhileTheServiceKeepsAnswering) {
    // Eight pictures, each answer delayed one second, with the upload running on another thread.
    constexpr int kPictures = 8;
    add_pictures(kPictures);
    picgo.answer_after(1s);

    auto uploading = std::async(std::launch::async, [this] { return upload(); });
    // Spins until the receiver has seen a request or the upload has ended, so the configuration
    // request is sent while the uploads are in flight.
    while (picgo.locations().empty() && uploading.wait_for(10ms) == std::future_status::timeout) {
    }
    EXPECT_EQ(env.get("/config").status, 200);
    // Still pending here means the configuration was answered before the upload finished.
    EXPECT_EQ(uploading.wait_for(0s), std::future_status::timeout)
        << "the configuration was answered only after the upload";
    EXPECT_EQ(uploading.get().text, kOk);

    EXPECT_EQ(picgo.most_side_by_side(), APIPicGo::max_side_by_side);
    // One toast per file plus the total; they are compared sorted because per-file toasts come in
    // completion order, and the total must come last.
    std::vector<std::string> toasts = {"已上传文件 amount:8"};
    Json record = Json::object();
    for (int i = 0; i < kPictures; ++i) {
        const std::string id = paragraph(i);
        EXPECT_EQ(env.kernel.markdown(id), "![](" + link_of(i) + ")");
        record[id] = link_of(i);
        toasts.push_back("已上传文件 file:旅行_" + picture_name(i));
    }
    std::sort(toasts.begin(), toasts.end());
    ASSERT_EQ(sorted_toasts(), toasts);
    EXPECT_EQ(env.kernel.toasts().back().msg, "已上传文件 amount:8");
    // custom-record is a JSON object mapping paragraph id to new link; the size check rules out
    // extra entries.
    const Json written = Json::parse(env.kernel.attrs(kDoc)["custom-record"].get<std::string>());
    for (const auto& [id, link] : record.items()) {
        EXPECT_EQ(written[id], link) << id;
    }
    EXPECT_EQ(written.size(), record.size());
}

TEST_F(PicGoRoute, TheSecondRunSendsNothingAndRewritesNothing) {
    add_pictures(2);
    EXPECT_EQ(upload().text, kOk);
    ASSERT_EQ(env.kernel.markdown(paragraph(0)), "![](" + link_of(0) + ")");
    const std::string first_record = env.kernel.attrs(kDoc)["custom-record"];

    // The second run must send no request, and the record attribute must stay byte for byte the
    // same.
    expect_nothing_left_to_upload();
    EXPECT_EQ(env.kernel.attrs(kDoc)["custom-record"], first_record);
}

}  // namespace
