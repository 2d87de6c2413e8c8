// What is read as a local or workspace picture: regular files up to the size bound, workspace
// links inside the assets folder, and outside the workspace only files that are pictures.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "config/siyuan.h"
#include "support/run_to_end.h"
#include "support/temp_dir.h"
#include "tools/async.h"
#include "tools/file.h"
#include "tools/picture_source.h"

namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

std::optional<FileData> fetch(const std::string& path, ResourceType typ) {
    std::optional<FileData> data;
    run_to_end([&]() -> Task<void> { data = co_await get_file_info_by_type(path, typ); });
    return data;
}

// What a rebuild sees of the same link: only the digest, from a streamed read.
std::optional<FileInfo> digest(const std::string& path, ResourceType typ) {
    std::optional<FileInfo> info;
    run_to_end([&]() -> Task<void> { info = co_await get_file_digest_by_type(path, typ); });
    return info;
}

class PictureSource : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = SiyuanConfig::instance();
        SiyuanConfig::instance().data_dir = workspace.path();
        stub::write_text(workspace / "assets/a.png", "in the assets");
        stub::write_text(workspace / "secret.txt", "not an asset");
        stub::write_text(outside / "pic.png", kPng);
        stub::write_text(outside / "notes.png", "plain text");
        stub::write_text(outside / "my cat.png", kPng);
    }
    void TearDown() override { SiyuanConfig::instance() = saved_; }

    stub::TempDir workspace;
    stub::TempDir outside;
    SiyuanConfig saved_;
};

TEST_F(PictureSource, WhatIsReadAndWhatIsNot) {
    struct Case {
        std::string link;
        ResourceType typ;
        std::optional<std::string> bytes;  // nothing: no picture
    } cases[] = {
        {"assets/a.png", ResourceType::SIYUAN, "in the assets"},
        {"assets/../secret.txt", ResourceType::SIYUAN, std::nullopt},
        {"assets/../../" + std::filesystem::path(outside.path()).filename().string() + "/pic.png",
         ResourceType::SIYUAN, std::nullopt},
        {workspace / "secret.txt", ResourceType::LOCAL, "not an asset"},
        {outside / "pic.png", ResourceType::LOCAL, kPng},
        {outside / "notes.png", ResourceType::LOCAL, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto data = fetch(c.link, c.typ);
        EXPECT_EQ(data ? std::optional(data->file) : std::nullopt, c.bytes) << c.link;
        const auto info = digest(c.link, c.typ);
        EXPECT_EQ(info ? std::optional(info->md5) : std::nullopt,
                  c.bytes ? std::optional(get_file_info(*c.bytes).md5) : std::nullopt)
            << c.link;
    }
}

TEST_F(PictureSource, DevicesPipesFoldersAndHugeFilesRaiseUnread) {
    const std::string fifo = outside / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = workspace / "assets/huge.png";
    stub::write_text(huge, "");
    std::filesystem::resize_file(huge, kMaxPictureBytes + 1);  // sparse: no disk used
    std::filesystem::create_directories(workspace / "assets/folder.png");
    for (const auto& [link, typ] :
         {std::pair{std::string("/dev/zero"), ResourceType::LOCAL},
          std::pair{fifo, ResourceType::LOCAL},
          std::pair{std::string("assets/huge.png"), ResourceType::SIYUAN},
          std::pair{std::string("assets/folder.png"), ResourceType::SIYUAN}}) {
        EXPECT_ANY_THROW(fetch(link, typ)) << link;
        EXPECT_ANY_THROW(digest(link, typ)) << link;
    }
}

TEST_F(PictureSource, ALinkWithPercentTwentyFindsTheFileWithASpace) {
    stub::write_text(workspace / "assets/my cat.png", "spaced");
    EXPECT_EQ(fetch("assets/my%20cat.png", ResourceType::SIYUAN)->file, "spaced");
    stub::write_text(workspace / "assets/my%20cat.png", "as written");
    EXPECT_EQ(fetch("assets/my%20cat.png", ResourceType::SIYUAN)->file, "as written");
}

TEST(PictureMagic, CommonFormatsAreKnownByTheirFirstBytes) {
    using namespace std::string_literals;
    const std::pair<std::string, bool> cases[] = {
        {kPng, true},
        {"\xff\xd8\xff\xe0 jfif", true},
        {"GIF89a...", true},
        {"RIFF\x10\0\0\0WEBPVP8 "s, true},
        {"\0\0\0\x1c"
         "ftypavif"s,
         true},
        {"\0\0\0\x1c"
         "ftypisom"s,
         false},  // a video
        {"  <?xml version='1.0'?><svg xmlns='http://www.w3.org/2000/svg'/>", true},
        {"<html><body>not a picture</body></html>", false},
        {"#!/bin/sh\nrm -rf ~\n", false},
        {"", false},
    };
    for (const auto& [bytes, picture] : cases) {
        EXPECT_EQ(looks_like_picture(bytes), picture) << bytes.substr(0, 12);
    }
}

}  // namespace
