#pragma once
// The journal of the clean-ups of the cloud folder, so that a clean-up can be undone: a file in
// the record folder with one JSON object a line, one line for each batch of files the platform
// took. A line holds the clean-up's time (shared by all its lines), its route, its end point,
// the upload folder, and for each file its id, name, etag, where it went ("trash" or the history
// folder's id) and its listing entry. Undoing marks each file that came back "undone" (or
// "abnormal" when the platform could not put it back), and the line "undone" once every file of
// it is marked.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "define/interface.h"
#include "tools/async.h"
#include "tools/json.h"

// "2026-07-21T02:20:30.123456Z": the journal's times, in UTC.
std::string journal_time(std::chrono::system_clock::time_point time);

class DeletionJournal {
  public:
    static constexpr const char* file_name = "clean_up_journal.jsonl";
    static constexpr const char* trash = "trash";
    static constexpr const char* undone = "undone";  // a file that came back, a line all of whose
    static constexpr const char* abnormal = "abnormal";  // a file the platform could not put back

    static std::string path();

    // The line of one batch: `to` 0 for the trash, else the folder.
    static Json line(const std::string& time, const std::string& route, EndPoint remote,
                     long long folder, long long to, const std::vector<Json>& entries);
    static Task<void> append(const Json& line);

    // The journal as it is on disk; lines that cannot be read (cut short by a crash) are kept
    // as they are and skipped.
    static Task<DeletionJournal> read();

    // The lines of the last clean-up that still has a file not marked, in the order written;
    // none when every clean-up is undone.
    std::vector<std::size_t> last_deletion() const;
    Json& at(std::size_t line) { return lines_[line]; }
    // Marks the files of the line whose ids are given (`kind`: undone or abnormal), and the
    // line undone once all are marked.
    void mark(std::size_t line, const std::vector<long long>& ids, const char* kind,
              const std::string& time);
    // Replaces the journal by its lines as they stand.
    Task<void> write() const;

    // The files of a line not marked yet.
    static std::vector<Json> unmarked(const Json& line);

  private:
    std::vector<std::string> texts_;
    std::vector<Json> lines_;  // discarded where the text is not an object
};
