/*
 * Helpers for upload tests. SetUp configures the service with the uploader's link prefix as its
 * remote path and adds kDoc to the kernel. add_pictures writes numbered PNG files into the
 * workspace and links each one from its own paragraph. paragraph, picture_name, location and
 * link_of all derive from the same number, so a test refers to picture i everywhere. upload posts
 * an uploadOne request; record and sorted_toasts read back what the service left in the kernel.
 */
#include "support/picgo_document.h"

#include <algorithm>

#include "support/fake_kernel_ial.h"
#include "support/picture_bytes.h"

namespace stub {

void PicGoDocumentTest::SetUp() {
    configure();
    env.kernel.add_document(kDoc, "旅行");
}

void PicGoDocumentTest::configure() const {
    const Json picgo_part = {{"picgo", {{"remote_path", picgo.link_prefix()}}}};
    ASSERT_EQ(env.configure("tk", picgo_part).json["data"]["result"], true);
}

JsonReply PicGoDocumentTest::upload(const std::string& doc) const {
    return env.post(
        "/siyuan/notebooks",
        {{"token", "tk"}, {"method", "uploadOne"}, {"notebook_id", doc}, {"end_point", 2}});
}

void PicGoDocumentTest::add_pictures(int count, const std::string& doc, int first) {
    for (int i = first; i < first + count; ++i) {
        write_text(location(i), png(std::to_string(i)));
        env.kernel.add_paragraph(paragraph(i), doc, "![](assets/" + picture_name(i) + ")");
    }
}

std::string PicGoDocumentTest::paragraph(int i) {
    std::string number = std::to_string(i);
    // Pads the number with zeros to six digits, so 7 gives "p000007". Numbers of six or more
    // digits get no padding.
    return block_id("p" + std::string(6 - std::min<std::size_t>(6, number.size()), '0') + number);
}

std::string PicGoDocumentTest::picture_name(int i) {
    const auto letter = [](int n) { return static_cast<char>('a' + n % 26); };
    // Below 26 the name has one letter, so 3 gives "picd.png". From 26 on, a letter taken from i /
    // 26 comes first: 26 gives "picba.png" and 27 gives "picbb.png".
    return std::string("pic") + (i < 26 ? "" : std::string(1, letter(i / 26))) + letter(i) + ".png";
}

std::string PicGoDocumentTest::location(int i) const {
    return env.workspace / ("assets/" + picture_name(i));
}

std::string PicGoDocumentTest::link_of(int i) const {
    return picgo.link_for(location(i));
}

Json PicGoDocumentTest::record(const std::string& doc) const {
    const Json attrs = env.kernel.attrs(doc);
    return attrs.contains("custom-record") ? Json::parse(attrs["custom-record"].get<std::string>())
                                           : Json();
}

std::vector<std::string> PicGoDocumentTest::sorted_toasts() const {
    std::vector<std::string> out;
    for (const auto& t : env.kernel.toasts()) {
        out.push_back(t.msg);
    }
    // Sorted so that tests compare toasts without depending on the order the service sent them.
    std::sort(out.begin(), out.end());
    return out;
}

void PicGoDocumentTest::expect_nothing_left_to_upload(const std::string& doc) {
    // Clears earlier uploads and kernel history first, so the checks below see only what this
    // second upload did.
    picgo.reset();
    env.kernel.clear_history();
    EXPECT_EQ(upload(doc).text, kOk);
    EXPECT_TRUE(picgo.locations().empty());
    EXPECT_TRUE(env.kernel.updates().empty());
    EXPECT_EQ(sorted_toasts(), std::vector<std::string>{"此次操作未上传任何文件"});
}

}  // namespace stub
