// Web pages of other sites cannot drive the real service; the note application's window and
// plain tools can.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/service_env.h"

namespace {

using stub::ServiceEnv;

// One request variant: its extra headers and the HTTP status the service must answer.
struct Case {
    const char* what;
    HttpHeaders headers;
    long status;
};

// The body is sent only with POST; any other method goes out with none.
HttpResult send(const ServiceEnv& env, const std::string& method, const std::string& path,
                const std::string& body, HttpHeaders headers) {
    HttpExchange request;
    request.method = method;
    request.url = env.service->url(path);
    request.headers = std::move(headers);
    if (method == "POST") {
        request.body = body;
    }
    return http_blocking(request);
}

// Posts a full configuration under each refused header set and checks that the service answers
// with its fixed forbidden body and that nothing was stored.
TEST(SiteCheck, RequestsOfOtherSitesAreRefusedAndChangeNothing) {
    ServiceEnv env;
    const std::string port = std::to_string(env.service->port());
    // A page that posts without a content type is not preflighted by the browser.
    const std::string config =
        Json{{"siyuan", {{"token", "page-token"}, {"data_dir", env.workspace.path()}}}}.dump();
    // These posts carry no Content-Type header, the form a browser sends without a preflight.
    const Case refused[] = {
        {"foreign origin", {{"Origin", "https://pages.example"}}, 403},
        {"opaque origin", {{"Origin", "null"}}, 403},
        {"origin on a look-alike host", {{"Origin", "http://127.0.0.1.pages.example"}}, 403},
        {"cross-site without origin", {{"Sec-Fetch-Site", "cross-site"}}, 403},
        {"rebound host name", {{"Host", "pages.example:" + port}}, 403},
        {"loopback host, other port", {{"Host", "127.0.0.1:80"}}, 403},
    };
    for (const auto& c : refused) {
        const HttpResult r = send(env, "POST", "/config", config, c.headers);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.body, R"({"detail":"Forbidden"})") << c.what;
    }
    // A cross-site image load of /exit is the kind of request a foreign page can make without
    // script.
    const HttpResult exit = send(env, "GET", "/exit", "",
                                 {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Dest", "image"}});
    EXPECT_EQ(exit.status, 403);
    // The configuration is still unset, so none of the refused posts above wrote anything.
    EXPECT_EQ(env.get("/config").json["data"]["siyuan"], "Not init");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the exit route's delay
    // Still running after the delay shows the refused /exit started no shutdown.
    EXPECT_TRUE(env.service->running());
}

// Each accepted post must succeed, and the stored data_dir proves the configuration was applied.
TEST(SiteCheck, TheNoteApplicationsWindowAndPlainToolsAreServed) {
    ServiceEnv env;
    const std::string port = std::to_string(env.service->port());
    const std::string config =
        Json{{"siyuan", {{"token", "tk"}, {"data_dir", env.workspace.path()}}}}.dump();
    // Host names are matched without regard to case, as the LocalHost entry checks.
    const Case accepted[] = {
        {"no site headers", {}, 200},
        {"window on 127.0.0.1",
         {{"Origin", "http://127.0.0.1:6806"}, {"Sec-Fetch-Site", "same-site"}},
         200},
        // The browser calls localhost and 127.0.0.1 different sites.
        {"window on localhost",
         {{"Origin", "http://localhost:6806"}, {"Sec-Fetch-Site", "cross-site"}},
         200},
        {"localhost host", {{"Host", "LocalHost:" + port}}, 200},
        {"same-origin fetch", {{"Sec-Fetch-Site", "same-origin"}}, 200},
    };
    for (const auto& c : accepted) {
        HttpHeaders headers = c.headers;
        // Added to each case on top of its own headers, so only the site headers differ between
        // cases.
        headers.emplace_back("Content-Type", "application/json");
        const HttpResult r = send(env, "POST", "/config", config, headers);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    }
    // Each accepted case posts the same configuration, so the stored data_dir is the workspace
    // path whichever post landed last.
    EXPECT_EQ(env.get("/config").json["data"]["siyuan"]["data_dir"], env.workspace.path());
}

}  // namespace
