// One link form, end to end through the service binary: new names that are safe in links,
// workspace links that name their file exactly as it is on disk, web links that serve the
// picture, pictures found in the block however the kernel gives its links, and second runs that
// change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_cloud123.h"
#include "support/fake_picgo.h"
#include "support/fake_web.h"
#include "support/picture_bytes.h"
#include "support/service_env.h"

namespace {

const std::string kOk = R"({"data":{"result":true,"message":"Ok"}})";
const std::string kTitle = "旅行";
constexpr const char* kNoUpload = "此次操作未上传任何文件";
constexpr const char* kNoDownload = "此次操作未下载任何文件";

// A web picture in a document of its own: the document's title, the picture's name as the link
// writes it, the path the web server serves it under, and the name the picture gets.
struct NamedPicture {
    std::string title;
    std::string linked;
    std::string served;
    std::string name;
};

std::vector<NamedPicture> named_pictures() {
    return {
        {"A B", "sea%20view.png", "/sea view.png", "A B_sea_view.png"},
        {"C# tips", "c%231.png", "/c#1.png", "C tips_c1.png"},
        {"Why?", "why%3F.png", "/why?.png", "Why__why_.png"},
        {"100% done", "100%25.png", "/100%.png", "100 done_100.png"},
        {"Notes (2024)", "notes(1).png", "/notes(1).png", "Notes 2024_notes1.png"},
        {"a:b", "a:b.png", "/a:b.png", "a_b_a_b.png"},
        {"say \"hi\"", "say%22hi%22.png", "/say\"hi\".png", "say _hi__say_hi_.png"},
        {kTitle, "%E6%88%AA%E5%9B%BE.png", "/截图.png", "旅行_截图.png"},
        {std::string(300, 't'), std::string(300, 'n') + ".png",
         "/" + std::string(300, 'n') + ".png", std::string(185, 't') + ".png"},
    };
}

// How one run moves the pictures: the route method and end point, and where the links go.
struct Transfer {
    const char* what;
    const char* method;
    int end_point;  // 0: none in the body
    enum { workspace, cloud, picgo } lands;
};

std::string document_id(std::size_t i) {
    return stub::block_id("doc" + std::to_string(i));
}

std::string paragraph_id(std::size_t i) {
    return stub::block_id("p" + std::to_string(i));
}

const std::string kDoc = document_id(0);

// The service with every peer it moves pictures between, configured for all end points.
struct Peers {
    Peers() {
        const Json remote = {
            {"cloud_123",
             {{"AK", "ak"}, {"SK", "sk"}, {"dir_id", 42}, {"remote_path", cloud.public_url()}}},
            {"picgo", {{"remote_path", picgo.link_prefix()}}}};
        EXPECT_EQ(env.configure("tk", remote).json["data"]["result"], true);
        std::filesystem::create_directories(env.workspace / "assets");
    }

    stub::JsonReply transfer(const std::string& doc, const std::string& method, int end_point) {
        Json body = {{"token", "tk"}, {"method", method}, {"notebook_id", doc}};
        if (end_point != 0) {
            body["end_point"] = end_point;
        }
        return env.post("/siyuan/notebooks", body);
    }

    std::string recorded(const std::string& doc, const std::string& paragraph) const {
        const Json record = Json::parse(env.kernel.attrs(doc).value("custom-record", "{}"));
        return record.value(paragraph, "");
    }

    std::vector<std::string> toast_texts() const {
        std::vector<std::string> out;
        for (const auto& toast : env.kernel.toasts()) {
            out.push_back(toast.msg);
        }
        return out;
    }

    // A paragraph of `markdown` in the document titled kTitle; its id.
    std::string paragraph(const std::string& markdown, std::size_t i = 1) {
        env.kernel.add_document(kDoc, kTitle);
        env.kernel.add_paragraph(paragraph_id(i), kDoc, markdown);
        return paragraph_id(i);
    }

    std::string asset(const std::string& name, const std::string& bytes) const {
        const std::string path = env.workspace / ("assets/" + name);
        stub::write_text(path, stub::png(bytes));
        return path;
    }

    // The picture link of a paragraph that holds nothing but `![](link)`.
    std::string link_in(const std::string& paragraph) const {
        const std::string markdown = env.kernel.markdown(paragraph);
        EXPECT_EQ(markdown.substr(0, 4), "![](") << markdown;
        EXPECT_EQ(markdown.back(), ')') << markdown;
        return markdown.substr(4, markdown.size() - 5);
    }

    stub::FakeWeb web;
    stub::FakeCloud123 cloud;
    stub::FakePicGo picgo;
    stub::ServiceEnv env{
        stub::ServiceOptions{.cloud123_url = cloud.base_url(), .picgo_url = picgo.url()}};
};

class LinkForms : public testing::Test, protected Peers {};

// Every picture gets a name the kernel itself would accept, the note's link reaches it (the file
// in the workspace, exactly as named on disk; the picture on the web), and the second run sends
// and rewrites nothing.
TEST(LinkFormsOfEveryEndPoint, NamesLinksAndSecondRuns) {
    const Transfer runs[] = {
        {"download into the workspace", "saveOne", 0, Transfer::workspace},
        {"upload to the workspace", "uploadOne", 3, Transfer::workspace},
        {"upload to the cloud drive", "uploadOne", 1, Transfer::cloud},
        {"upload through PicGo", "uploadOne", 2, Transfer::picgo},
    };
    const std::vector<NamedPicture> pictures = named_pictures();
    for (const Transfer& run : runs) {
        SCOPED_TRACE(run.what);
        Peers t;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const NamedPicture& p = pictures[i];
            t.web.put(p.served, {stub::png("bytes of " + p.linked)});
            t.env.kernel.add_document(document_id(i), p.title);
            t.env.kernel.add_paragraph(paragraph_id(i), document_id(i),
                                       "![](" + t.web.url("/" + p.linked) + ")");
        }
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const NamedPicture& p = pictures[i];
            SCOPED_TRACE(p.linked);
            ASSERT_EQ(t.transfer(document_id(i), run.method, run.end_point).text, kOk);
            const std::string link = t.link_in(paragraph_id(i));
            EXPECT_EQ(t.recorded(document_id(i), paragraph_id(i)), link);
            const std::string bytes = stub::png("bytes of " + p.linked);
            switch (run.lands) {
                case Transfer::workspace:
                    EXPECT_EQ(link, "assets/" + p.name);
                    EXPECT_EQ(stub::read_text(t.env.workspace / link), bytes);
                    break;
                case Transfer::cloud:
                    EXPECT_EQ(t.cloud.content_of(p.name), bytes);
                    EXPECT_EQ(link.find(' '), std::string::npos);
                    EXPECT_EQ(stub::fetched(link), bytes);
                    break;
                case Transfer::picgo:
                    EXPECT_EQ(link.rfind(t.picgo.link_prefix(), 0), 0u);
                    EXPECT_EQ(stub::fetched(link), bytes);
                    break;
            }
        }
        const std::size_t stored = t.cloud.entries().size();
        t.env.kernel.clear_history();
        t.picgo.reset();
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            ASSERT_EQ(t.transfer(document_id(i), run.method, run.end_point).text, kOk);
        }
        EXPECT_TRUE(t.env.kernel.updates().empty());
        const std::string unchanged = run.end_point == 0 ? kNoDownload : kNoUpload;
        EXPECT_EQ(t.toast_texts(), std::vector<std::string>(pictures.size(), unchanged));
        EXPECT_TRUE(t.picgo.locations().empty());
        EXPECT_EQ(t.cloud.entries().size(), stored);
    }
}

TEST_F(LinkForms, AnAssetNamedWithASpaceGoesThroughPicGoOnce) {
    const std::string path = asset("my cat.png", "cat");
    const std::string p = paragraph("看 ![猫](assets/my cat.png \"a cat\")");

    EXPECT_EQ(transfer(kDoc, "uploadOne", 2).text, kOk);
    const std::string link = picgo.link_for("my cat.png");
    EXPECT_EQ(link.find(' '), std::string::npos);
    EXPECT_EQ(env.kernel.markdown(p), "看 ![猫](" + link + " \"a cat\")");
    EXPECT_EQ(picgo.locations(), std::vector<std::string>{path});
    EXPECT_EQ(stub::fetched(link), stub::png("cat"));

    picgo.reset();
    env.kernel.clear_history();
    EXPECT_EQ(transfer(kDoc, "uploadOne", 2).text, kOk);
    EXPECT_TRUE(picgo.locations().empty());
    EXPECT_TRUE(env.kernel.updates().empty());
    EXPECT_EQ(toast_texts(), std::vector<std::string>{kNoUpload});
}

TEST_F(LinkForms, OnlyThePicturesOwnLinkIsRewritten) {
    web.put("/a.png", {stub::png("a")});
    const std::string a = web.url("/a.png");
    const std::string p = paragraph("![](" + a + ") ![](" + a + "?w=2) see " + a);

    EXPECT_EQ(transfer(kDoc, "saveOne", 0).text, kOk);
    EXPECT_EQ(env.kernel.markdown(p), "![](assets/旅行_a.png) ![](" + a + "?w=2) see " + a);
    EXPECT_EQ(stub::read_text(env.workspace / "assets/旅行_a.png"), stub::png("a"));
}

// The download recorded workspace links: they do not lie where the cloud drive's links do.
TEST_F(LinkForms, DownloadedPicturesStillGoUpToTheCloudDrive) {
    web.put("/sea view.png", {stub::png("sea")});
    web.put("/hill.png", {stub::png("hill")});
    const std::string p = paragraph("![](" + web.url("/sea%20view.png") + ")");
    paragraph("![](" + web.url("/hill.png") + ")", 2);

    EXPECT_EQ(transfer(kDoc, "saveOne", 0).text, kOk);
    EXPECT_EQ(recorded(kDoc, p), "assets/旅行_sea_view.png");
    EXPECT_EQ(transfer(kDoc, "uploadOne", 1).text, kOk);

    EXPECT_EQ(cloud.content_of("旅行_sea_view.png"), stub::png("sea"));
    EXPECT_EQ(cloud.content_of("旅行_hill.png"), stub::png("hill"));
    const std::string link = cloud.public_url() + "/旅行_sea_view.png";
    EXPECT_EQ(env.kernel.markdown(p), "![](" + link + ")");
    EXPECT_EQ(recorded(kDoc, p), link);
    EXPECT_EQ(toast_texts().back(), "已上传文件 amount:2");
}

TEST_F(LinkForms, APicGoLinkThatWouldBreakTheNoteIsNoUpload) {
    const std::string path = asset("a.png", "a");
    const std::string p = paragraph("![](assets/a.png)");
    picgo.answer_link(path, picgo.link_prefix() + "a.png\n![x](y)");

    EXPECT_EQ(transfer(kDoc, "uploadOne", 2).text, kOk);
    EXPECT_EQ(env.kernel.markdown(p), "![](assets/a.png)");
    EXPECT_TRUE(env.kernel.updates().empty());
    EXPECT_EQ(toast_texts(), std::vector<std::string>{kNoUpload});
    EXPECT_EQ(env.kernel.attrs(kDoc)["custom-record"], "{}");
    const std::string log = stub::read_text(env.service->log_dir() + "/api_remote.log");
    EXPECT_NE(log.find("[ERROR] api_remote - 上传失败 | pic_path:" + path +
                       " err:no usable link in the reply: {\"success\": true, \"result\": [\"" +
                       picgo.link_prefix() + "a.png\\n![x](y)\"]}"),
              std::string::npos)
        << log;
}

// A kernel before 3.3.0 gives a stored space as "%20" in the block's text: the other pictures of
// the paragraph keep naming their files exactly, or the kernel's clean-up would remove them.
TEST_F(LinkForms, AnOlderKernelsEscapedSpacesAreNotStoredBack) {
    web.put("/new.png", {stub::png("new")});
    asset("my cat.png", "cat");
    asset("p%20q.png", "named with the escape");
    const std::string p =
        paragraph("![](" + web.url("/new.png") + ") ![](assets/my cat.png) ![](assets/p%20q.png)");
    env.kernel.set_kramdown_exported(true);

    EXPECT_EQ(transfer(kDoc, "saveOne", 0).text, kOk);
    EXPECT_EQ(env.kernel.markdown(p),
              "![](assets/旅行_new.png) ![](assets/my cat.png) ![](assets/p%20q.png)");
}

}  // namespace
