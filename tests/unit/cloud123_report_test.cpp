// The two reports over a folder listing: duplicates by name (highest id first) and entries that
// no workspace paragraph references (listing order).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/remote_cloud123.h"
#include "support/log_line.h"
#include "support/log_watch.h"

namespace {

// Builds a listing entry carrying every member of a platform listing, a live file by default,
// always under parentFileId 42.
Json entry(long long id, const std::string& filename, const std::string& etag, int type = 0,
           int trashed = 0) {
    return {{"fileId", id},       {"filename", filename}, {"type", type},
            {"size", 1},          {"etag", etag},         {"status", 0},
            {"parentFileId", 42}, {"category", 0},        {"trashed", trashed}};
}

// Entries the reports pass over: a trashed copy, a folder, and entries that do not say.
std::vector<Json> not_live() {
    // Without "trashed" the reports treat the copy as not live, as the cases below show.
    Json silent = entry(3, "a.png", "E1");
    silent.erase("trashed");
    return {entry(1, "a.png", "E1", 0, 1), entry(2, "pics", "", 1), silent};
}

// The reports are reached through the shared instance, which the log checks below also read from.
ICloud123& cloud() {
    return ICloud123::instance();
}

// In the worked example 105 and 101 share name and etag and 107 differs in etag, so a.png lists
// both groups; b.png is alone and left out. Ids run highest first, and reports are compared as
// dumped text, so member order counts too.
TEST(Cloud123Report, DuplicatesStandByNameAndContentWithTheHighestIdFirst) {
    const struct {
        const char* what;
        std::vector<Json> listing;
        const char* report;
    } cases[] = {
        {"worked example",
         {entry(101, "a.png", "E1"), entry(105, "a.png", "E1"), entry(107, "a.png", "E2"),
          entry(102, "b.png", "E3"), entry(103, "c.png", "E4"), entry(104, "c.png", "E4")},
         R"({"a.png":{"E2":[107],"E1":[105,101]},"c.png":{"E4":[104,103]}})"},
        {"no repeated name", {entry(1, "a.png", "E1"), entry(2, "b.png", "E1")}, "{}"},
        {"one name, two contents",
         {entry(5, "x.png", "E1"), entry(9, "x.png", "E2")},
         R"({"x.png":{"E2":[9],"E1":[5]}})"},
        {"empty listing", {}, "{}"},
        {"a live copy beside copies that are not live",
         [] {
             std::vector<Json> listing = not_live();
             listing.push_back(entry(9, "a.png", "E1"));
             return listing;
         }(),
         "{}"},
    };
    // A name needs more than one live entry to appear: same etags under different names give "{}".
    for (const auto& c : cases) {
        EXPECT_EQ(cloud().check_repeat_file(c.listing).dump(), c.report) << c.what;
    }
}

// In the worked example a.png is referenced, so b.png keeps 102 before 106 as listed; amount
// counts entries, 3 here, not names. Each unreferenced name writes one INFO line before the amount
// line.
TEST(Cloud123Report, UnreferencedEntriesKeepListingOrderAndAreLogged) {
    const struct {
        const char* what;
        std::set<std::string> siyuan;
        std::vector<Json> listing;
        const char* report;
        std::vector<std::string> lines;
    } cases[] = {
        {"worked example",
         {"a.png", "c.png"},
         {entry(101, "a.png", "E1"), entry(102, "b.png", "E3"), entry(106, "b.png", "E3"),
          entry(103, "d.png", "E5")},
         R"({"b.png":{"E3":[102,106]},"d.png":{"E5":[103]}})",
         {R"(INFO ICloud123.check_no_reference | filename:b.png info:{"E3": [102, 106]})",
          R"(INFO ICloud123.check_no_reference | filename:d.png info:{"E5": [103]})",
          "INFO ICloud123.check_no_reference | amount:3"}},
        {"everything referenced",
         {"a.png"},
         {entry(1, "a.png", "E1"), entry(2, "a.png", "E2")},
         "{}",
         {"INFO ICloud123.check_no_reference | amount:0"}},
        {"nothing live", {}, not_live(), "{}", {"INFO ICloud123.check_no_reference | amount:0"}},
    };
    for (const auto& c : cases) {
        const stub::LogWatch log(stub::logger_file("interface_remote"));
        EXPECT_EQ(cloud().check_no_reference(c.siyuan, c.listing).dump(), c.report) << c.what;
        EXPECT_EQ(stub::levels_and_messages(log.matching("ICloud123.check_no_reference")), c.lines)
            << c.what;
    }
}

// One entry without fileId, filename or etag makes both reports throw, even beside a whole entry.
TEST(Cloud123Report, AnEntryLackingAMemberTheReportsReadRaises) {
    for (const char* member : {"fileId", "filename", "etag"}) {
        Json broken = entry(7, "a.png", "E1");
        broken.erase(member);
        const std::vector<Json> listing = {entry(8, "a.png", "E1"), broken};
        EXPECT_THROW(cloud().check_repeat_file(listing), Json::exception) << member;
        EXPECT_THROW(cloud().check_no_reference({"a.png"}, listing), Json::exception) << member;
    }
}

}  // namespace
