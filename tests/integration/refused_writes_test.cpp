// Writes the kernel refuses are never reported as done: a refused block rewrite is neither
// toasted, recorded nor counted, a refused record write fails the request without losing what
// the notes hold, and a block gone before its transfer costs no upload.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <initializer_list>
#include <map>

#include "support/picgo_document.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kReadOnly = "This operation is not supported in read-only mode";

class RefusedWrites : public stub::PicGoDocumentTest {
  protected:
    using Links = std::map<std::string, std::string>;  // block id -> link, in any order

    Links links_of(std::initializer_list<int> pictures) const {
        Links out;
        for (int i : pictures)
            out[paragraph(i)] = link_of(i);
        return out;
    }
    Links recorded() const { return record().get<Links>(); }
    std::string log(const std::string& name) const {
        return stub::read_text(env.service->log_dir() + "/" + name + ".log");
    }
    bool logged(const std::string& name, const std::string& line) const {
        return log(name).find(line) != std::string::npos;
    }
    std::string pending_file() const {
        return env.workspace /
               (std::string("plugins/plugin-brimwell/config/record/pending_record_") + kDoc +
                ".json");
    }
    std::string refused_rewrite(int i, const std::string& code, const std::string& msg) const {
        return "[ERROR] control - SiyuanControl._UpdateInfo | kernel refused the rewrite | id:" +
               paragraph(i) + " code:" + code + " msg:" + msg;
    }
    std::string unlinked_copy(int i) const {
        return "[WARNING] control - SiyuanControl.upload_file | copy not linked from its "
               "paragraph | id:" +
               paragraph(i) + " url:assets/" + picture_name(i) + " new_url:" + link_of(i);
    }
    void expect_untouched(int i) const {
        EXPECT_EQ(env.kernel.markdown(paragraph(i)), "![](assets/" + picture_name(i) + ")");
    }
};

TEST_F(RefusedWrites, AReadOnlyKernelGetsNothingReportedAndTheNextRunUploadsAgain) {
    add_pictures(2);

    // From 3.6.0 a read-only kernel refuses the statements too: nothing starts.
    env.kernel.set_read_only(stub::ReadOnly::sql_refused);
    EXPECT_EQ(upload().status, 500);
    EXPECT_TRUE(picgo.locations().empty());

    env.kernel.set_read_only(stub::ReadOnly::sql_allowed);
    env.kernel.clear_history();
    EXPECT_EQ(upload().text, kOk);
    EXPECT_EQ(picgo.locations().size(), 2u);
    EXPECT_EQ(sorted_toasts(), std::vector<std::string>{"此次操作未上传任何文件"});
    EXPECT_TRUE(env.kernel.updates().empty());
    EXPECT_EQ(record(), Json());
    for (int i = 0; i < 2; ++i) {
        expect_untouched(i);
        EXPECT_TRUE(logged("control", refused_rewrite(i, "-1", kReadOnly))) << log("control");
        EXPECT_TRUE(logged("control", unlinked_copy(i))) << log("control");
    }
    EXPECT_TRUE(logged("control", std::string("[ERROR] control - SiyuanControl.SetCustomRecord | "
                                              "kernel refused the record | id:") +
                                      kDoc + " code:-1 msg:" + kReadOnly));

    env.kernel.set_read_only(stub::ReadOnly::off);
    env.kernel.clear_history();
    picgo.reset();
    EXPECT_EQ(upload().text, kOk);
    EXPECT_EQ(picgo.locations().size(), 2u);
    EXPECT_EQ(sorted_toasts(),
              (std::vector<std::string>{"已上传文件 amount:2", "已上传文件 file:旅行_pica.png",
                                        "已上传文件 file:旅行_picb.png"}));
    EXPECT_EQ(recorded(), links_of({0, 1}));
    EXPECT_FALSE(stub::file_exists(pending_file()));
}

// The block is deleted after discovery: before its transfer it costs nothing; just before its
// rewrite the kernel refuses it (after looking for it for a second) and the copy is named.
TEST_F(RefusedWrites, ABlockDeletedMeanwhileIsNeitherRewrittenNorRecorded) {
    struct Case {
        const char* when;
        const char* call;  // the call before which the user deletes the block
        std::size_t uploads;
    };
    const Case cases[] = {
        {"before its transfer", "/api/attr/getBlockAttrs", 0},
        {"before its rewrite", "/api/block/updateBlock", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        env.kernel.reset();
        picgo.reset();
        env.kernel.add_document(kDoc, "旅行");
        add_pictures(1);
        env.kernel.before_next_call(c.call, [this] { env.kernel.remove_block(paragraph(0)); });

        EXPECT_EQ(upload().text, kOk);
        EXPECT_EQ(picgo.locations().size(), c.uploads);
        EXPECT_EQ(sorted_toasts(), std::vector<std::string>{"此次操作未上传任何文件"});
        EXPECT_EQ(record(), Json::object());
        EXPECT_EQ(logged("control", refused_rewrite(0, "-1", "get block failed: block not found")),
                  c.uploads == 1);
        EXPECT_EQ(logged("control", unlinked_copy(0)), c.uploads == 1);
    }
}

// The record write fails after the blocks were rewritten: the request fails, and the next run
// (while SQL still shows the old links) takes the entries back instead of uploading again.
TEST_F(RefusedWrites, ARefusedRecordWriteFailsTheRequestAndLosesNothing) {
    add_pictures(2);
    env.kernel.set_index_lag(1min);
    env.kernel.answer_next_with(
        stub::json_response(R"({"code":-1,"msg":"database is locked","data":null})"),
        "/api/attr/setBlockAttrs");

    EXPECT_EQ(upload().status, 500);
    EXPECT_EQ(picgo.locations().size(), 2u);
    EXPECT_EQ(env.kernel.markdown(paragraph(0)), "![](" + link_of(0) + ")");
    EXPECT_EQ(env.kernel.markdown(paragraph(1)), "![](" + link_of(1) + ")");
    EXPECT_EQ(record(), Json());
    EXPECT_TRUE(stub::file_exists(pending_file()));
    EXPECT_TRUE(logged("control", std::string("[ERROR] control - SiyuanControl.SetCustomRecord | "
                                              "kernel refused the record | id:") +
                                      kDoc + " code:-1 msg:database is locked"));

    expect_nothing_left_to_upload();
    EXPECT_EQ(recorded(), links_of({0, 1}));
    EXPECT_FALSE(stub::file_exists(pending_file()));
}

// Two identical requests sent together: the second waits for the first and then finds nothing
// left to do, even while SQL still shows the old links; the record keeps every entry.
TEST_F(RefusedWrites, TwoIdenticalRequestsTogetherUploadEachPictureOnce) {
    add_pictures(3);
    env.kernel.set_index_lag(1min);
    picgo.answer_after(300ms);

    auto first = std::async(std::launch::async, [&] { return upload(); });
    auto second = std::async(std::launch::async, [&] { return upload(); });
    EXPECT_EQ(first.get().text, kOk);
    EXPECT_EQ(second.get().text, kOk);

    std::vector<std::string> uploaded = picgo.locations();
    std::sort(uploaded.begin(), uploaded.end());
    EXPECT_EQ(uploaded, (std::vector<std::string>{location(0), location(1), location(2)}));
    EXPECT_EQ(sorted_toasts(), (std::vector<std::string>{
                                   "已上传文件 amount:3", "已上传文件 file:旅行_pica.png",
                                   "已上传文件 file:旅行_picb.png", "已上传文件 file:旅行_picc.png",
                                   "此次操作未上传任何文件"}));
    EXPECT_EQ(recorded(), links_of({0, 1, 2}));
}

TEST_F(RefusedWrites, RequestsForTwoDocumentsGoSideBySide) {
    const std::string other = "20240101000000-doc0002";
    env.kernel.add_document(other, "旅行");
    add_pictures(1);
    add_pictures(1, other, 1);
    picgo.answer_after(500ms);

    auto first = std::async(std::launch::async, [&] { return upload(); });
    auto second = std::async(std::launch::async, [&] { return upload(other); });
    EXPECT_EQ(first.get().text, kOk);
    EXPECT_EQ(second.get().text, kOk);
    EXPECT_EQ(picgo.most_side_by_side(), 2u);
}

}  // namespace
