/*
 * Starts the service in a ServiceEnv and exercises its /config route. A configuration carries a
 * token, a data folder and optional parts (cloud_123, picgo), and reading /config back shows the
 * derived folders with secrets masked. A second token for the same workspace replaces the first,
 * while another data folder is refused: the reply names the failure, a toast goes to the kernel
 * and the router log gets an error line. The last tests cover a kernel that cannot be reached, a
 * data folder that cannot be created and an empty data folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/service_env.h"

namespace {

using stub::ServiceEnv;

// dir_id is given as text and must come back as the number 123.
const Json kCloud = {{"cloud_123",
                      {{"AK", "ak-id"},
                       {"SK", "sk-secret-value"},
                       {"dir_id", "123"},
                       {"history_dir_id", 9},
                       {"remote_path", "https://pics.example/p"}}}};

std::string plugin_dir(const ServiceEnv& env) {
    return env.workspace.path() + "/plugins/plugin-brimwell";
}

TEST(ConfigRoute, AcceptReportAndMask) {
    ServiceEnv env;
    // Before any configuration, every part reports "Not init".
    const auto before = env.get("/config");
    EXPECT_EQ(before.json["data"]["siyuan"], "Not init");
    EXPECT_EQ(before.json["data"]["cloud_123"], "Not init");
    EXPECT_EQ(before.json["data"]["picgo"], "Not init");

    Json parts = kCloud;
    parts["picgo"] = {{"remote_path", "https://picgo.example/"}};
    EXPECT_EQ(env.configure("token-secret-1", parts).text,
              R"({"data":{"result":true,"message":"Ok"}})");
    // Configuring creates the plugin's config/record folder.
    EXPECT_TRUE(std::filesystem::is_directory(plugin_dir(env) + "/config/record"));

    const Json data = env.get("/config").json["data"];
    std::vector<std::string> members;
    for (const auto& [key, _] : data.items())
        members.push_back(key);
    // The members must appear in exactly this order.
    EXPECT_EQ(members,
              (std::vector<std::string>{"config_right", "result", "message", "cur_location",
                                        "log_path", "cwd", "siyuan", "cloud_123", "picgo"}));
    const std::string ws = env.workspace.path();
    // The authorization header is masked, and every path is derived from the workspace.
    EXPECT_EQ(data["siyuan"], Json({{"header", {{"Authorization", "********"}}},
                                    {"data_dir", ws},
                                    {"assets_path", ws + "/assets"},
                                    {"plugins_path", ws + "/plugins"},
                                    {"this_plugin_path", plugin_dir(env)},
                                    {"config_path", plugin_dir(env) + "/config"},
                                    {"record_path", plugin_dir(env) + "/config/record"}}));
    // AK is reported as clientID; SK as a masked clientSecret.
    EXPECT_EQ(data["cloud_123"],
              Json({{"key", {{"clientID", "ak-id"}, {"clientSecret", "********"}}},
                    {"dir_id", 123},
                    {"history_dir_id", 9},
                    {"remote_path", "https://pics.example/p"}}));
    EXPECT_EQ(data["picgo"], Json({{"remote_path", "https://picgo.example/"}}));
    EXPECT_TRUE(
        std::filesystem::equivalent(data["cur_location"].get<std::string>(), BRIMWELL_BINARY));

    // A later configuration without history_dir_id resets it; one without parts keeps them.
    Json again = kCloud;
    again["cloud_123"].erase("history_dir_id");
    env.configure("token-secret-1", again);
    env.configure("token-secret-1");
    // history_dir_id falls back to 0 once a configuration omits it, and a later configuration
    // without parts keeps cloud_123 as it was.
    EXPECT_EQ(env.get("/config").json["data"]["cloud_123"]["history_dir_id"], 0);

    const std::string output = env.all_output() + env.get("/config").text;
    // Neither the token nor the SK value may appear in the service output or the /config text.
    for (const char* secret : {"token-secret-1", "sk-secret-value"}) {
        EXPECT_EQ(output.find(secret), std::string::npos) << secret;
    }
}

TEST(ConfigRoute, NewConfigLineOnlyTheFirstTime) {
    ServiceEnv env;
    env.configure("t1");
    env.configure("t1");
    env.configure("t2");
    const std::string router_log = stub::read_text(env.service->log_dir() + "/router.log");
    // The "new config" line is logged once, although the same workspace is configured three times
    // and once with a new token.
    const std::string line =
        "ConfigManager.load_config | new config | path:" + env.workspace.path();
    const auto first = router_log.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(router_log.find(line, first + 1), std::string::npos);
    EXPECT_NE(router_log.find("[INFO] router - " + line), std::string::npos);
}

TEST(ConfigRoute, AnotherDataDirectoryIsRefusedWithToastAndLine) {
    ServiceEnv env;
    env.configure("t1", kCloud);
    env.configure("t2");  // same workspace, newer token: the kernel now gets t2
    const std::string other_dir = env.workspace.path() + "/";  // a trailing "/" is another text
    const auto reply = env.post("/config", {{"siyuan", {{"token", "t3"}, {"data_dir", other_dir}}},
                                            {"picgo", {{"remote_path", "x"}}}});
    // The refusal's message is fixed text and its error is empty.
    EXPECT_EQ(reply.text, R"({"data":{"result":false,"message":"来源配置非法","error":""}})");

    const std::string detail =
        "重复的token | path1:" + other_dir + " path2:" + env.workspace.path();
    ASSERT_EQ(env.kernel.toasts().size(), 1u);
    EXPECT_EQ(env.kernel.toasts()[0], (stub::Toast{detail, 7000, true}));
    // The toast reaches the kernel with the newest token of the registered workspace, t2.
    EXPECT_EQ(env.kernel.requests().back().header("authorization"), "t2");
    const std::string router_log = stub::read_text(env.service->log_dir() + "/router.log");
    EXPECT_NE(router_log.find("[ERROR] router - ConfigManager.load_config | " + detail),
              std::string::npos);

    // Nothing in the refused body is applied: picgo stays uninitialised and t3 is unknown.
    EXPECT_EQ(env.get("/config").json["data"]["picgo"], "Not init");
    EXPECT_EQ(env.post("/siyuan/notebooks", {{"token", "t3"}}).json["detail"], "token 不存在");
    // t1 is answered with the text null rather than the unknown-token detail.
    EXPECT_EQ(env.post("/siyuan/notebooks", {{"token", "t1"}, {"method", "x"}}).text, "null");
}

TEST(ConfigRoute, RefusalWithTheKernelDownReportsTheTransportFailure) {
    // Nothing listens on a free port, so the kernel is unreachable.
    ServiceEnv env({.siyuan_url = "http://127.0.0.1:" + std::to_string(stub::free_port())});
    env.configure("t1");
    stub::TempDir other;
    const auto reply =
        env.post("/config", {{"siyuan", {{"token", "t2"}, {"data_dir", other.path()}}}});
    EXPECT_EQ(reply.json["data"]["result"], false);
    EXPECT_FALSE(reply.json["data"]["error"].get<std::string>().empty());
    const std::string router_log = stub::read_text(env.service->log_dir() + "/router.log");
    // The refusal reports a non-empty error and no duplicate-token line is logged.
    EXPECT_EQ(router_log.find("重复的token"), std::string::npos);
}

TEST(ConfigRoute, FolderThatCannotBeCreatedIsReportedAndNothingRegistered) {
    ServiceEnv env;
    // A plain file stands where the data folder should be, so its subfolders cannot be created.
    const std::string blocked = env.workspace / "file";
    stub::write_text(blocked, "a file where the data folder should be");
    const auto reply = env.post("/config", {{"siyuan", {{"token", "t1"}, {"data_dir", blocked}}}});
    EXPECT_EQ(reply.json["data"]["result"], false);
    EXPECT_EQ(reply.json["data"]["message"], "来源配置非法");
    EXPECT_FALSE(reply.json["data"]["error"].get<std::string>().empty());
    // The token is not registered and siyuan stays uninitialised.
    EXPECT_EQ(env.post("/siyuan/notebooks", {{"token", "t1"}}).json["detail"], "token 不存在");
    EXPECT_EQ(env.get("/config").json["data"]["siyuan"], "Not init");
}

TEST(ConfigRoute, EmptyDataDirectoryMakesRelativeFolders) {
    stub::TempDir cwd;
    ServiceEnv env({.cwd = cwd.path()});
    // An empty data folder makes the folders relative to the working directory, so assets_path is
    // just "assets".
    const auto reply = env.post("/config", {{"siyuan", {{"token", "t1"}, {"data_dir", ""}}}});
    EXPECT_EQ(reply.json["data"]["result"], true);
    EXPECT_TRUE(std::filesystem::is_directory(cwd / "plugins/plugin-brimwell/config/record"));
    EXPECT_EQ(env.get("/config").json["data"]["siyuan"]["assets_path"], "assets");
}

}  // namespace
