// A rebuild over a workspace of many text paragraphs and a few pictures, against the time the
// kernel takes for one statement that selects the paragraphs with a picture reference.
#include <fmt/format.h>

#include "api/siyuan.h"
#include "measure.h"
#include "scenarios.h"
#include "workspace.h"

namespace {

// With 50,000 text paragraphs and 20 picture paragraphs, the filtered statement must return
// exactly the 20 picture rows, and one_statement_seconds checks that it does.
constexpr std::size_t kTextParagraphs = 50000;
constexpr std::size_t kPictures = 20;

double one_statement_seconds(const stub::FakeKernel& kernel) {
    HttpExchange request;
    request.method = "POST";
    request.url = kernel.base_url() + "/api/query/sql";
    request.body = Json{{"stmt", paragraph_page_statement(SQLWhere::paragraphs(), 200, 0)}}.dump();
    const auto start = Clock::now();
    const HttpResult reply = http_blocking(request);
    const double seconds = seconds_since(start);
    if (reply.status != 200 || Json::parse(reply.body).at("data").size() != kPictures) {
        throw std::runtime_error("the filtered statement did not give the pictures");
    }
    return seconds;
}

}  // namespace

void text_paragraph_figure(Outcome& outcome) {
    stub::ServiceEnv env;
    index_kernel(env.kernel);
    std::vector<std::string> links;
    for (std::size_t i = 0; i < kPictures; ++i) {
        links.push_back(fmt::format("assets/pic-{}.png", i));
        write_picture(env.workspace / links.back(), 50 * 1024, i);
    }
    add_paragraphs(env.kernel, links, kTextParagraphs);
    const double reference = one_statement_seconds(env.kernel);
    env.configure(kBenchToken);
    const auto start = Clock::now();
    const long status = notebooks(env, "reloadInfo");
    const double wall = seconds_since(start);
    if (status != 200) {
        throw std::runtime_error("reloadInfo answered " + std::to_string(status));
    }
    const std::string label = fmt::format("rebuild over {} text paragraphs + {} pictures, wall s",
                                          kTextParagraphs, kPictures);
    outcome.figures.push_back({label, wall, reference});
    // Passes when the rebuild takes at most ten statement times; for example, a 0.040 s statement
    // allows 0.400 s.
    outcome.targets.push_back(
        {fmt::format("{}: {:.3f} s <= 10 x one statement {:.3f} s", label, wall, reference),
         wall <= 10 * reference});
}
