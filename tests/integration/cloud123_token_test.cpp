// The access token: cached in token.json, reused while at least one hour of validity is left.
#include <date/date.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "api/cloud123.h"
#include "support/log_watch.h"
#include "support/process_cloud123.h"
#include "support/run_to_end.h"
#include "support/time_zone.h"
#include "tools/file.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// The token text that store_token writes into token.json; a result equal to it means the cached
// token was reused, and any other result means a new one was fetched from the fake cloud.
constexpr const char* kStored = "stored-token-Ue3r";

std::string get_token() {
    // Runs APICloud123::get_token through run_task and returns its result, so every call reads
    // token.json as it stands at that moment.
    return run_task([] { return APICloud123::get_token(); });
}

class Cloud123Token : public stub::Cloud123Test {
  protected:
    // token.json sits directly in the fixture's config_dir, the file the code under test reads and
    // writes.
    std::string token_file() const { return config_dir / "token.json"; }

    void store_token(const std::string& expired_at) const {
        // Shapes the file like a stored platform reply (code, message, data with accessToken and
        // expiredAt), so only the expiry decides between reuse and renewal.
        const Json reply = {{"code", 0},
                            {"message", "ok"},
                            {"data", {{"accessToken", kStored}, {"expiredAt", expired_at}}}};
        stub::write_text(token_file(), dump_pretty(reply));
    }
};

// `ahead` from now, written at `offset` east of UTC ("+08:00" form).
std::string at_offset(std::chrono::minutes ahead, std::chrono::minutes offset) {
    // The offset is added before formatting so the printed wall time is the clock reading at that
    // offset; the suffix names the same offset, so the text still denotes now + ahead. Example:
    // now 10:00Z, ahead 61min, offset 480min prints 19:01:00+08:00, which is 11:01Z.
    const auto wall = date::floor<std::chrono::seconds>(Clock::now() + ahead + offset);
    // Only the magnitude is split into hours and minutes; the sign comes from offset itself, so
    // -300min prints "-05:00".
    const long long minutes = std::abs(offset.count());
    return date::format("%FT%T", wall) +
           fmt::format("{}{:02}:{:02}", offset < 0min ? '-' : '+', minutes / 60, minutes % 60);
}

// `ahead` from now as local wall-clock time without an offset.
std::string local_time(std::chrono::minutes ahead) {
    // localtime_r converts in the process's current time zone, which is what lets ScopedTimeZone
    // in a later test change the text.
    const std::time_t when = Clock::to_time_t(Clock::now() + ahead);
    std::tm local{};
    localtime_r(&when, &local);
    // 32 bytes hold the 19-character "YYYY-MM-DDTHH:MM:SS" text plus its terminator.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The cases straddle the one-hour rule: 61 minutes left is reused and 59 renewed at every offset,
// an expiry two hours past is renewed, and a day ahead at +05:30 is reused.
TEST_F(Cloud123Token, ReusedWithAnHourLeftRenewedWithLess) {
    const struct {
        std::chrono::minutes ahead;
        std::chrono::minutes offset;
        bool reused;
    } cases[] = {
        {61min, 0min, true},    {61min, 480min, true},  {61min, -300min, true},
        {59min, 0min, false},   {59min, 480min, false}, {59min, -300min, false},
        {-120min, 0min, false}, {24h, 330min, true},
    };
    for (const auto& c : cases) {
        // Reset first so the request count and last token checked below cover this case only.
        cloud().reset();
        const std::string expired_at = at_offset(c.ahead, c.offset);
        store_token(expired_at);
        const std::string token = get_token();
        EXPECT_EQ(token == kStored, c.reused) << expired_at;
        // Reuse must cost no token request, and renewal exactly one.
        EXPECT_EQ(cloud().token_requests(), c.reused ? 0 : 1) << expired_at;
        if (!c.reused) {
            // A renewed token must be the one the fake handed out last, not merely some text other
            // than kStored.
            EXPECT_EQ(token, cloud().last_token()) << expired_at;
        }
    }
}

TEST_F(Cloud123Token, TwoOffsetsOfOneInstantDecideAlike) {
    // Both texts name 2030-01-01T00:00Z, far enough ahead to be reused.
    for (const char* expired_at : {"2030-01-01T08:00:00+08:00", "2030-01-01T00:00:00+00:00"}) {
        cloud().reset();
        store_token(expired_at);
        EXPECT_EQ(get_token(), kStored) << expired_at;
        EXPECT_EQ(cloud().token_requests(), 0) << expired_at;
    }
    // One instant less than an hour away, written at two offsets.
    for (const auto offset : {0min, 480min}) {
        cloud().reset();
        const std::string expired_at = at_offset(30min, offset);
        store_token(expired_at);
        EXPECT_NE(get_token(), kStored) << expired_at;
    }
}

// POSIX TZ strings put the sign the other way round: "EST+5" is five hours west of UTC and "CST-8"
// eight hours east.
TEST_F(Cloud123Token, WithoutAnOffsetTheExpiryIsLocalTime) {
    const struct {
        const char* tz;
        std::chrono::minutes ahead;
        bool reused;
    } cases[] = {
        // Read as UTC, the first would lie five hours earlier (renewed) and the second eight
        // hours later (reused).
        {"EST+5", 61min, true},
        {"CST-8", 59min, false},
    };
    for (const auto& c : cases) {
        // The zone is set before local_time runs, so the expiry text is written in that zone.
        stub::ScopedTimeZone zone(c.tz);
        cloud().reset();
        store_token(local_time(c.ahead));
        EXPECT_EQ(get_token() == kStored, c.reused) << c.tz;
    }
}

TEST_F(Cloud123Token, AnUnusableFileCountsAsNoToken) {
    // The texts cover no JSON object, no data, no expiry, an unparseable expiry, a non-string
    // token and a numeric expiry; each must lead to exactly one fresh request.
    for (const char* content : {
             "not json",
             "[]",
             "{}",
             R"({"data": null})",
             R"({"data": {"accessToken": "x"}})",
             R"({"data": {"accessToken": "x", "expiredAt": "next year"}})",
             R"({"data": {"accessToken": 5, "expiredAt": "2099-01-01T00:00:00Z"}})",
             R"({"data": {"accessToken": "x", "expiredAt": 4102444800}})",
         }) {
        cloud().reset();
        stub::write_text(token_file(), content);
        const std::string token = get_token();
        EXPECT_EQ(token, cloud().last_token()) << content;
        EXPECT_EQ(cloud().token_requests(), 1) << content;
    }
}

TEST_F(Cloud123Token, ANewTokenIsStoredWholeForItsOwnerOnly) {
    // A fixed expiry from the fake lets the stored file be compared byte for byte.
    cloud().set_expired_at("2031-05-06T07:08:09+08:00");
    const stub::LogWatch log(stub::logger_file("api_remote"));
    const std::string token = get_token();

    const auto requests = cloud().requests_to(stub::FakeCloud123::kToken);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"clientID": "cid-7788", "clientSecret": "csecret-Hq4Wn8Rt"})");
    EXPECT_EQ(requests[0].header("platform"), "open_platform");
    EXPECT_FALSE(requests[0].has_header("authorization"));
    EXPECT_FALSE(requests[0].has_header("content-type"));

    // The stored reply carries an x-traceID member whose value is not known in advance, so it is
    // read back and spliced into the expected text; everything else, including four-space
    // indentation and member order, must match exactly.
    const std::string stored = stub::read_text(token_file());
    const std::string trace = Json::parse(stored).at("x-traceID").get<std::string>();
    EXPECT_EQ(stored,
              "{\n    \"code\": 0,\n    \"message\": \"ok\",\n    \"data\": {\n        "
              "\"accessToken\": \"" +
                  token +
                  "\",\n        \"expiredAt\": \"2031-05-06T07:08:09+08:00\"\n    },\n    "
                  "\"x-traceID\": \"" +
                  trace + "\"\n}");
    struct stat info {};
    ASSERT_EQ(::stat(token_file().c_str(), &info), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600);

    const auto lines = log.new_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[INFO] api_remote - _SaveToken | 远程获取Token成功 | "
                            "expiredAt:2031-05-06T07:08:09+08:00"),
              std::string::npos);
    // The success line names the expiry, but the token itself must never reach the log.
    EXPECT_EQ(lines[0].find(token), std::string::npos);

    // The second call is served from the file, so the request count stays at one.
    EXPECT_EQ(get_token(), token);  // read back from the file
    EXPECT_EQ(cloud().token_requests(), 1);
}

TEST_F(Cloud123Token, AReplyWithoutATokenIsStoredAndEndsTheCall) {
    // The refused reply is still written to token.json, yet the call throws; the next call finds
    // no token in that file and asks again, giving two requests.
    cloud().refuse(stub::FakeCloud123::kToken, 401, "clientSecret invalid");
    EXPECT_THROW(get_token(), Cloud123Error);
    EXPECT_EQ(Json::parse(stub::read_text(token_file()))["message"], "clientSecret invalid");
    const std::string token = get_token();  // the next call asks again
    EXPECT_EQ(token, cloud().last_token());
    EXPECT_EQ(cloud().token_requests(), 2);
}

TEST_F(Cloud123Token, ATokenRequestWithoutAUsableReplyEndsTheCall) {
    // Two failures in a row: a 502 with an empty JSON body, then an HTML body; each call throws.
    stub::Response broken = stub::json_response("{}", 502);
    cloud().script(stub::FakeCloud123::kToken, broken);
    cloud().script(stub::FakeCloud123::kToken, stub::json_response("<html>busy</html>"));
    const stub::LogWatch base(stub::logger_file("api_base"));
    EXPECT_THROW(get_token(), Cloud123Error);
    // The 502 is logged once by api_base with the token URL and its code.
    EXPECT_EQ(base.matching("APICloud123.get_token | url:" + cloud().base_url() +
                            "/api/v1/access_token code:502")
                  .size(),
              1u);
    EXPECT_THROW(get_token(), Cloud123Error);
    // Unlike a refused reply, neither failure leaves a token file behind.
    EXPECT_FALSE(stub::file_exists(token_file()));
}

}  // namespace
