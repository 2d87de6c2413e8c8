// What is read as a local or workspace picture: regular files up to the size bound that begin as
// a picture does, workspace links inside the assets folder, and nothing in the plugins' or the
// kernel's private folders.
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

// Eight signature bytes followed by "rest"; every fixture that must be accepted starts with this,
// and suffixes such as "b" or "spaced" keep each file's bytes distinct so a comparison shows which
// file was read.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

// Runs get_file_info_by_type to completion through run_to_end and returns its result; an empty
// optional means no picture, while an exception thrown inside the task reaches the caller, which
// the throwing cases below check with EXPECT_ANY_THROW.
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

// Points the global SiyuanConfig data_dir at a fresh temporary workspace and lays out files both
// inside it and in a second temporary folder outside it.
class PictureSource : public testing::Test {
  protected:
    void SetUp() override {
        // Copied before data_dir is changed so TearDown can put the whole singleton back for later
        // tests.
        saved_ = SiyuanConfig::instance();
        SiyuanConfig::instance().data_dir = workspace.path();
        stub::write_text(workspace / "assets/a.png", kPng);
        // Named like a picture but without the signature, so the extension alone must not make it
        // one.
        stub::write_text(workspace / "assets/notes.png", "in the assets, no picture");
        stub::write_text(workspace / "secret.txt", "not an asset");
        stub::write_text(workspace / "other/b.png", kPng + "b");
        // Valid picture bytes that must still be refused, so refusal here depends on where the
        // file lies, not on its content.
        stub::write_text(workspace / "plugins/plugin-brimwell/config/token.png", kPng);
        stub::write_text(workspace / "storage/av/shot.png", kPng);
        stub::write_text(outside / "pic.png", kPng);
        stub::write_text(outside / "notes.png", "plain text");
        stub::write_text(outside / "my cat.png", kPng);
        // A link outside the workspace whose target is a refused file; the LOCAL case expects
        // nothing, so the target's place decides, not the link's.
        std::filesystem::create_symlink(workspace / "storage/av/shot.png", outside / "link.png");
    }
    void TearDown() override { SiyuanConfig::instance() = saved_; }

    stub::TempDir workspace;
    stub::TempDir outside;
    SiyuanConfig saved_;
};

TEST_F(PictureSource, WhatIsReadAndWhatIsNot) {
    // SIYUAN links are relative to the workspace and LOCAL links are absolute; the two ".." rows
    // climb out of assets, once to a workspace file and once to the other temporary folder, named
    // through its last path component.
    struct Case {
        std::string link;
        ResourceType typ;
        std::optional<std::string> bytes;  // nothing: no picture
    } cases[] = {
        {"assets/a.png", ResourceType::SIYUAN, kPng},
        {"assets/notes.png", ResourceType::SIYUAN, std::nullopt},
        {"assets/../secret.txt", ResourceType::SIYUAN, std::nullopt},
        {"assets/../../" + std::filesystem::path(outside.path()).filename().string() + "/pic.png",
         ResourceType::SIYUAN, std::nullopt},
        {workspace / "secret.txt", ResourceType::LOCAL, std::nullopt},
        {workspace / "other/b.png", ResourceType::LOCAL, kPng + "b"},
        {workspace / "plugins/plugin-brimwell/config/token.png", ResourceType::LOCAL, std::nullopt},
        {workspace / "storage/av/shot.png", ResourceType::LOCAL, std::nullopt},
        {outside / "link.png", ResourceType::LOCAL, std::nullopt},
        {outside / "pic.png", ResourceType::LOCAL, kPng},
        {outside / "notes.png", ResourceType::LOCAL, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto data = fetch(c.link, c.typ);
        EXPECT_EQ(data ? std::optional(data->file) : std::nullopt, c.bytes) << c.link;
        const auto info = digest(c.link, c.typ);
        // A refused link must give no digest either, and an accepted one must give the same md5
        // that get_file_info computes over the expected bytes, so the streamed read and the whole
        // read agree.
        EXPECT_EQ(info ? std::optional(info->md5) : std::nullopt,
                  c.bytes ? std::optional(get_file_info(*c.bytes).md5) : std::nullopt)
            << c.link;
    }
}

TEST_F(PictureSource, DevicesPipesFoldersAndHugeFilesRaiseUnread) {
    const std::string fifo = outside / "pipe.png";
    // A named pipe with a picture's name; the call must throw rather than wait for a writer that
    // never comes.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = workspace / "assets/huge.png";
    stub::write_text(huge, "");
    // One byte past the bound, so only the over-size side is covered; a file exactly at
    // kMaxPictureBytes is not tested here.
    std::filesystem::resize_file(huge, kMaxPictureBytes + 1);  // sparse: no disk used
    std::filesystem::create_directories(workspace / "assets/folder.png");
    for (const auto& [link, typ] :
         {std::pair{std::string("/dev/zero"), ResourceType::LOCAL},
          std::pair{fifo, ResourceType::LOCAL},
          std::pair{std::string("assets/huge.png"), ResourceType::SIYUAN},
          std::pair{std::string("assets/folder.png"), ResourceType::SIYUAN}}) {
        // Unlike the refusals above, which return an empty optional, these inputs must make both
        // the full read and the digest throw.
        EXPECT_ANY_THROW(fetch(link, typ)) << link;
        EXPECT_ANY_THROW(digest(link, typ)) << link;
    }
}

TEST_F(PictureSource, ALinkWithPercentTwentyFindsTheFileWithASpace) {
    stub::write_text(workspace / "assets/my cat.png", kPng + "spaced");
    EXPECT_EQ(fetch("assets/my%20cat.png", ResourceType::SIYUAN)->file, kPng + "spaced");
    // Once a file literally named with "%20" exists, the same link reads it instead of the decoded
    // name, so the name as written is preferred.
    stub::write_text(workspace / "assets/my%20cat.png", kPng + "as written");
    EXPECT_EQ(fetch("assets/my%20cat.png", ResourceType::SIYUAN)->file, kPng + "as written");
}

// Header bytes of the formats whose signature is more than a fixed prefix.
std::string header(std::initializer_list<std::pair<std::size_t, unsigned char>> bytes,
                   std::size_t size) {
    // Starts from size zero bytes and sets each listed offset; every offset must be below size,
    // since operator[] does no bounds check.
    std::string out(size, '\0');
    for (const auto& [at, value] : bytes) {
        out[at] = static_cast<char>(value);
    }
    return out;
}

TEST(PictureMagic, PicturesAreKnownByTheirFirstBytes) {
    using namespace std::string_literals;
    // Each pair is the content and whether looks_like_picture must accept it; the s suffix builds
    // std::string with its embedded NUL bytes, which a plain literal would stop at.
    const std::pair<std::string, bool> cases[] = {
        {kPng, true},
        {"\xff\xd8\xff\xe0 jfif", true},
        {"GIF89a...", true},
        {"RIFF\x10\0\0\0WEBPVP8 "s, true},
        {"RIFF\x10\0\0\0CDR9vrsn"s, true},
        {"\0\0\0\x1c"
         "ftypavif"s,
         true},
        {"\0\0\0\x1c"
         "ftypisom"s,
         false},  // a video
        {header({{0, 'B'}, {1, 'M'}, {14, 40}}, 30), true},
        {"BMW service notes, page one", false},
        {header({{2, 2}, {12, 1}, {14, 1}, {16, 24}}, 30), true},  // Targa
        {header({{0, 10}, {1, 5}, {2, 1}, {3, 8}}, 128), true},    // PCX
        {header({{0, 10}}, 128), false},
        {std::string(2048, '\0') + "PCD_IPI", true},
        {"%!PS-Adobe-3.0 EPSF-3.0\n", true},
        {"\xd7\xcd\xc6\x9a\0\0"s, true},        // WMF
        {"  0\nSECTION\n  2\nHEADER\n", true},  // DXF
        {"II*\0\x08\0\0\0"s, true},
        {"  <?xml version='1.0'?><svg xmlns='http://www.w3.org/2000/svg'/>", true},
        {"\xef\xbb\xbf<svg xmlns='http://www.w3.org/2000/svg'/>", true},
        {"<?xml version='1.0'?><settings><token>x</token></settings>", false},
        {"<!-- a comment --><svg/>", false},
        {"<html><body>not a picture</body></html>", false},
        {R"({"access_token": "secret"})", false},
        {"%PDF-1.7\n", false},
        {"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", false},  // an office document
        {"#!/bin/sh\nrm -rf ~\n", false},
        {"", false},
    };
    for (const auto& [bytes, picture] : cases) {
        // The first 12 bytes are enough to tell the cases apart in a failure message.
        EXPECT_EQ(looks_like_picture(bytes), picture) << bytes.substr(0, 12);
    }
}

}  // namespace
