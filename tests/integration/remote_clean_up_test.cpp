// Clean-ups of the cloud folder that move only what no note uses, and their undoing: the service
// as a child process against the stand-in kernel (notebooks with their `.sy` files, an index
// that lags, flushTransaction or its absence) and the stand-in open platform (a listing with
// trashed entries, moves refused into the folder a file lies in, recovery from the trash).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/cloud123_service.h"

namespace {

using stub::FakeCloud123;
using namespace std::chrono_literals;

const std::string kOpenBook = stub::block_id("nbopen");
const std::string kShutBook = stub::block_id("nbshut");
const std::string kShutDoc = stub::block_id("dshut");

class CleanUpRoute : public stub::Cloud123Service {
  protected:
    stub::JsonReply post(const std::string& path, Json fields = Json::object()) const {
        Json body = {{"token", "tk"}, {"remote", 1}};
        body.update(fields);
        return env.post(path, body);
    }

    stub::JsonReply clean_up(Json fields = Json::object()) const {
        fields["delete"] = true;
        return post("/remote/redundancy", fields);
    }

    void remote_file(long long id, const std::string& filename) {
        stub::CloudEntry entry;
        entry.fileId = id;
        entry.filename = filename;
        entry.etag = "E" + std::to_string(id);
        entry.size = 5;
        entry.parentFileId = kDirId;
        cloud.add_entry(entry);
    }

    void use_history_folder(long long history) const {
        const Json cloud_part = {{"cloud_123",
                                  {{"AK", "ak-1"},
                                   {"SK", kSecret},
                                   {"dir_id", kDirId},
                                   {"history_dir_id", history},
                                   {"remote_path", cloud.public_url()}}}};
        ASSERT_EQ(env.configure("tk", cloud_part).json["data"]["result"], true);
    }

    // The notebook "旧笔记", closed, with one document showing each cloud picture of `names`.
    void closed_notebook(const std::vector<std::string>& names) {
        env.kernel.add_notebook({kShutBook, "旧笔记"});
        env.kernel.add_document(kShutDoc, "旧文", kShutBook);
        int n = 0;
        for (const std::string& name : names) {
            env.kernel.add_paragraph(stub::block_id("ps" + std::to_string(++n)), kShutDoc,
                                     "![](" + link(name) + ")");
        }
        env.kernel.set_notebook_closed(kShutBook, true);
    }

    std::string shut_file() const { return env.workspace / (kShutBook + "/" + kShutDoc + ".sy"); }

    // The ids of every request to `path`, one sequence per call.
    std::vector<std::vector<long long>> calls(const char* path, const char* member = "FileIds") {
        std::vector<std::vector<long long>> found;
        for (const auto& request : cloud.requests_to(path)) {
            found.push_back(Json::parse(request.body).at(member).get<std::vector<long long>>());
        }
        return found;
    }

    std::vector<stub::Toast> error_toasts() const {
        std::vector<stub::Toast> found;
        for (const auto& toast : env.kernel.toasts()) {
            if (toast.error) {
                found.push_back(toast);
            }
        }
        return found;
    }

    std::string record(const std::string& name) const {
        return env.workspace / ("plugins/plugin-brimwell/config/record/" + name);
    }

    // The one line of action_remote.log holding `needle` begins with `begins`.
    void expect_one_line(const std::string& needle, const std::string& begins) const {
        const auto lines = env.log_lines("action_remote", needle);
        ASSERT_EQ(lines.size(), 1u) << needle;
        EXPECT_TRUE(lines[0].starts_with(begins)) << lines[0];
    }

    // A clean-up of "orphan.png" refused before anything moved: one ERROR line beginning with
    // `error`; the text of the one error toast.
    std::string refused_clean_up(const std::string& error) {
        remote_file(1, "orphan.png");
        EXPECT_EQ(clean_up({{"renew_remote", true}}).status, 500);
        EXPECT_TRUE(calls(FakeCloud123::kTrash).empty());
        EXPECT_TRUE(calls(FakeCloud123::kMove).empty());
        expect_one_line("refused", error);
        const auto toasts = error_toasts();
        EXPECT_EQ(toasts.size(), 1u);
        return toasts.empty() ? "" : toasts[0].msg;
    }

    // A refused clean-up names the notes it could not read (ERROR line and error toast); the
    // report is still answered, with a WARNING line naming them.
    void expect_refused_but_reported(const std::string& named, const std::string& shown) {
        const std::string toast = refused_clean_up(
            "ERROR ActionRemote.clean_up | refused, notes not read | route:/remote/redundancy " +
            named);
        EXPECT_TRUE(toast.starts_with("云盘清理已拒绝: 无法读取" + shown)) << toast;

        const auto report = post("/remote/redundancy", {{"renew_remote", true}, {"show", true}});
        EXPECT_EQ(report.text, R"({"data":{"result":true,"message":"Ok","data":)"
                               R"({"orphan.png":{"E1":[1]}}}})");
        expect_one_line("the report may list files",
                        "WARNING ActionRemote.report | notes not read, the report may list files "
                        "they use | route:/remote/redundancy " +
                            named);
    }

    // An upload, then 1 s later a clean-up, while the index lags writes by 3 s.
    void upload_then_clean_up(bool kernel_flushes) {
        env.kernel.set_flush_call(kernel_flushes);
        env.kernel.set_index_lag(3s);
        picture(stub::block_id("p1"), "x.png", "x-bytes");
        remote_file(1, "orphan.png");
        ASSERT_EQ(upload_one().text, kOk);
        std::this_thread::sleep_for(1s);

        EXPECT_EQ(clean_up().text, kOk);

        EXPECT_EQ(calls(FakeCloud123::kTrash), (std::vector<std::vector<long long>>{{1}}));
        EXPECT_EQ(cloud.content_of("旅行_x.png"), stub::png("x-bytes"));
        EXPECT_EQ(env.log_lines("action_remote", "waiting for the index").size(),
                  kernel_flushes ? 0u : 1u);
    }
};

// The kernel keeps a closed notebook out of its index; its `.sy` files still show the pictures,
// one by a link whose space is written "%20" (compared decoded).
TEST_F(CleanUpRoute, APictureUsedOnlyInAClosedNotebookSurvives) {
    env.kernel.add_notebook({kOpenBook, "日记"});
    const std::string open_doc = stub::block_id("dopen");
    env.kernel.add_document(open_doc, "今天", kOpenBook);
    env.kernel.add_paragraph(stub::block_id("po1"), open_doc, "![](" + link("a.png") + ")");
    closed_notebook({"shut.png", "my%20cat.png"});
    remote_file(1, "a.png");
    remote_file(2, "shut.png");
    remote_file(3, "my cat.png");
    remote_file(4, "orphan.png");
    ASSERT_TRUE(stub::file_exists(shut_file()));
    const std::string only_orphan =
        R"({"data":{"result":true,"message":"Ok","data":{"orphan.png":{"E4":[4]}}}})";

    EXPECT_EQ(post("/remote/redundancy", {{"renew_remote", true}, {"show", true}}).text,
              only_orphan);
    EXPECT_EQ(clean_up({{"show", true}}).text, only_orphan);

    EXPECT_EQ(calls(FakeCloud123::kTrash), (std::vector<std::vector<long long>>{{4}}));
    for (const long long kept : {1, 2, 3}) {
        EXPECT_FALSE(cloud.entry(kept).trashed) << kept;
    }
    EXPECT_TRUE(env.log_lines("action_remote", "notes not read").empty());
}

TEST_F(CleanUpRoute, AClosedNotebookWithAFileThatIsNotJsonRefusesTheDeletion) {
    closed_notebook({"shut.png"});
    stub::write_text(shut_file(), R"({"Type": "NodeDocument", "Children": [)");
    expect_refused_but_reported("notebook:" + kShutBook + " name:旧笔记 reason:not valid JSON",
                                "笔记本 旧笔记");
}

// Its blocks are in no index and its files are ciphertext.
TEST_F(CleanUpRoute, AnEncryptedNotebookRefusesTheDeletion) {
    env.kernel.add_notebook({kShutBook, "私密", false, true});
    env.kernel.add_document(kShutDoc, "密文", kShutBook);
    expect_refused_but_reported("notebook:" + kShutBook + " name:私密 reason:encrypted",
                                "笔记本 私密");
}

// On an internal error the kernel answers code 0 without data.
TEST_F(CleanUpRoute, NotebooksTheKernelDoesNotListRefuseTheDeletion) {
    env.kernel.answer_with(stub::json_response(R"({"code":0,"msg":"","data":null})"),
                           "/api/notebook/lsNotebooks");
    expect_refused_but_reported("notebooks:all reason:the kernel listed no notebooks",
                                "笔记本列表");
}

// A kernel started read-only refuses the flush: the index may lag, so nothing moves.
TEST_F(CleanUpRoute, AKernelThatRefusesToFlushItsIndexRefusesTheDeletion) {
    env.kernel.set_read_only(stub::ReadOnly::sql_allowed);
    const std::string msg = "This operation is not supported in read-only mode";

    const std::string toast = refused_clean_up(
        "ERROR ActionRemote.clean_up | refused, the kernel did not flush its "
        "index | route:/remote/redundancy code:-1 msg:" +
        msg);

    EXPECT_EQ(toast, "云盘清理已拒绝: 思源未能刷新索引 (" + msg + ")");
    EXPECT_TRUE(cloud.requests_to(FakeCloud123::kList).empty());
}

TEST_F(CleanUpRoute, ACleanUpWhileAnUploadRunsIsRefused) {
    picture(stub::block_id("p1"), "x.png", "x-bytes");
    remote_file(1, "orphan.png");
    cloud.set_delay(400ms);
    stub::JsonReply uploaded;
    std::thread upload([&] { uploaded = upload_one(); });
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (cloud.requests().empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(10ms);
    }

    const auto refused = clean_up();

    upload.join();
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(uploaded.text, kOk);
    EXPECT_EQ(env.log_lines("action_remote", "refused"),
              (std::vector<std::string>{"ERROR ActionRemote.clean_up | refused, a transfer is "
                                        "running | route:/remote/redundancy"}));
    const auto toasts = error_toasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].msg, "云盘清理已拒绝: 图片传输正在进行, 请在其结束后重试");
    EXPECT_TRUE(calls(FakeCloud123::kTrash).empty());

    // Once the upload has ended the clean-up goes ahead, and the new file stays.
    cloud.set_delay(0ms);
    EXPECT_EQ(clean_up().text, kOk);
    EXPECT_EQ(calls(FakeCloud123::kTrash), (std::vector<std::vector<long long>>{{1}}));
    EXPECT_EQ(cloud.content_of("旅行_x.png"), stub::png("x-bytes"));
}

// A kernel without flushTransaction: the clean-up waits until 4 s after the last write.
TEST_F(CleanUpRoute, ACleanUpSoonAfterAnUploadWaitsForTheIndexAndKeepsTheNewFile) {
    upload_then_clean_up(false);
}

TEST_F(CleanUpRoute, ACleanUpSoonAfterAnUploadHasTheKernelFlushItsIndex) {
    upload_then_clean_up(true);
}

// The user trashed a file after the last renewal: the cache still names it as a live file.
TEST_F(CleanUpRoute, AStaleCacheNamingAFileTheUserTrashedIsNotActedOn) {
    remote_file(1, "trashed-by-user.png");
    remote_file(2, "orphan.png");
    ASSERT_EQ(post("/remote/reload").text, kOk);
    cloud.trash_entry(1);

    EXPECT_EQ(clean_up().text, kOk);

    EXPECT_EQ(calls(FakeCloud123::kTrash), (std::vector<std::vector<long long>>{{2}}));
    // The cache is written from the new listing, without what was moved.
    const Json cache = Json::parse(stub::read_text(record("cloud_123.json")));
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache[0]["fileId"], 1);
    EXPECT_EQ(cache[0]["trashed"], 1);
    EXPECT_EQ(stub::read_text(record("name_md5_map.json")),
              "{\n    \"trashed-by-user.png\": \"E1\"\n}");
}

TEST_F(CleanUpRoute, TwoCleanUpsInARowLeaveTheHistoryCopiesInTheHistoryFolder) {
    use_history_folder(77);
    env.kernel.add_paragraph(stub::block_id("p1"), kDoc, "![](" + link("a.png") + ")");
    remote_file(1, "a.png");
    remote_file(2, "old.png");
    remote_file(3, "older.png");

    EXPECT_EQ(clean_up({{"renew_remote", true}}).text, kOk);
    EXPECT_EQ(clean_up().text, kOk);

    EXPECT_EQ(calls(FakeCloud123::kMove), (std::vector<std::vector<long long>>{{2, 3}}));
    EXPECT_TRUE(calls(FakeCloud123::kTrash).empty());
    for (const long long id : {2, 3}) {
        EXPECT_EQ(cloud.entry(id).parentFileId, 77) << id;
        EXPECT_FALSE(cloud.entry(id).trashed) << id;
    }
    EXPECT_EQ(cloud.entry(1).parentFileId, kDirId);
}

TEST_F(CleanUpRoute, RestoreUndoesTheDeletionsFromTheLastOn) {
    env.kernel.add_paragraph(stub::block_id("p1"), kDoc, "![](" + link("a.png") + ")");
    remote_file(1, "a.png");
    remote_file(2, "gone.png");
    ASSERT_EQ(clean_up().text, kOk);  // into the trash
    remote_file(3, "old.png");
    use_history_folder(77);
    ASSERT_EQ(clean_up().text, kOk);  // into the history folder
    ASSERT_TRUE(cloud.entry(2).trashed);
    ASSERT_EQ(cloud.entry(3).parentFileId, 77);

    const auto first = post("/remote/restore");
    const auto second = post("/remote/restore");
    const auto third = post("/remote/restore");

    const auto restored = [](const Json& data) { return data["data"]["data"]["restored"]; };
    EXPECT_EQ(first.json["data"]["result"], true);
    EXPECT_EQ(restored(first.json),
              Json::parse(R"([{"fileId":3,"filename":"old.png","etag":"E3","from":77}])"));
    EXPECT_EQ(first.json["data"]["data"]["route"], "/remote/redundancy");
    EXPECT_EQ(restored(second.json),
              Json::parse(R"([{"fileId":2,"filename":"gone.png","etag":"E2","from":"trash"}])"));
    for (const auto* reply : {&first, &second}) {
        EXPECT_EQ(reply->json["data"]["data"]["abnormal"], Json::array());
        EXPECT_EQ(reply->json["data"]["data"]["left"], Json::array());
    }
    EXPECT_EQ(third.text, R"({"data":{"result":false,"message":"没有可恢复的清理"}})");

    EXPECT_EQ(cloud.entry(3).parentFileId, kDirId);
    EXPECT_FALSE(cloud.entry(2).trashed);
    EXPECT_EQ(calls(FakeCloud123::kRecover, "fileIDs"), (std::vector<std::vector<long long>>{{2}}));
    EXPECT_EQ(calls(FakeCloud123::kMove), (std::vector<std::vector<long long>>{{3}, {3}}));
    // Every line of the journal is marked undone, and the cache holds the files again.
    const std::string journal = stub::read_text(record("clean_up_journal.jsonl"));
    std::vector<Json> lines;
    for (std::size_t at = 0, end; (end = journal.find('\n', at)) != std::string::npos;
         at = end + 1) {
        lines.push_back(Json::parse(journal.substr(at, end - at)));
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["files"][0]["to"], "trash");
    EXPECT_EQ(lines[1]["files"][0]["to"], 77);
    for (const Json& line : lines) {
        EXPECT_TRUE(line.contains("undone")) << line.dump();
        EXPECT_EQ(line["route"], "/remote/redundancy");
        EXPECT_EQ(line["end_point"], "CLOUD_123");
        EXPECT_EQ(line["folder"], kDirId);
    }
    std::vector<long long> cached;
    for (const Json& entry : Json::parse(stub::read_text(record("cloud_123.json")))) {
        cached.push_back(entry["fileId"].get<long long>());
    }
    std::sort(cached.begin(), cached.end());
    EXPECT_EQ(cached, (std::vector<long long>{1, 2, 3}));
}

// Files whose recovery stayed rate limited are left for the next restore, which brings them.
TEST_F(CleanUpRoute, FilesARestoreCouldNotBringBackAreLeftForTheNext) {
    remote_file(1, "gone.png");
    ASSERT_EQ(clean_up().text, kOk);
    cloud.rate_limit(FakeCloud123::kRecover, 3);

    const auto limited = post("/remote/restore");
    const auto next = post("/remote/restore");

    const Json gone =
        Json::parse(R"([{"fileId":1,"filename":"gone.png","etag":"E1","from":"trash"}])");
    EXPECT_EQ(limited.json["data"]["data"]["restored"], Json::array());
    EXPECT_EQ(limited.json["data"]["data"]["left"], gone);
    EXPECT_EQ(next.json["data"]["data"]["restored"], gone);
    EXPECT_EQ(next.json["data"]["data"]["left"], Json::array());
    EXPECT_FALSE(cloud.entry(1).trashed);
    EXPECT_EQ(post("/remote/restore").json["data"]["result"], false);
}

TEST_F(CleanUpRoute, RestoreIsGuardedAndServesOnlyTheCloudDrive) {
    EXPECT_EQ(env.post("/remote/restore", {{"token", "unknown"}, {"remote", 1}}).status, 400);
    EXPECT_EQ(env.post("/remote/restore", {{"token", "tk"}}).status, 422);
    EXPECT_EQ(post("/remote/restore", {{"remote", 2}}).status, 500);
    EXPECT_EQ(post("/remote/restore").text,
              R"({"data":{"result":false,"message":"没有可恢复的清理"}})");
}

}  // namespace
