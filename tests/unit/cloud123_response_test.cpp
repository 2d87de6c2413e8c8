// Parsed replies of the open platform.
#include <gtest/gtest.h>

#include <stdexcept>

#include "model/response.h"
#include "support/log_watch.h"

namespace {

// Parses the text first, so malformed JSON would throw Json's own exception, not invalid_argument.
Cloud123Response reply(const char* text) {
    return Cloud123Response(Json::parse(text));
}

// Refused: any non-object, a missing code, message or data, a code that is no integer ("0", 0.5),
// a message that is no string; a null data is allowed.
TEST(Cloud123Response, NeedsAnObjectWithCodeMessageAndData) {
    for (const char* text :
         {R"([])", R"("text")", R"({"message": "m", "data": null})", R"({"code": 0, "data": {}})",
          R"({"code": 0, "message": "m"})", R"({"code": "0", "message": "m", "data": null})",
          R"({"code": 0.5, "message": "m", "data": null})",
          R"({"code": 0, "message": 1, "data": null})"}) {
        EXPECT_THROW(reply(text), std::invalid_argument) << text;
    }
    // info() joins code and message as "code:7 message:没有"; the reuse flag starts false.
    const Cloud123Response parsed = reply(R"({"code": 7, "message": "没有", "data": {"k": [1]}})");
    EXPECT_EQ(parsed.code, 7);
    EXPECT_EQ(parsed.message, "没有");
    EXPECT_EQ(parsed.data, Json::parse(R"({"k": [1]})"));
    EXPECT_EQ(parsed.info(), "code:7 message:没有");
    EXPECT_FALSE(parsed.reuse);
}

// Check returns true on code 0 without logging. Any other code writes one ERROR line, prefixed by
// the name given, or by "Cloud123Response.Check" when none is.
TEST(Cloud123Response, CheckLogsRefusalsUnderItsPrefix) {
    const stub::LogWatch log(stub::logger_file("response_cloud_123"));
    EXPECT_TRUE(reply(R"({"code": 0, "message": "ok", "data": null})").Check("X.y"));
    EXPECT_TRUE(log.new_lines().empty());

    EXPECT_FALSE(reply(R"({"code": 1, "message": "bad", "data": null})").Check());
    EXPECT_FALSE(reply(R"({"code": 429, "message": "slow", "data": null})").Check("X.y"));
    const auto lines = log.new_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[ERROR] response_cloud_123 - Cloud123Response.Check | code:1 "
                            "message:bad"),
              std::string::npos);
    EXPECT_NE(lines[1].find("[ERROR] response_cloud_123 - X.y | code:429 message:slow"),
              std::string::npos);
}

TEST(Cloud123Response, OnlyCode429IsALimit) {
    EXPECT_TRUE(reply(R"({"code": 429, "message": "", "data": null})").IsLimit());
    EXPECT_FALSE(reply(R"({"code": 0, "message": "", "data": null})").IsLimit());
    EXPECT_FALSE(reply(R"({"code": 1, "message": "", "data": null})").IsLimit());
}

// is_reuse is true whenever the flag is set, whatever the code or data; otherwise it is true only
// when data holds "reuse": true.
TEST(Cloud123Response, ReuseComesFromTheFlagOrTheData) {
    const struct {
        const char* text;
        bool flag;
        bool reused;
    } cases[] = {
        {R"({"code": 0, "message": "", "data": {"reuse": true}})", false, true},
        {R"({"code": 0, "message": "", "data": {"reuse": false}})", false, false},
        {R"({"code": 0, "message": "", "data": {"preuploadID": "p"}})", false, false},
        {R"({"code": 0, "message": "", "data": null})", false, false},
        {R"({"code": 1, "message": "", "data": null})", true, true},
        {R"({"code": 0, "message": "", "data": {"reuse": false}})", true, true},
    };
    for (const auto& c : cases) {
        Cloud123Response response = reply(c.text);
        // The flag is set after parsing, replacing the parsed default of false.
        response.reuse = c.flag;
        EXPECT_EQ(response.is_reuse(), c.reused) << c.text << " flag " << c.flag;
    }
}

TEST(Cloud123Response, ListingPagesGiveTheirEntriesAsReceived) {
    const Cloud123Response page = reply(R"({"code": 0, "message": "ok", "data": {
        "lastFileId": -1,
        "fileList": [{"fileId": 11, "filename": "a.png", "type": 0, "size": 3,
                      "etag": "900150983cd24fb0d6963f7d28e17f72", "status": 2,
                      "parentFileId": 42, "category": 3, "trashed": 0}]}})");
    EXPECT_EQ(page.last_file_id(), -1);
    const auto entries = page.file_list();
    ASSERT_EQ(entries.size(), 1u);
    const Cloud123FileInfo& entry = entries[0];
    EXPECT_EQ(entry.fileId, 11);
    EXPECT_EQ(entry.filename, "a.png");
    EXPECT_EQ(entry.etag, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_TRUE(entry.is_live_file());
    // Members that Cloud123FileInfo does not read stay reachable through json().
    EXPECT_EQ(entry.json()["status"], 2);  // unread members travel along
    EXPECT_EQ(entry.json()["category"], 3);

    // fileList must be an array of objects: an object, or an array holding a number, raises
    // invalid_argument.
    EXPECT_THROW(reply(R"({"code": 0, "message": "", "data": {"fileList": {}}})").file_list(),
                 std::invalid_argument);
    EXPECT_THROW(reply(R"({"code": 0, "message": "", "data": {"fileList": [1]}})").file_list(),
                 std::invalid_argument);
}

// Live only when type is the number 0 and trashed is 0; a missing member or the string "0" counts
// as not live.
TEST(Cloud123Response, OnlyAFileOutsideTheRecycleBinIsLive) {
    const struct {
        const char* members;
        bool live;
    } cases[] = {
        {R"("type": 0, "trashed": 0)", true},
        {R"("type": 0, "trashed": 1)", false},
        {R"("type": 1, "trashed": 0)", false},
        {R"("type": 0)", false},
        {R"("trashed": 0)", false},
        {R"("type": "0", "trashed": 0)", false},
    };
    for (const auto& c : cases) {
        const Json entry = Json::parse(std::string(R"({"fileId": 1, "filename": "a.png", )") +
                                       R"("etag": "E", )" + c.members + "}");
        EXPECT_EQ(Cloud123FileInfo(entry).is_live_file(), c.live) << c.members;
    }
    // A missing etag throws already when the entry is built, not later when it is read.
    EXPECT_THROW(Cloud123FileInfo(Json::parse(R"({"fileId": 1, "filename": "a.png"})")),
                 Json::exception);
}

// Converting a fraction or a number beyond long long would be undefined: such ids raise.
TEST(Cloud123Response, IdsThatAreNoWholeNumberRaise) {
    // Each text serves as both lastFileId and fileId: a fraction, a huge negative, 2^64−1, a
    // string and null all raise from both readers.
    for (const char* id : {"1.5", "-3.3e53", "18446744073709551615", "\"7\"", "null"}) {
        const std::string page =
            std::string(R"({"code": 0, "message": "", "data": {"lastFileId": )") + id +
            R"(, "fileList": [{"fileId": )" + id + R"(, "filename": "a.png", "etag": "E"}]}})";
        EXPECT_THROW(reply(page.c_str()).last_file_id(), std::invalid_argument) << id;
        EXPECT_THROW(reply(page.c_str()).file_list(), std::invalid_argument) << id;
    }
    // The bounds that do fit are kept as they are: INT64_MAX for lastFileId and −1 for fileId.
    const Cloud123Response page = reply(R"({"code": 0, "message": "", "data": {
        "lastFileId": 9223372036854775807, "fileList": [{"fileId": -1, "filename": "a.png",
        "etag": "E"}]}})");
    EXPECT_EQ(page.last_file_id(), INT64_MAX);
    EXPECT_EQ(page.file_list()[0].fileId, -1);
}

}  // namespace
