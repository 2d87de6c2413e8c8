// Saving a name record of 20,000 names (both record files), against writing the same two texts
// the same safe way (temporary file, flush to disk, rename) with nothing else around it.
#include <fmt/format.h>

#include <algorithm>

#include "config/siyuan.h"
#include "entity/siyuan.h"
#include "measure.h"
#include "scenarios.h"
#include "support/run_to_end.h"
#include "support/temp_dir.h"
#include "tools/file.h"
#include "tools/ordered_json.h"
#include "tools/string.h"

namespace {

// 20,000 names, timed over 5 rounds to take the median.
constexpr int kNames = 20000;
constexpr int kRounds = 5;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Takes the upper middle of the sorted copy. With 5 rounds that is index 2, the third fastest;
    // at least one value is needed.
    return values[values.size() / 2];
}

// Resets the singleton record, then registers each of 20,000 distinct names once in the counts and
// once with a digest.
void fill_record() {
    Record& record = Record::instance();
    record = Record();
    for (int i = 0; i < kNames; ++i) {
        const std::string name = fmt::format("旅行_photo_{}.png", i);
        record.incr_name_count(name);
        record.update_one_new_file(name, get_file_info(name).md5);
    }
}

}  // namespace

void record_save_figure(Outcome& outcome) {
    const stub::TempDir folder;
    SiyuanConfig::instance().record_path = folder.path();
    fill_record();
    std::vector<double> saves;
    std::vector<double> plain_writes;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        // The save is awaited inside run_to_end, and the time is read after that call returns.
        run_to_end([]() -> Task<void> { co_await Record::instance().save(); });
        saves.push_back(seconds_since(start) * 1000.0);

        start = Clock::now();
        // The reference writes the same two maps, pretty-printed, through write_file_atomic into
        // `folder`.
        const Record& record = Record::instance();
        write_file_atomic(folder / "plain_name.json", dump_pretty(to_json_value(record.name)));
        write_file_atomic(folder / "plain_md5.json",
                          dump_pretty(to_json_value(record.name_md5_map)));
        plain_writes.push_back(seconds_since(start) * 1000.0);
    }
    const double save_ms = median(saves);
    const double plain_ms = median(plain_writes);
    const std::string label =
        fmt::format("save of a {}-name record, ms (median of {}; reference: the plain safe write)",
                    kNames, kRounds);
    outcome.figures.push_back({label, save_ms, plain_ms});
    outcome.targets.push_back(
        {fmt::format("save of a {}-name record: {:.1f} ms <= 50 ms", kNames, save_ms),
         save_ms <= 50});
    // Emptying the singleton again keeps these 20,000 names out of later scenarios.
    Record::instance() = Record();
}
