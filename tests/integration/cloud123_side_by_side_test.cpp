// The real service against a stand-in platform that answers slowly, stalls, limits its rate or
// revokes tokens: 123pan work never holds the service, and uploads go side by side within the
// platform's limits.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <deque>
#include <thread>

#include "support/attribute_view.h"
#include "support/cloud123_service.h"
#include "support/fake_kernel_ial.h"

namespace {

using namespace std::chrono_literals;
using stub::FakeCloud123;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Polls `done` every 20 ms until it holds or `limit` has passed.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// An expiry `ahead` from now, in the platform's form.
std::string expiry_in(std::chrono::seconds ahead) {
    const std::time_t when =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + ahead);
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return text;
}

class Cloud123SideBySide : public stub::Cloud123Service {
  protected:
    // `count` pictures of their own content, one paragraph each; their names.
    std::vector<std::string> pictures(int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back("pic" + std::to_string(i) + ".png");
            picture(stub::block_id("p" + std::to_string(i)), names.back(),
                    "pic" + std::to_string(i));
        }
        return names;
    }

    void expect_uploaded(const std::vector<std::string>& names) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(env.kernel.markdown(stub::block_id("p" + std::to_string(i))),
                      uploaded(names[i]));
            EXPECT_TRUE(cloud.content_of("旅行_" + names[i]).has_value()) << names[i];
        }
    }
};

TEST_F(Cloud123SideBySide, AStalledPlatformCallHoldsNeitherGreetingsNorTheExit) {
    picture(stub::block_id("p1"), "a.png", "a-bytes");
    stub::Response stalled = stub::json_response(stub::cloud_reply(0, "ok", nullptr));
    stalled.delay = std::chrono::hours(1);
    cloud.script(FakeCloud123::kCreate, stalled);
    cloud.script(FakeCloud123::kList, stalled);
    std::thread upload([this] { upload_one(); });
    std::thread listing([this] { env.post("/remote/reload", {{"token", "tk"}, {"remote", 1}}); });
    ASSERT_TRUE(within(10s, [this] {
        return !cloud.requests_to(FakeCloud123::kCreate).empty() &&
               !cloud.requests_to(FakeCloud123::kList).empty();
    }));

    double longest = 0;
    for (int i = 0; i < 5; ++i) {
        const auto sent = Clock::now();
        EXPECT_EQ(env.post("/", Json::object()).status, 200);
        EXPECT_EQ(env.get("/config").status, 200);
        longest = std::max(longest, seconds_since(sent));
    }
    EXPECT_LT(longest, 1.0);

    const auto asked = Clock::now();
    EXPECT_EQ(env.get("/exit").status, 200);
    EXPECT_TRUE(within(2000ms, [this] { return !env.service->running(); }));
    EXPECT_LT(seconds_since(asked), 2.0);
    upload.join();
    listing.join();
}

// Each call takes 0.5 s: eight pictures of five calls each would take 20 s one after the other.
TEST_F(Cloud123SideBySide, PicturesGoUpThreeAtATime) {
    const std::vector<std::string> names = pictures(8);
    cloud.set_delay(500ms);

    const auto start = Clock::now();
    EXPECT_EQ(upload_one().text, kOk);
    const double wall = seconds_since(start);

    expect_uploaded(names);
    EXPECT_EQ(cloud.max_open_uploads(), 3);
    const double serial = 0.5 * static_cast<double>(cloud.requests().size());
    EXPECT_LT(wall, serial / 2) << "serial " << serial;
    EXPECT_GT(wall, serial / 4) << "serial " << serial;
}

// Both paragraphs show the same picture, which gets one name: the second upload waits for the
// first and finds its file stored.
TEST_F(Cloud123SideBySide, TwoPicturesOfOneNameNeverGoUpTogether) {
    picture(stub::block_id("p0"), "a.png", "same bytes");
    env.kernel.add_paragraph(stub::block_id("p1"), kDoc, "看 ![](assets/a.png)");
    cloud.set_delay(200ms);

    EXPECT_EQ(upload_one().text, kOk);

    EXPECT_EQ(cloud.same_name_overlaps(), 0);
    EXPECT_EQ(cloud.entries().size(), 1u);
    EXPECT_EQ(env.kernel.markdown(stub::block_id("p0")), uploaded("a.png"));
    EXPECT_EQ(env.kernel.markdown(stub::block_id("p1")), uploaded("a.png"));
}

// Assets of several cells, and several assets of one cell, share the same three places.
TEST_F(Cloud123SideBySide, DatabaseAssetsGoUpThreeAtATime) {
    std::vector<Json> cells;
    std::vector<std::string> names;
    for (int cell = 0; cell < 2; ++cell) {
        Json assets = Json::array();
        for (int i = 0; i < 3; ++i) {
            names.push_back("c" + std::to_string(cell) + "-" + std::to_string(i) + ".png");
            stub::write_text(env.workspace / ("assets/" + names.back()), stub::png(names.back()));
            assets.push_back(stub::av_asset("image", "assets/" + names.back()));
        }
        cells.push_back(
            stub::av_asset_cell("20241020153012-row000" + std::to_string(cell), assets));
    }
    const std::string view_id = "20241020153012-k3v9x2a";
    stub::add_database_block(env.kernel, stub::block_id("db1"), view_id);
    stub::write_text(stub::av_file(env.workspace.path(), view_id),
                     stub::av_view_with_cells(cells).dump());
    cloud.set_delay(300ms);

    EXPECT_EQ(env.post("/siyuan/database", {{"token", "tk"},
                                            {"method", "uploadDatabaseResource"},
                                            {"database_id", stub::block_id("db1")},
                                            {"end_point", 1}})
                  .text,
              kOk);

    EXPECT_EQ(cloud.max_open_uploads(), 3);
    for (const std::string& name : names) {
        EXPECT_EQ(cloud.content_of(name), stub::png(name));
    }
    EXPECT_EQ(env.kernel.toasts().back().msg, "已上传文件 amount:6");
}

// The first token has an hour and two seconds left: two seconds in, every call finds it
// expiring, and one request renews it for all.
TEST_F(Cloud123SideBySide, ATokenThatExpiresDuringUploadsIsRenewedOnce) {
    const std::vector<std::string> names = pictures(6);
    cloud.set_next_expiries({expiry_in(1h + 2s)});
    cloud.set_delay(500ms);

    EXPECT_EQ(upload_one().text, kOk);

    expect_uploaded(names);
    EXPECT_EQ(cloud.max_open_uploads(), 3);
    EXPECT_EQ(cloud.token_requests(), 2);
}

TEST_F(Cloud123SideBySide, A401IsAnsweredByOneRenewalAndOneRetry) {
    const struct {
        const char* what;
        std::function<void(FakeCloud123&)> arrange;
        int token_requests;  // the first upload asks for the first token
        bool linked;
    } cases[] = {
        {"tokens revoked at the completion",
         [](FakeCloud123& cloud) { cloud.revoke_tokens_at(FakeCloud123::kComplete, 1); }, 2, true},
        {"refused again after the renewal",
         [](FakeCloud123& cloud) {
             cloud.refuse(FakeCloud123::kSliceUrl, 401, "access_token无效", 2);
         },
         1, false},
    };
    int number = 0;
    for (const auto& c : cases) {
        cloud.reset();
        const std::string doc = stub::block_id("doc" + std::to_string(++number));
        env.kernel.add_document(doc, "旅行");
        const std::string name = "a" + std::to_string(number) + ".png";
        picture(stub::block_id("p" + std::to_string(number)), name, name, doc);
        c.arrange(cloud);

        const stub::JsonReply reply = upload_one(doc);

        EXPECT_EQ(reply.status, c.linked ? 200 : 500) << c.what;
        EXPECT_EQ(cloud.token_requests(), c.token_requests) << c.what;
        EXPECT_EQ(cloud.content_of("旅行_" + name).has_value(), c.linked) << c.what;
        const auto completions = cloud.requests_to(FakeCloud123::kComplete);
        if (c.linked) {
            ASSERT_EQ(completions.size(), 2u) << c.what;
            EXPECT_EQ(completions[1].header("authorization"), cloud.last_token()) << c.what;
        }
    }
}

// The account allows 2 creates a second; the service starts at 20 and finds its pace.
TEST_F(Cloud123SideBySide, AFreeAccountsRateIsFoundWithoutFailingAPicture) {
    const std::vector<std::string> names = pictures(8);
    cloud.limit_rate(FakeCloud123::kCreate, 2);

    EXPECT_EQ(upload_one().text, kOk);

    expect_uploaded(names);
    EXPECT_GT(cloud.rate_limited(), 0);
    EXPECT_EQ(cloud.requests_to(FakeCloud123::kCreate).size(), 8u + cloud.rate_limited());
    EXPECT_EQ(env.kernel.toasts().back().msg, "已上传文件 amount:8");
}

}  // namespace
