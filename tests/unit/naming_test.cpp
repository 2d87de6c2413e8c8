/*
 * Tests how pictures get their stored names through SiyuanBlockResource and the Record singleton.
 * Record counts how often each base name was given, maps content digests to names, and save writes
 * siyuan_name.json and name_md5_map.json. Each test starts from an empty Record whose record_path
 * is a fresh temporary folder. A reference is named by calling _FindReference, setting a digest,
 * then calling _GenFileName, and that order matters because naming reads the found link. The count
 * that check_name_exist reports decides the "-N" suffix a new name gets.
 */
#include <gtest/gtest.h>

#include "config/siyuan.h"
#include "entity/siyuan.h"
#include "support/log_watch.h"
#include "support/run_to_end.h"
#include "support/temp_dir.h"

namespace {

struct NamingRow {
    const char* markdown;
    char content;  // which picture content (A to F)
    const char* name;
    long long count;  // count of the row's base name afterwards
    const char* base;
};

class Naming : public testing::Test {
  protected:
    // Resetting the singleton keeps counts from earlier tests from adding suffixes, and the
    // temporary folder keeps saves out of real records.
    void SetUp() override {
        Record::instance() = Record();
        SiyuanConfig::instance().record_path = record_dir.path();
    }

    // Names one reference as discovery does once its bytes have arrived.
    static std::string name_of(const std::string& markdown, char content) {
        SiyuanBlockResource resource(Json{{"id", "p1"}, {"markdown", markdown}, {"title", "旅行"}});
        EXPECT_TRUE(resource._FindReference()) << markdown;
        // The digest is 32 copies of the lowercased letter, so rows with the same content letter
        // stand for identical bytes.
        resource.file_md5 = std::string(32, static_cast<char>(std::tolower(content)));
        resource._GenFileName();
        return resource.filename;
    }

    static void expect_rows(const std::vector<NamingRow>& rows) {
        for (const auto& row : rows) {
            EXPECT_EQ(name_of(row.markdown, row.content), row.name) << row.markdown;
            EXPECT_EQ(Record::instance().check_name_exist(row.base), row.count) << row.markdown;
        }
    }

    stub::TempDir record_dir;
};

const char* kRow5 = "![](assets/photo-2023-07.png)";
const char* kRow6 = "![](assets/photo-2023.png)";

TEST_F(Naming, WorkedExampleOfOneRun) {
    stub::LogWatch entity(stub::logger_file("entity"));
    // Rows D, E and F all reduce to base "旅行_photo_2023" because a small trailing "-NN" is split
    // off. In arrival order they get no suffix, then "-1", then "-2", and the count rises to 3. A
    // link already named "…-1" with content E reuses that name and leaves the count at 3. Later, E
    // under row 5 gets "-3", and B repeated gets "-1". A repeat of A keeps its first name and a
    // count of 1.
    expect_rows({
        {"![image](assets/image-20240315101010-abcdefg.png)", 'A',
         "旅行_image_20240315101010_abcdefg.png", 1, "旅行_image_20240315101010_abcdefg.png"},
        {"![海边 (日落)](assets/sunset-2.png)", 'B', "旅行_海边_日落.png", 1, "旅行_海边_日落.png"},
        {"![image](assets/cat.png \"小猫 01\")", 'C', "旅行_小猫_01.png", 1, "旅行_小猫_01.png"},
        {"![](assets/photo-2023-05.png)", 'D', "旅行_photo_2023.png", 1, "旅行_photo_2023.png"},
        {kRow5, 'E', "旅行_photo_2023-1.png", 2, "旅行_photo_2023.png"},
        {kRow6, 'F', "旅行_photo_2023-2.png", 3, "旅行_photo_2023.png"},
        {"![](https://pics.example/x/旅行_photo_2023-1.png)", 'E', "旅行_photo_2023-1.png", 3,
         "旅行_photo_2023.png"},
        {kRow5, 'E', "旅行_photo_2023-3.png", 4, "旅行_photo_2023.png"},
        {"![海边 (日落)](assets/sunset-2.png)", 'B', "旅行_海边_日落-1.png", 2,
         "旅行_海边_日落.png"},
        {"![image](assets/image-20240315101010-abcdefg.png)", 'A',
         "旅行_image_20240315101010_abcdefg.png", 1, "旅行_image_20240315101010_abcdefg.png"},
    });
    // Four distinct base names remain, and digest E maps to both names it received, in the order
    // given.
    EXPECT_EQ(Record::instance().name.size(), 4u);
    EXPECT_EQ(*Record::instance().md5_name_map.find(std::string(32, 'e')),
              (std::vector<std::string>{"旅行_photo_2023-1.png", "旅行_photo_2023-3.png"}));

    // The log must show one reuse, one digest mismatch, exactly two warnings in all, and one name
    // taken from the record.
    EXPECT_EQ(entity
                  .matching("[DEBUG] entity - Record.check_exist_ori_file | use old name | "
                            "filename:旅行_photo_2023-1.png")
                  .size(),
              1u);
    EXPECT_EQ(
        entity
            .matching("[WARNING] entity - Record.check_exist_ori_file | 文件已存在但md5不匹配 | "
                      "exist:{'旅行_photo_2023-1.png'} filename:旅行_photo_2023-7.png")
            .size(),
        1u);
    EXPECT_EQ(entity.matching("[WARNING]").size(), 2u);
    EXPECT_EQ(entity
                  .matching("[INFO] entity - SiyuanBlockResource._GetRecordFileName | "
                            "filename:旅行_photo_2023-3.png")
                  .size(),
              1u);
}

// These are the same three links as above, but F arrives before E, so F takes "-1" and E takes
// "-2".
TEST_F(Naming, ArrivalOrderDecidesTheNumbers) {
    expect_rows({
        {"![](assets/photo-2023-05.png)", 'D', "旅行_photo_2023.png", 1, "旅行_photo_2023.png"},
        {kRow6, 'F', "旅行_photo_2023-1.png", 2, "旅行_photo_2023.png"},
        {kRow5, 'E', "旅行_photo_2023-2.png", 3, "旅行_photo_2023.png"},
    });
}

TEST_F(Naming, AfterARestartTheFirstNameIsFree) {
    // SetUp left the Record empty, so row 5 alone gets the bare base name with a count of 1.
    expect_rows({{kRow5, 'E', "旅行_photo_2023.png", 1, "旅行_photo_2023.png"}});
}

// Titles, alt texts and link names reach the name decoded and cleaned by the kernel's rule.
TEST_F(Naming, TitlesAndAltTextsReachTheName) {
    const std::string long_title(300, 't');
    // The 300-character title alone fills the name: it is cut to 185 characters, and the link name
    // does not appear.
    const std::string long_name = long_title.substr(0, 185) + ".png";
    struct Case {
        std::string title;
        std::string markdown;
        std::string name;
    } cases[] = {
        {"A B", "![](assets/x.png)", "A B_x.png"},
        {"", "![say &quot;hi&quot;](assets/x.png)", "say_hi_.png"},
        {"", "![Image](assets/x.png)", "Image.png"},
        {"", "![ 　](assets/q.png \" \")", "q.png"},
        {"", "![a：b，c　d](assets/x.png)", "a：b_c_d.png"},
        {"C# tips", "![](assets/x.png)", "C tips_x.png"},
        {"Why? (100% sure)", "![](assets/x.png)", "Why_ 100 sure_x.png"},
        {"a:b \"c\"", "![](assets/x.png)", "a_b _c__x.png"},
        {"2024/05 trip", "![](assets/x.png)", "2024_05 trip_x.png"},
        {"", "![](https://h/%E6%88%AA%E5%9B%BE.png)", "截图.png"},
        {"", "![](https://h/my%20cat%231.png)", "my_cat1.png"},
        {"", "![](assets/notes(1).png)", "notes1.png"},
        {"", "![()](assets/a.png)", "a.png"},
        {long_title, "![](assets/x.png)", long_name},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty Record, so names shared between cases get no suffix.
        Record::instance() = Record();
        SiyuanBlockResource resource(
            Json{{"id", "p"}, {"markdown", c.markdown}, {"title", c.title}});
        ASSERT_TRUE(resource._FindReference()) << c.markdown;
        resource._GenFileName();
        EXPECT_EQ(resource.filename, c.name) << c.markdown;
    }
}

// _GetOriginFilename decodes "%20" in the link name to a space and keeps the link's folder as
// file_pre_dir. It records no name and writes no log line.
TEST_F(Naming, KeepingTheLinkNameTouchesNothing) {
    stub::LogWatch entity(stub::logger_file("entity"));
    SiyuanBlockResource resource(
        Json{{"id", "p"}, {"markdown", "![x](assets/my%20cat.png)"}, {"title", "旅行"}});
    ASSERT_TRUE(resource._FindReference());
    resource._GetOriginFilename();
    EXPECT_EQ(resource.filename, "my cat.png");
    EXPECT_EQ(resource.file_pre_dir, "assets");
    EXPECT_TRUE(Record::instance().name.empty());
    EXPECT_TRUE(entity.new_lines().empty());
}

// Builds a resource for a paragraph holding one picture with a null title. The result of
// _FindReference is not checked.
ResourcePtr linked(const std::string& link) {
    auto resource = std::make_shared<SiyuanBlockResource>(
        Json{{"id", "p"}, {"markdown", "![](" + link + ")"}, {"title", nullptr}});
    resource->_FindReference();
    return resource;
}

// reset_name rebuilds the counts from the workspace links and drops the stale entry. Three links
// reduce to "旅行_photo_2023.png" and count 3, while "photo-100" becomes "photo_100" because 100 is
// not split off. name_md5_map.json is not written, and the in-memory digest map keeps its one
// entry.
TEST_F(Naming, ResetNameCountsTheWorkspaceLinks) {
    Record::instance().incr_name_count("stale.png");
    Record::instance().update_one_new_file("kept.png", std::string(32, 'a'));
    const std::vector<ResourcePtr> workspace = {linked("assets/旅行_photo_2023.png"),
                                                linked("https://p.example/旅行_photo_2023-1.png"),
                                                linked("https://p.example/旅行_photo_2023-2.png"),
                                                linked("assets/image-20240315101010-abcdefg.png"),
                                                linked("assets/12.png"),
                                                linked("assets/a-b-99.png"),
                                                linked("assets/photo-100.png"),
                                                linked("assets/my%20cat.png")};
    run_to_end([&]() -> Task<void> { co_await Record::instance().reset_name(workspace); });
    EXPECT_EQ(stub::read_text(record_dir / "siyuan_name.json"),
              "{\n    \"旅行_photo_2023.png\": 3,\n    \"image_20240315101010_abcdefg.png\": 1,\n"
              "    \"12.png\": 1,\n    \"a_b.png\": 1,\n    \"photo_100.png\": 1,\n"
              "    \"my cat.png\": 1\n}");
    EXPECT_FALSE(stub::file_exists(record_dir / "name_md5_map.json"));
    EXPECT_EQ(Record::instance().name_md5_map.size(), 1u);

    const std::vector<ResourcePtr> nothing;
    // An empty workspace leaves an empty name file "{}".
    run_to_end([&]() -> Task<void> { co_await Record::instance().reset_name(nothing); });
    EXPECT_EQ(stub::read_text(record_dir / "siyuan_name.json"), "{}");
}

// save writes both files with four-space indents and in the order the entries were made, logging a
// start line and a finished line.
TEST_F(Naming, SaveWritesBothFilesInEntryOrder) {
    expect_rows({{kRow5, 'E', "旅行_photo_2023.png", 1, "旅行_photo_2023.png"},
                 {kRow6, 'F', "旅行_photo_2023-1.png", 2, "旅行_photo_2023.png"}});
    stub::LogWatch entity(stub::logger_file("entity"));
    run_to_end([]() -> Task<void> { co_await Record::instance().save(); });
    EXPECT_EQ(stub::read_text(record_dir / "siyuan_name.json"),
              "{\n    \"旅行_photo_2023.png\": 2\n}");
    EXPECT_EQ(stub::read_text(record_dir / "name_md5_map.json"),
              "{\n    \"旅行_photo_2023.png\": \"" + std::string(32, 'e') +
                  "\",\n    \"旅行_photo_2023-1.png\": \"" + std::string(32, 'f') + "\"\n}");
    const auto lines = entity.new_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[INFO] entity - Record.save | start"), std::string::npos);
    EXPECT_NE(lines[1].find("[INFO] entity - Record.save | finished"), std::string::npos);
}

// A record_path that does not exist makes save throw std::system_error through run_to_end.
TEST_F(Naming, SaveIntoAMissingFolderRaises) {
    SiyuanConfig::instance().record_path = record_dir / "missing";
    EXPECT_THROW(run_to_end([]() -> Task<void> { co_await Record::instance().save(); }),
                 std::system_error);
}

// The files are written off the loop; overlapping saves must still land in the order of the
// calls, so that the files end up holding the newest record.
TEST_F(Naming, OverlappingSavesLandInCallOrder) {
    constexpr int kSaves = 20;
    // Twenty coroutines each add one name and then save, overlapping under run_all. The files must
    // end up holding all twenty entries.
    run_to_end([]() -> Task<void> {
        std::vector<std::function<Task<void>()>> saves;
        for (int i = 0; i < kSaves; ++i) {
            saves.push_back([i]() -> Task<void> {
                const std::string name = "n" + std::to_string(i) + ".png";
                Record::instance().update_one_new_file(name, std::string(32, 'a'));
                Record::instance().incr_name_count(name);
                co_await Record::instance().save();
            });
        }
        co_await run_all(std::move(saves));
    });
    const Json names = Json::parse(stub::read_text(record_dir / "siyuan_name.json"));
    const Json digests = Json::parse(stub::read_text(record_dir / "name_md5_map.json"));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kSaves));
    EXPECT_EQ(digests.size(), static_cast<std::size_t>(kSaves));
    EXPECT_EQ(names.back(), 1);
}

}  // namespace
