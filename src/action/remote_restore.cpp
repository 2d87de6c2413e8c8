#include "action/remote_restore.h"

#include <chrono>
#include <map>

#include "action/remote.h"
#include "action/remote_journal.h"
#include "interface/remote_cloud123.h"
#include "log.h"

namespace {

constexpr std::size_t kMoveStep = 50;

const Logger& logger() {
    static const Logger named = get_logger("action_remote");
    return named;
}

// What the report says of a file: its id, name and etag, and where it was.
Json shown(const Json& file) {
    return {{"fileId", file.at("fileId")},
            {"filename", file.value("filename", "")},
            {"etag", file.value("etag", "")},
            {"from", file.value("to", Json())}};
}

// A report naming the clean-up of the journal line.
RestoreReport headed(DeletionJournal& journal, std::size_t line) {
    RestoreReport report;
    report.time = journal.at(line).value("time", "");
    report.route = journal.at(line).value("route", "");
    return report;
}

struct Restored {
    RestoreReport report;
    std::vector<Json> entries;  // the listing entries of the files that came back
};

// One journal line undone as far as the platform lets: its files in the trash recovered, those
// in a history folder moved back to the line's upload folder. Each batch that came back is
// marked in the journal at once, so that a failure later leaves the journal true.
class LineRestore {
  public:
    LineRestore(DeletionJournal& journal, std::size_t line, Restored& out)
        : journal_(journal), line_(line), out_(out) {
        for (const Json& file : DeletionJournal::unmarked(journal_.at(line_))) {
            const long long id = file.at("fileId").get<long long>();
            files_.emplace(id, file);
            const Json to = file.value("to", Json());
            if (to == DeletionJournal::trash) {
                trashed_.push_back(id);
            } else if (to.is_number_integer()) {
                moved_.push_back(id);
            }
        }
    }

    Task<void> run() {
        ICloud123::Recovered recovered = [this](std::vector<long long> back,
                                                std::vector<long long> abnormal) -> Task<void> {
            for (const long long id : abnormal) {
                out_.report.abnormal.push_back(shown(files_.at(id)));
            }
            journal_.mark(line_, abnormal, DeletionJournal::abnormal, now());
            co_await came_back(std::move(back));
        };
        co_await ICloud123::recover_files(trashed_, recovered);
        // Back into the upload folder, by the same batched move that took them away.
        IBase::Moved moved_back = [this](std::vector<long long> back, long long) -> Task<void> {
            co_await came_back(std::move(back));
        };
        const long long folder = journal_.at(line_).at("folder").get<long long>();
        co_await ICloud123::move_file_to_custom_history_dir(moved_, folder, kMoveStep, moved_back);
        for (const Json& file : DeletionJournal::unmarked(journal_.at(line_))) {
            out_.report.left.push_back(shown(file));
        }
    }

  private:
    static std::string now() { return journal_time(std::chrono::system_clock::now()); }

    Task<void> came_back(std::vector<long long> ids) {
        for (const long long id : ids) {
            const Json& file = files_.at(id);
            out_.report.restored.push_back(shown(file));
            out_.entries.push_back(file.value("entry", Json()));
        }
        journal_.mark(line_, ids, DeletionJournal::undone, now());
        co_await journal_.write();
    }

    DeletionJournal& journal_;
    std::size_t line_;
    Restored& out_;
    std::map<long long, Json> files_;
    std::vector<long long> trashed_;
    std::vector<long long> moved_;
};

}  // namespace

Task<std::optional<RestoreReport>> RemoteRestore::plan_last() {
    DeletionJournal journal = co_await DeletionJournal::read();
    const std::vector<std::size_t> lines = journal.last_deletion();
    if (lines.empty()) {
        co_return std::nullopt;
    }
    RestoreReport plan = headed(journal, lines.front());
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        for (const Json& file : DeletionJournal::unmarked(journal.at(*line))) {
            plan.restored.push_back(shown(file));
        }
    }
    co_return plan;
}

Task<std::optional<RestoreReport>> RemoteRestore::restore_last(EndPoint remote) {
    DeletionJournal journal = co_await DeletionJournal::read();
    const std::vector<std::size_t> lines = journal.last_deletion();
    if (lines.empty()) {
        co_return std::nullopt;
    }
    Restored out{headed(journal, lines.front()), {}};
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        LineRestore restore(journal, *line, out);
        co_await restore.run();
    }
    co_await ActionRemote::add_to_cache(remote, out.entries);
    const RestoreReport& report = out.report;
    for (const Json& file : report.abnormal) {
        logger()->warn("ActionRemote.restore | not put back, its folder is gone | file_id:" +
                       file.at("fileId").dump() +
                       " filename:" + file.at("filename").get<std::string>());
    }
    logger()->info("ActionRemote.restore | restored | time:" + report.time +
                   " route:" + report.route + " amount:" + std::to_string(report.restored.size()) +
                   " abnormal:" + std::to_string(report.abnormal.size()) +
                   " left:" + std::to_string(report.left.size()));
    co_return std::move(out.report);
}
