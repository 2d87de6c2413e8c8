// Uploading a document's pictures to the cloud drive through POST /siyuan/notebooks, end to end
// against the stand-in kernel and the stand-in open platform.
#include <gtest/gtest.h>

#include <chrono>

#include "support/attribute_view.h"
#include "support/cloud123_service.h"

namespace {

using stub::FakeCloud123;

// Fixture for end-to-end upload tests. Its base supplies env (the kernel, post and get), the fake
// platform `cloud`, picture(), upload_one() and link().
class Cloud123Route : public stub::Cloud123Service {
  protected:
    // A document of its own holding one picture; its upload's reply.
    stub::JsonReply upload_document(const std::string& tag, const std::string& name) {
        // A new document titled 旅行 holds one picture with block id "p"+tag, so uploaded names
        // become 旅行_<name>. Tests use it to run several uploads that do not share a document.
        const std::string doc = stub::block_id(tag);
        env.kernel.add_document(doc, "旅行");
        picture(stub::block_id("p" + tag), name, name, doc);
        return upload_one(doc);
    }
};

TEST_F(Cloud123Route, UploadOneStoresThePicturesAndRewritesTheDocument) {
    // One byte more than two slices makes the big picture take three slices, while the small one
    // fits in one.
    const std::string big(2 * FakeCloud123::kDefaultSliceSize + 1, 'b');
    picture(stub::block_id("p1"), "big.png", big);
    picture(stub::block_id("p2"), "small.png", "small");
    // A paragraph without a picture must get no record entry and must not change.
    env.kernel.add_paragraph(stub::block_id("p3"), kDoc, "no picture");

    EXPECT_EQ(upload_one().text, kOk);

    // The stored name is the document title, an underscore and the picture's name, and the stored
    // bytes are the PNG that stub::png builds.
    EXPECT_EQ(cloud.content_of("旅行_big.png"), stub::png(big));
    EXPECT_EQ(cloud.content_of("旅行_small.png"), stub::png("small"));
    EXPECT_EQ(env.kernel.markdown(stub::block_id("p1")), "看 ![](" + link("旅行_big.png") + ")");
    EXPECT_EQ(env.kernel.markdown(stub::block_id("p2")), "看 ![](" + link("旅行_small.png") + ")");
    // custom-record is a JSON string that maps each rewritten block id to its link. It has two
    // entries, and none for p3.
    const Json record = Json::parse(env.kernel.attrs(kDoc)["custom-record"].get<std::string>());
    EXPECT_EQ(record.size(), 2u);
    EXPECT_EQ(record[stub::block_id("p1")], link("旅行_big.png"));
    EXPECT_EQ(record[stub::block_id("p2")], link("旅行_small.png"));
    const auto toasts = env.kernel.toasts();
    // The upload shows three toasts, and the last one reports how many files were uploaded (2).
    ASSERT_EQ(toasts.size(), 3u);
    EXPECT_EQ(toasts.back().msg, "已上传文件 amount:2");
    // One token serves both pictures.
    EXPECT_EQ(cloud.token_requests(), 1);
}

TEST_F(Cloud123Route, AReplyThatIsNotJsonEndsTheRequestAndServingGoesOn) {
    picture(stub::block_id("p1"), "a.png", "a-bytes");
    // The create call answers with HTML instead of JSON. The request fails with 500 and writes no
    // record, yet the service still answers "/" with 200 afterwards.
    cloud.script(FakeCloud123::kCreate, stub::json_response("<html>gateway</html>"));
    EXPECT_EQ(upload_one().status, 500);
    EXPECT_FALSE(env.kernel.attrs(kDoc).contains("custom-record"));
    EXPECT_EQ(env.post("/", Json::object()).status, 200);

    // The scripted reply was used up, so the next run goes through and stores the file.
    EXPECT_EQ(upload_one().text, kOk);
    EXPECT_EQ(cloud.content_of("旅行_a.png"), stub::png("a-bytes"));
}

TEST_F(Cloud123Route, NeitherTheSecretNorTheTokenIsEverShown) {
    std::vector<stub::JsonReply> replies;
    replies.push_back(upload_document("d1", "a.png"));
    const std::string token = cloud.last_token();
    // The token can only be searched for below if the first upload obtained one.
    ASSERT_FALSE(token.empty());
    // A refused create, a duplicate name with other content, a part listing that is not JSON.
    cloud.refuse(FakeCloud123::kCreate, 2, "参数错误");
    replies.push_back(upload_document("d2", "b.png"));
    // A file with this name but other content already lies in folder 42, which leads to the
    // duplicate-name toast.
    cloud.add_file("旅行_c.png", "other", 42);
    replies.push_back(upload_document("d3", "c.png"));
    cloud.script(FakeCloud123::kParts, stub::json_response("not json"));
    replies.push_back(upload_document("d4", "d.png"));
    replies.push_back(env.get("/config"));
    EXPECT_EQ(replies[0].text, kOk);
    // The three failing uploads each end with 500. The /config reply is not checked for its
    // status, only searched for the secrets.
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(replies[i].status, 500) << i;
    }

    const std::string output = env.all_output();
    // The refusal and the token save are logged, yet neither the token nor kSecret appears in the
    // output, in a toast or in any reply body.
    EXPECT_NE(output.find("Cloud123Response.Check | code:2 message:参数错误"), std::string::npos);
    EXPECT_NE(output.find("_SaveToken | 远程获取Token成功"), std::string::npos);
    bool duplicate_toast = false;
    for (const auto& toast : env.kernel.toasts()) {
        duplicate_toast |= toast.msg == "远程目录下文件名重复无法创建: 旅行_c.png";
        EXPECT_EQ(toast.msg.find(token), std::string::npos) << toast.msg;
        EXPECT_EQ(toast.msg.find(kSecret), std::string::npos) << toast.msg;
    }
    EXPECT_TRUE(duplicate_toast);
    for (const std::string& secret : {token, std::string(kSecret)}) {
        EXPECT_EQ(output.find(secret), std::string::npos) << secret;
        for (const auto& reply : replies) {
            EXPECT_EQ(reply.text.find(secret), std::string::npos) << reply.text;
        }
    }
}

TEST_F(Cloud123Route, AnUnconfirmedUploadWritesNoLinkAndTheNextRunTriesAgain) {
    picture(stub::block_id("p1"), "a.png", "a-bytes");
    cloud.set_completion({true, false, 0});

    EXPECT_EQ(upload_one().text, kOk);

    // When the completion is not confirmed, the picture keeps its local asset path, the kernel
    // gets no update, the record is an empty object and nothing is stored.
    EXPECT_EQ(env.kernel.markdown(stub::block_id("p1")), "看 ![](assets/a.png)");
    EXPECT_TRUE(env.kernel.updates().empty());
    const Json record = Json::parse(env.kernel.attrs(kDoc)["custom-record"].get<std::string>());
    EXPECT_EQ(record, Json::object());
    EXPECT_EQ(cloud.content_of("旅行_a.png"), std::nullopt);
    EXPECT_NE(env.all_output().find("ICloud123._receive | upload not confirmed, no link written | "
                                    "filename:旅行_a.png"),
              std::string::npos);

    // With the default completion the next run uploads the picture again and writes its link.
    cloud.set_completion({});
    EXPECT_EQ(upload_one().text, kOk);
    EXPECT_EQ(cloud.content_of("旅行_a.png"), stub::png("a-bytes"));
    EXPECT_EQ(env.kernel.markdown(stub::block_id("p1")), "看 ![](" + link("旅行_a.png") + ")");
}

TEST_F(Cloud123Route, AnEmptyLinkPrefixRefusesUploadsBeforeAnyCallToThePlatform) {
    const Json cloud_part = {
        {"cloud_123", {{"AK", "ak-1"}, {"SK", kSecret}, {"dir_id", 42}, {"remote_path", ""}}}};
    // The configuration is accepted even with an empty remote_path; the refusal only comes at
    // upload time.
    ASSERT_EQ(env.configure("tk", cloud_part).json["data"]["result"], true);
    picture(stub::block_id("p1"), "a.png", "a-bytes");
    stub::add_database_block(env.kernel, "db1", "20241020153012-k3v9x2a");
    const std::string view = stub::fixture_text("attribute-view.json");
    stub::write_text(stub::av_file(env.workspace.path(), "20241020153012-k3v9x2a"), view);

    // The document route and the database route both fail with 500.
    EXPECT_EQ(upload_one().status, 500);
    EXPECT_EQ(env.post("/siyuan/database", {{"token", "tk"},
                                            {"method", "uploadDatabaseResource"},
                                            {"database_id", "db1"},
                                            {"end_point", 1}})
                  .status,
              500);

    // Neither route makes any call to the platform.
    EXPECT_TRUE(cloud.requests().empty());
    EXPECT_EQ(env.kernel.markdown(stub::block_id("p1")), "看 ![](assets/a.png)");
    // The attribute view file is left byte for byte as it was.
    EXPECT_EQ(stub::read_text(stub::av_file(env.workspace.path(), "20241020153012-k3v9x2a")), view);
    const stub::Toast refusal{"123云盘未设置链接前缀 remote_path，无法上传", 7000, true};
    // The same error toast is shown twice, once for each route.
    EXPECT_EQ(env.kernel.toasts(), (std::vector<stub::Toast>{refusal, refusal}));
}

// A database picture whose own name holds a space, "+" and "@" is already stored: the stored
// file is fetched under its escaped name and found identical, so nothing is uploaded again.
TEST_F(Cloud123Route, TheDuplicateNameFetchEscapesTheStoredName) {
    const std::string name = "a b+1@.png";
    stub::write_text(env.workspace / ("assets/" + name), stub::png("same bytes"));
    // The stored copy has the same bytes as the local picture, so the duplicate check finds them
    // identical.
    cloud.add_file(name, stub::png("same bytes"), 42);
    const std::string view_id = "20241020153012-k3v9x2a";
    const std::string database = stub::block_id("db1");
    stub::add_database_block(env.kernel, database, view_id);
    const Json cell = stub::av_asset_cell("20241020153012-row0001",
                                          Json::array({stub::av_asset("image", "assets/" + name)}));
    stub::write_text(stub::av_file(env.workspace.path(), view_id),
                     stub::av_view_with_cells({cell}).dump());

    EXPECT_EQ(env.post("/siyuan/database", {{"token", "tk"},
                                            {"method", "uploadDatabaseResource"},
                                            {"database_id", database},
                                            {"end_point", 1}})
                  .text,
              kOk);

    // requests_to matches the path by its plain name, while the target sent on the wire escapes
    // the space as %20, "+" as %2B and "@" as %40.
    const auto fetches = cloud.requests_to("/public/" + name);
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0].target, "/public/a%20b%2B1%40.png");
    // Nothing new is stored and no slice URL is asked for, so nothing was uploaded.
    EXPECT_EQ(cloud.entries().size(), 1u);
    EXPECT_TRUE(cloud.requests_to(FakeCloud123::kSliceUrl).empty());
    for (const auto& toast : env.kernel.toasts()) {
        EXPECT_FALSE(toast.error) << toast.msg;
    }
}

// The platform lists nothing for a file smaller than one slice, as null data or as no parts.
TEST_F(Cloud123Route, AOneSliceFileNeedsNoPartListing) {
    const Json empty_listings[] = {nullptr, {{"parts", Json::array()}}};
    int number = 0;
    for (const Json& listing : empty_listings) {
        // Each listing gets its own upload, each in its own document.
        cloud.set_small_file_parts(listing);
        const std::string name = "s" + std::to_string(++number) + ".png";
        EXPECT_EQ(upload_document("d" + std::to_string(number), name).text, kOk) << listing;
        EXPECT_EQ(cloud.content_of("旅行_" + name), stub::png(name)) << listing;
    }
    // The part listing is still asked for once per upload, and an empty answer is accepted.
    EXPECT_EQ(cloud.requests_to(FakeCloud123::kParts).size(), 2u);
}

TEST_F(Cloud123Route, AMultiSliceFileWithAPartMissingGetsNoLink) {
    // Exactly three slices, so part "2" lies in the middle of the file.
    const std::string bytes(3 * FakeCloud123::kDefaultSliceSize, 'm');
    picture(stub::block_id("p1"), "a.png", bytes);
    cloud.edit_parts([](Json parts) {
        Json kept = Json::array();
        for (const Json& part : parts) {
            // partNumber is compared as the string "2", the form this listing uses.
            if (part.at("partNumber") != "2") {
                kept.push_back(part);
            }
        }
        return kept;
    });

    EXPECT_EQ(upload_one().status, 500);

    EXPECT_EQ(env.kernel.markdown(stub::block_id("p1")), "看 ![](assets/a.png)");
    // When a part is missing, the completion is never requested, nothing is stored and a checksum
    // failure is logged.
    EXPECT_TRUE(cloud.requests_to(FakeCloud123::kComplete).empty());
    EXPECT_FALSE(cloud.content_of("旅行_a.png").has_value());
    EXPECT_NE(env.all_output().find("ICloud123._MultiUploadFilePart | 校验失败 | md5:"),
              std::string::npos);
}

TEST_F(Cloud123Route, ASlicePutRefusedOnceIsSentAgain) {
    const struct {
        int refusals;
        bool linked;
    } cases[] = {{1, true}, {2, false}};
    for (const auto& c : cases) {
        cloud.reset();
        // The first `refusals` slice PUTs are refused. These pictures take one slice, so two
        // refusals make the resend fail too.
        cloud.fail_slice_puts(c.refusals);
        const std::string tag = "d" + std::to_string(c.refusals);
        const stub::JsonReply reply = upload_document(tag, tag + ".png");
        EXPECT_EQ(reply.status, c.linked ? 200 : 500) << c.refusals;
        std::size_t puts = 0;
        for (const auto& request : cloud.requests()) {
            puts += request.method == "PUT";
        }
        // Two PUTs in both cases: a refused slice is sent one more time and no more.
        EXPECT_EQ(puts, 2u) << c.refusals;
        EXPECT_EQ(cloud.requests_to(FakeCloud123::kComplete).size(), c.linked ? 1u : 0u);
        EXPECT_EQ(cloud.content_of("旅行_" + tag + ".png").has_value(), c.linked);
    }
}

TEST_F(Cloud123Route, ACompletionConfirmedAtTheTwentiethPollGivesTheLink) {
    picture(stub::block_id("p1"), "a.png", "a-bytes");
    cloud.set_completion({true, false, 20});
    const auto start = std::chrono::steady_clock::now();

    EXPECT_EQ(upload_one().text, kOk);

    // Twenty polls taking at least 19 seconds puts the polls about a second apart.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(19));
    EXPECT_EQ(cloud.requests_to(FakeCloud123::kAsyncResult).size(), 20u);
    EXPECT_EQ(env.kernel.markdown(stub::block_id("p1")), uploaded("a.png"));
    EXPECT_NE(env.all_output().find("ICloud123._CheckReplace | 异步校验上传成功 | "
                                    "filename:旅行_a.png times:20"),
              std::string::npos);
}

// A reply body beyond its bound ends the exchange: 1 MiB for a call of the platform, and for the
// fetch of a file stored under the same name, one byte more than the picture.
TEST_F(Cloud123Route, AnOverlongReplyEndsTheExchange) {
    picture(stub::block_id("p1"), "a.png", "a-bytes");
    // 2 << 20 is 2 MiB, over the 1 MiB bound on a reply from the platform.
    cloud.script(FakeCloud123::kCreate,
                 stub::json_response(stub::cloud_reply(0, std::string(2 << 20, 'x'), nullptr)));
    EXPECT_EQ(upload_one().status, 500);
    EXPECT_NE(env.all_output().find("reply body longer than 1048576 bytes"), std::string::npos);
    // A reply that is too long fails only that request, and the service keeps serving.
    EXPECT_EQ(env.post("/", Json::object()).status, 200);

    // A 2 MiB file stored under the same name is bounded by the picture's size plus one (16
    // bytes), so the fetch stops, the name counts as a duplicate and no link is written.
    cloud.add_file("旅行_a.png", std::string(2 << 20, 'y'), kDirId);
    EXPECT_EQ(upload_one().status, 500);
    // The picture is the PNG signature and "a-bytes": 15 bytes.
    EXPECT_NE(env.all_output().find("reply body longer than 16 bytes"), std::string::npos);
    EXPECT_EQ(env.kernel.toasts().back().msg, "远程目录下文件名重复无法创建: 旅行_a.png");
    EXPECT_EQ(env.kernel.markdown(stub::block_id("p1")), "看 ![](assets/a.png)");
}

}  // namespace
