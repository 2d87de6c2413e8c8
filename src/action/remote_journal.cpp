/*
 * Keeps the deletion journal as a file of JSON lines in the record folder. append() adds one line
 * per batch. read() loads every non-empty line and keeps unparsable ones as discarded values
 * beside their raw text. last_deletion() finds the lines of the newest clean-up that still have
 * unmarked files, and mark() stamps files as undone or abnormal. write() rewrites the whole file
 * atomically, restoring discarded lines from their raw text so they pass through unchanged.
 */
#include "action/remote_journal.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "config/siyuan.h"
#include "model/response.h"
#include "tools/file.h"
#include "tools/string.h"

namespace {

constexpr const char* kUndone = DeletionJournal::undone;
constexpr const char* kAbnormal = DeletionJournal::abnormal;

// A file marked either way no longer counts as pending.
bool is_marked(const Json& file) {
    return file.contains(kUndone) || file.contains(kAbnormal);
}

// A missing or non-array "files" gives an empty static array, so loops over it run zero times.
const Json& files_of(const Json& line) {
    static const Json none = Json::array();
    const auto files = line.find("files");
    return files != line.end() && files->is_array() ? *files : none;
}

// Time and route together identify a clean-up, so two routes stamped at the same microsecond stay
// apart.
bool same_clean_up(const Json& a, const Json& b) {
    return a.is_object() && b.is_object() && a.value("time", Json()) == b.value("time", Json()) &&
           a.value("route", Json()) == b.value("route", Json());
}

}  // namespace

std::string journal_time(std::chrono::system_clock::time_point time) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    // For micros 1500000 this gives 1 second and the fraction ".500000Z".
    const auto seconds = static_cast<std::time_t>(micros / 1000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:06}Z", utc, micros % 1000000);
}

std::string DeletionJournal::path() {
    return path_join(SiyuanConfig::instance().record_path, file_name);
}

Json DeletionJournal::line(const std::string& time, const std::string& route, EndPoint remote,
                           long long folder, long long to, const std::vector<Json>& entries) {
    Json files = Json::array();
    for (const Json& entry : entries) {
        const Cloud123FileInfo file(entry);
        files.push_back({{"fileId", file.fileId},
                         {"filename", file.filename},
                         {"etag", file.etag},
                         {"to", to == 0 ? Json(trash) : Json(to)},
                         {"entry", entry}});
    }
    return {{"time", time},
            {"route", route},
            {"end_point", endpoint_name(remote)},
            {"folder", folder},
            {"files", std::move(files)}};
}

Task<void> DeletionJournal::append(const Json& line) {
    co_await async_append_line(path(), dump_line(line));
}

Task<DeletionJournal> DeletionJournal::read() {
    DeletionJournal journal;
    if (!std::filesystem::exists(path())) {
        co_return journal;
    }
    const std::string text = co_await async_read_file(path());
    std::size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline ends at text.size(); `at` then passes the size and the
        // loop stops.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) {
            continue;
        }
        Json parsed = parse_json(line, false);
        // Discarded values keep lines_ and texts_ aligned by index.
        journal.lines_.push_back(parsed.is_object() ? std::move(parsed)
                                                    : Json(Json::value_t::discarded));
        journal.texts_.push_back(std::move(line));
    }
    co_return journal;
}

std::vector<Json> DeletionJournal::unmarked(const Json& line) {
    std::vector<Json> files;
    // A line already stamped undone yields nothing, even if some of its files lack marks.
    if (!line.is_object() || line.contains(kUndone)) {
        return files;
    }
    for (const Json& file : files_of(line)) {
        if (file.is_object() && file.contains("fileId") && !is_marked(file)) {
            files.push_back(file);
        }
    }
    return files;
}

std::vector<std::size_t> DeletionJournal::last_deletion() const {
    std::vector<std::size_t> found;
    // Scans back for the newest line with unmarked files, then gathers every line up to it from
    // the same clean-up that still has unmarked files, in file order; the result is empty when no
    // line qualifies.
    for (std::size_t i = lines_.size(); i-- > 0;) {
        if (unmarked(lines_[i]).empty()) {
            continue;
        }
        for (std::size_t j = 0; j <= i; ++j) {
            if (same_clean_up(lines_[j], lines_[i]) && !unmarked(lines_[j]).empty()) {
                found.push_back(j);
            }
        }
        break;
    }
    return found;
}

void DeletionJournal::mark(std::size_t line, const std::vector<long long>& ids, const char* kind,
                           const std::string& time) {
    // `line` must index an existing line, such as one returned by last_deletion().
    Json& marked = lines_[line];
    for (Json& file : marked["files"]) {
        // The stored fileId is compared as JSON against each id, so an id kept as a string never
        // matches.
        const bool named = file.is_object() && file.contains("fileId") &&
                           std::find(ids.begin(), ids.end(), file["fileId"]) != ids.end();
        // A file already marked keeps its first mark and time.
        if (named && !is_marked(file)) {
            file[kind] = time;
        }
    }
    // Once no file stays unmarked, the whole line is stamped undone with the same time.
    if (unmarked(marked).empty()) {
        marked[kUndone] = time;
    }
}

Task<void> DeletionJournal::write() const {
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        // Each line ends in a newline, and the blank lines that read() skipped are not written
        // back.
        text += lines_[i].is_discarded() ? texts_[i] : dump_line(lines_[i]);
        text += '\n';
    }
    co_await async_write_file_atomic(path(), std::move(text));
}
