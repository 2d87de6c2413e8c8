// A document uploaded through the upload tool's stand-in via POST /siyuan/notebooks: uploads go
// side by side while the service keeps answering, and a second run sends nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "api/picgo.h"
#include "support/fake_kernel_ial.h"
#include "support/fake_picgo.h"
#include "support/picture_bytes.h"
#include "support/service_env.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kDoc = "20240101000000-doc0001";
const std::string kOk = R"({"data":{"result":true,"message":"Ok"}})";

std::string paragraph(int i) {
    return stub::block_id("p" + std::to_string(i));
}

std::string picture_name(int i) {
    return std::string("pic") + static_cast<char>('a' + i) + ".png";
}

class PicGoRoute : public testing::Test {
  protected:
    void SetUp() override {
        const Json picgo_part = {{"picgo", {{"remote_path", picgo.link_prefix()}}}};
        ASSERT_EQ(env.configure("tk", picgo_part).json["data"]["result"], true);
        env.kernel.add_document(kDoc, "旅行");
    }

    stub::JsonReply upload() const {
        return env.post(
            "/siyuan/notebooks",
            {{"token", "tk"}, {"method", "uploadOne"}, {"notebook_id", kDoc}, {"end_point", 2}});
    }
    // Paragraphs p0, p1, ... each showing a workspace picture of its own.
    void add_pictures(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string name = picture_name(i);
            stub::write_text(env.workspace / ("assets/" + name), stub::png(std::to_string(i)));
            env.kernel.add_paragraph(paragraph(i), kDoc, "![](assets/" + name + ")");
        }
    }
    std::string link_of(int i) const {
        return picgo.link_for(env.workspace / ("assets/" + picture_name(i)));
    }
    std::vector<std::string> sorted_toasts() const {
        std::vector<std::string> out;
        for (const auto& t : env.kernel.toasts()) {
            out.push_back(t.msg);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    stub::FakePicGo picgo;
    stub::ServiceEnv env{stub::ServiceOptions{.picgo_url = picgo.url()}};
};

TEST_F(PicGoRoute, UploadsGoSideBySideWhileTheServiceKeepsAnswering) {
    constexpr int kPictures = 8;
    add_pictures(kPictures);
    picgo.answer_after(1s);

    auto uploading = std::async(std::launch::async, [this] { return upload(); });
    while (picgo.locations().empty() && uploading.wait_for(10ms) == std::future_status::timeout) {
    }
    EXPECT_EQ(env.get("/config").status, 200);
    EXPECT_EQ(uploading.wait_for(0s), std::future_status::timeout)
        << "the configuration was answered only after the upload";
    EXPECT_EQ(uploading.get().text, kOk);

    EXPECT_EQ(picgo.most_side_by_side(), APIPicGo::max_side_by_side);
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

    picgo.reset();
    env.kernel.clear_history();
    EXPECT_EQ(upload().text, kOk);
    EXPECT_TRUE(picgo.locations().empty());
    EXPECT_TRUE(env.kernel.updates().empty());
    EXPECT_EQ(sorted_toasts(), std::vector<std::string>{"此次操作未上传任何文件"});
    EXPECT_EQ(env.kernel.attrs(kDoc)["custom-record"], first_record);
}

}  // namespace
