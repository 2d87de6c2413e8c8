#pragma once
// The clean-up of the cloud drive's upload folder: the checks that make a deletion safe, the
// decision of what it moves (a plan, which moves nothing), and the moving itself, with each batch
// the platform took written to the journal and the cache files written from the listing without
// the files moved.
#include <string>
#include <vector>

#include "action/clean_up_gate.h"
#include "define/interface.h"
#include "interface/local_references.h"
#include "tools/async.h"
#include "tools/json.h"

// What a clean-up would move.
struct CleanUpPlan {
    std::string route;  // the route that asked, e.g. "/remote/redundancy"
    EndPoint remote = EndPoint::CLOUD_123;
    std::string time;           // when it was decided; its journal lines share it
    long long folder = 0;       // the upload folder
    std::vector<Json> listing;  // the upload folder as listed in the same request
    std::vector<Json> files;    // the listing entries of the files to move, in selection order
};

class RemoteCleanUp {
  public:
    // The clean-up's hold, once the clean-ups and restores before it have ended. Refused (an
    // ERROR line, an error toast, a raise) while the upload folder is the drive's root or a
    // transfer request runs. A dry run, which moves nothing, takes no hold and is refused only
    // for the root; no refusal of a dry run toasts.
    static Task<CleanUpGate::Hold> begin(std::string route, bool dry_run = false);
    // Returns once the kernel's index shows every earlier write: at once when the kernel flushed
    // it, else (a kernel without the call) 4 s after this service's last write, as the index
    // lags writes by up to 3 s. Refused when the kernel refuses the flush.
    static Task<void> wait_for_index(std::string route, bool dry_run = false);
    // Refused (an ERROR line for each, an error toast, a raise) when some notes were not read.
    static Task<void> require_read(std::vector<UnreadNotes> unread, std::string route,
                                   bool dry_run = false);
    // A WARNING line for each part of the notes not read: a report may list files it uses.
    static void warn_unread(const std::vector<UnreadNotes>& unread, const std::string& route);

    // The upload folder as it is now, listed page by page.
    static Task<std::vector<Json>> fresh_listing(EndPoint remote);
    // Of the selected ids, those that the listing shows as live files (type 0, not trashed) of
    // the upload folder; moves nothing.
    static CleanUpPlan plan(std::string route, EndPoint remote,
                            const std::vector<long long>& selection, std::vector<Json> listing);
    // Moves the plan's files into the history folder when one is configured, else into the
    // trash; journals each batch the platform took; then writes the cache files from the
    // listing without the files moved, also when a refused batch ends the clean-up (the raise
    // goes on after the write).
    static Task<void> carry_out(CleanUpPlan plan);
    // The plan as a dry run shows it: the upload folder, where the files would go ("trash" or
    // the history folder's id) and each file's fileId, filename and etag.
    static Json shown(const CleanUpPlan& plan);
};
