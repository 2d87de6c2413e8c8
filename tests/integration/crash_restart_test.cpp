// The service killed (SIGKILL) at some point of a 50-picture upload, restarted, and asked the
// same again: no picture whose block was rewritten is uploaded again, every block ends up
// linking a picture that exists, and the record holds every block.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include "support/picgo_document.h"
#include "support/picture_bytes.h"
#include "tools/net.h"

namespace {

constexpr int kPictures = 50;

struct KillPoint {
    const char* name;
    const char* call;  // the kernel call during whose handling the service is killed
    int nth;
    std::size_t rewritten;  // blocks rewritten by then, at least
};

void PrintTo(const KillPoint& point, std::ostream* out) {
    *out << point.name;
}

class CrashRestart : public stub::PicGoDocumentTest, public testing::WithParamInterface<KillPoint> {
  protected:
    std::set<int> rewritten() const {
        std::set<int> out;
        for (int i = 0; i < kPictures; ++i) {
            if (env.kernel.markdown(paragraph(i)) == "![](" + link_of(i) + ")") {
                out.insert(i);
            }
        }
        return out;
    }
    // Each location at most once.
    static void expect_once_each(const std::vector<std::string>& uploads) {
        const std::set<std::string> distinct(uploads.begin(), uploads.end());
        EXPECT_EQ(distinct.size(), uploads.size());
    }
};

TEST_P(CrashRestart, TheSameRequestAfterARestartUploadsNoRewrittenPictureAndLeavesNoDeadLink) {
    const KillPoint& point = GetParam();
    add_pictures(kPictures);
    const int pid = env.service->pid();
    env.kernel.before_call(point.call, point.nth, [pid] { ::kill(pid, SIGKILL); });

    ASSERT_NE(upload().status, 200) << "the service was not killed";
    ASSERT_EQ(env.service->wait_exit(), 128 + SIGKILL);
    expect_once_each(picgo.locations());
    env.restart();
    configure();
    const std::set<int> done = rewritten();
    EXPECT_GE(done.size(), point.rewritten);
    picgo.reset();

    EXPECT_EQ(upload().text, kOk);
    const std::vector<std::string> again = picgo.locations();
    expect_once_each(again);
    for (int i : done) {
        EXPECT_EQ(std::count(again.begin(), again.end(), location(i)), 0) << picture_name(i);
    }
    using Links = std::map<std::string, std::string>;
    Links expected;
    for (int i = 0; i < kPictures; ++i) {
        ASSERT_EQ(env.kernel.markdown(paragraph(i)), "![](" + link_of(i) + ")");
        HttpExchange fetch;
        fetch.url = link_of(i);
        const HttpResult served = http_blocking(fetch);
        EXPECT_EQ(served.status, 200) << fetch.url;
        EXPECT_EQ(served.body, stub::png(std::to_string(i)));
        expected[paragraph(i)] = link_of(i);
    }
    EXPECT_EQ(record().get<Links>(), expected);

    expect_nothing_left_to_upload();
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, CrashRestart,
    testing::Values(KillPoint{"while_discovering", "/api/query/sql", 2, 0},
                    KillPoint{"while_checking_blocks", "/api/block/getBlockKramdown", 20, 0},
                    KillPoint{"while_rewriting", "/api/block/updateBlock", 15, 15},
                    KillPoint{"while_toasting", "/api/notification/pushMsg", 30, 30},
                    KillPoint{"while_writing_the_record", "/api/attr/setBlockAttrs", 1, kPictures}),
    [](const testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

}  // namespace
