#pragma once
// File access: whole files read and written at once, or read block by block.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "define/siyuan.h"
#include "tools/async.h"
#include "tools/picture_budget.h"

// Whole content of the file, read into a buffer sized from the file's size; throws
// std::system_error naming the path when it cannot be read.
std::string read_file(const std::string& path);

// The first `size` bytes of the file, or all of it when shorter; throws like read_file.
std::string read_file_head(const std::string& path, std::size_t size);

// Hands the content of the file to `each` block by block, in order, holding one block at a time;
// throws like read_file.
void read_file_blocks(const std::string& path, const std::function<void(std::string_view)>& each);

// Creates or truncates the file and writes `data`; throws std::system_error on failure.
void write_file(const std::string& path, const std::string& data);

// Replaces the file by a new one holding `data`: written to a temporary file in the same folder
// and renamed over the old one, so a crash never leaves a half-written file. `mode` applies to
// the new file; by default the usual permissions under the process's umask.
void write_file_atomic(const std::string& path, const std::string& data, int mode = -1);
// The same off the loop. The writes given here land one after the other in the order of the
// calls, so that two writes of one file leave the newer content.
Task<void> async_write_file_atomic(std::string path, std::string data, int mode = -1);

// Appends `line` and a line feed to the file (created when missing) and flushes it to the disk;
// after a line that a crash cut short, the new one starts on a line of its own. The async form
// runs in order with the writes of async_write_file_atomic.
void append_line_synced(const std::string& path, const std::string& line);
Task<void> async_append_line(std::string path, std::string line);

// ---- Files stored many at once: each written under a temporary name beside its final name, the
// disk synced once for all of them, then each renamed into place, so that no file shows under
// its name before all its bytes are on the disk. ----

// Renames `from` to `to` unless something exists at `to` (then false, nothing changed). Throws
// std::system_error on any other failure.
bool rename_no_replace(const std::string& from, const std::string& to);
Task<bool> async_rename_no_replace(std::string from, std::string to);
// A picture's bytes put aside in a temporary file (not synced), so that no memory holds them while
// the picture waits for its transfer. The file is removed, off the loop, once the last owner lets
// it go, unless it was kept (renamed into place).
class StagedFile {
  public:
    explicit StagedFile(std::string path) : path_(std::move(path)) {}
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& path() const { return path_; }
    // The file took its name: nothing is left to remove.
    void keep() { kept_ = true; }

  private:
    std::string path_;
    bool kept_ = false;
};
using StagedPtr = std::shared_ptr<StagedFile>;

// A staged file written block by block (on the file threads); an unfinished one is removed.
// Throws std::system_error when it cannot be created or written.
class StagedWriter {
  public:
    explicit StagedWriter(const std::string& folder);
    ~StagedWriter();
    StagedWriter(const StagedWriter&) = delete;
    StagedWriter& operator=(const StagedWriter&) = delete;

    void write(std::string_view block);
    // Closes the file and hands it over.
    StagedPtr finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// `data` written to a staged file in `folder`; the async form on the file threads.
StagedPtr stage(const std::string& folder, std::string_view data);
Task<StagedPtr> async_stage(std::string folder, std::string data);

// Writes everything written to the file system of `folder` to the disk, renames included.
void sync_file_system_now(const std::string& folder);
// Waits until everything written to the file system of `folder` before this call is on the disk,
// renames included: one sync of that file system serves every task that asks meanwhile. Raises
// std::system_error when the sync fails.
Task<void> sync_file_system(std::string folder);

// ---- Picture files ----

// The 22 picture suffixes that count as an extension (lower case, without the dot).
const std::set<std::string>& common_extension();

struct FileNameParts {
    std::string dir;        // text before the last "/", or empty
    std::string name;       // final component without the extension
    std::string extension;  // "." and the suffix as written, or empty
};
FileNameParts get_file_name_and_extension(std::string_view file_path);

// The kind of a picture link; logs an error line and gives nothing when it cannot be decided.
std::optional<ResourceType> get_file_typ(const std::string& image_path, const std::string& text);

struct FileInfo {
    std::string md5;  // 32 lowercase hexadecimal digits
    long long size = 0;
};
FileInfo get_file_info(std::string_view file);
// The same pair for bytes given piece by piece.
class DigestStream {
  public:
    DigestStream();
    ~DigestStream();
    DigestStream(const DigestStream&) = delete;
    DigestStream& operator=(const DigestStream&) = delete;

    void update(std::string_view bytes);
    FileInfo finish();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};
// The same pair for the content of a file, read block by block and never held whole; throws like
// read_file. The async form reads and hashes on the file threads.
FileInfo read_file_info(const std::string& path);
Task<FileInfo> async_read_file_info(std::string path);

// Picture bytes with the room they take in the process's picture budget, given back with them.
struct HeldBytes {
    std::string bytes;
    PictureBudget::Hold hold;
};

struct FileData {
    std::string file;
    std::string md5;
    long long size = 0;
    PictureBudget::Hold hold;  // the room `file` takes
};
// The bytes with digest and size; nothing when they cannot be fetched or are empty. A picture is
// fetched or read once there is room for it in the picture budget (at most 16 web pictures are
// fetched at once in the process); the digest is computed on the file threads.
Task<std::optional<FileData>> get_file_info_by_type(std::string file_path, ResourceType typ);
// Digest and size alone, for callers that do not keep the bytes: files are streamed, web bodies
// dropped once hashed. Nothing when the bytes cannot be fetched or are empty.
Task<std::optional<FileInfo>> get_file_digest_by_type(std::string file_path, ResourceType typ);
Task<std::optional<HeldBytes>> async_get_file_data(std::string file_path,
                                                   ResourceType typ = ResourceType::LOCAL);
// For a workspace link the data folder joined with it, else the link itself.
std::string get_file_path_by_type(const std::string& file_path, ResourceType typ);

struct StagedData {
    StagedPtr staged;  // none when not staged
    std::string md5;
    long long size = 0;
};
// A web picture hashed, and written to a staged file in `folder` unless that is empty, on the file
// threads block by block as it arrives: memory holds only the blocks on their way there. Nothing
// when it cannot be fetched, is empty or is no picture (logged).
Task<std::optional<StagedData>> stage_web_picture(std::string url, std::string folder);
Task<std::size_t> async_save_data_to_local_file(std::string file_path, std::string data);

// `file` cut into slices of `slice_size` bytes (the last may be shorter): views into `file`,
// valid as long as it is.
std::vector<std::string_view> split_file_context(std::string_view file, std::size_t slice_size);
