#include "tools/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "tools/temp_file.h"

namespace {

// Block of a streamed read: large enough that the read calls cost little next to hashing.
constexpr std::size_t kBlockSize = 1 << 20;
// First buffer of a file whose size is not known in advance (pipes, /proc files).
constexpr std::size_t kUnknownSizeStart = 1 << 16;

[[noreturn]] void fail(const std::string& what, const std::string& path, int err = errno) {
    throw std::system_error(err, std::generic_category(), what + " '" + path + "'");
}

class Fd {
  public:
    Fd(const std::string& path, int flags, int mode) : path_(path) {
        fd_ = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd_ < 0) {
            fail("cannot open", path);
        }
    }
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    void write_all(std::string_view data) {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
            if (n < 0 && errno != EINTR) {
                fail("cannot write", path_);
            }
            done += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }

    // Reads up to `size` bytes into `buffer`; the count read, 0 at the end of the file.
    std::size_t read_some(char* buffer, std::size_t size) {
        while (true) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) {
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) {
                fail("cannot read", path_);
            }
        }
    }

    // The size the file reports: 0 for files that do not know it in advance.
    std::size_t size_hint() const {
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
            return 0;
        }
        return static_cast<std::size_t>(info.st_size);
    }

    // One byte more than the reported size, so that the read that sees the end needs no growth;
    // a file that grew meanwhile is still read to its end.
    std::string read_all() {
        const std::size_t hint = size_hint();
        std::string out(hint > 0 ? hint + 1 : kUnknownSizeStart, '\0');
        std::size_t have = 0;
        while (true) {
            if (have == out.size()) {
                out.resize(out.size() * 2);
            }
            const std::size_t n = read_some(out.data() + have, out.size() - have);
            if (n == 0) {
                break;
            }
            have += n;
        }
        out.resize(have);
        return out;
    }

    void read_blocks(const std::function<void(std::string_view)>& each) {
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
        // A small file needs no more than its own size (and one byte to see its end).
        const std::size_t hint = size_hint();
        std::vector<char> buffer(hint > 0 ? std::min(hint + 1, kBlockSize) : kUnknownSizeStart);
        while (const std::size_t n = read_some(buffer.data(), buffer.size())) {
            each(std::string_view(buffer.data(), n));
        }
    }

    // True when the file is empty or its last byte is `c`.
    bool empty_or_ends_with(char c) {
        const std::size_t size = size_hint();
        char last = c;
        return size == 0 ||
               (::pread(fd_, &last, 1, static_cast<off_t>(size - 1)) == 1 && last == c);
    }

    void sync_file_system() {
        if (::syncfs(fd_) != 0) {
            fail("cannot sync the file system of", path_);
        }
    }

    void close() {
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!closed) {
            fail("cannot write", path_);
        }
    }

    void sync_and_close() {
        const bool ok = ::fsync(fd_) == 0;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!ok || !closed) {
            fail("cannot write", path_);
        }
    }

  private:
    std::string path_;
    int fd_ = -1;
};

// A new file holding `data`, flushed to the disk.
void write_synced(const std::string& path, const std::string& data, int mode) {
    Fd file(path, O_WRONLY | O_CREAT | O_EXCL, mode < 0 ? 0666 : mode);
    file.write_all(data);
    file.sync_and_close();
}

}  // namespace

std::string read_file(const std::string& path) {
    return Fd(path, O_RDONLY, 0).read_all();
}

std::string read_file_head(const std::string& path, std::size_t size) {
    Fd file(path, O_RDONLY, 0);
    std::string head(size, '\0');
    std::size_t have = 0;
    while (have < size) {
        const std::size_t n = file.read_some(head.data() + have, size - have);
        if (n == 0) {
            break;
        }
        have += n;
    }
    head.resize(have);
    return head;
}

void read_file_blocks(const std::string& path, const std::function<void(std::string_view)>& each) {
    Fd(path, O_RDONLY, 0).read_blocks(each);
}

void write_file(const std::string& path, const std::string& data) {
    Fd(path, O_WRONLY | O_CREAT | O_TRUNC, 0666).write_all(data);
}

void write_file_atomic(const std::string& path, const std::string& data, int mode) {
    const std::string temp = temp_name_beside(path);
    try {
        write_synced(temp, data, mode);
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            fail("cannot replace", path);
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

Task<void> async_write_file_atomic(std::string path, std::string data, int mode) {
    std::function<void()> write = [path = std::move(path), data = std::move(data), mode] {
        write_file_atomic(path, data, mode);
    };
    co_await run_in_order(std::move(write));
}

void append_line_synced(const std::string& path, const std::string& line) {
    Fd file(path, O_RDWR | O_CREAT | O_APPEND, 0666);
    // A line cut short by a crash stays a line of its own.
    const std::string start = file.empty_or_ends_with('\n') ? "" : "\n";
    file.write_all(start + line + "\n");
    file.sync_and_close();
}

Task<void> async_append_line(std::string path, std::string line) {
    std::function<void()> append = [path = std::move(path), line = std::move(line)] {
        append_line_synced(path, line);
    };
    co_await run_in_order(std::move(append));
}

namespace {

// The name beside which a picture is staged in its folder.
constexpr const char* kStagedName = "picture";

}  // namespace

struct StagedWriter::Impl {
    explicit Impl(std::string temp)
        : path(std::move(temp)), file(path, O_WRONLY | O_CREAT | O_EXCL, 0666) {}
    std::string path;
    Fd file;
    bool finished = false;
};

StagedWriter::StagedWriter(const std::string& folder)
    : impl_(std::make_unique<Impl>(temp_name_beside(folder + "/" + kStagedName))) {}

StagedWriter::~StagedWriter() {
    if (!impl_->finished) {
        ::unlink(impl_->path.c_str());
    }
}

void StagedWriter::write(std::string_view block) {
    impl_->file.write_all(block);
}

StagedPtr StagedWriter::finish() {
    impl_->file.close();
    impl_->finished = true;
    return std::make_shared<StagedFile>(impl_->path);
}

StagedPtr stage(const std::string& folder, std::string_view data) {
    StagedWriter writer(folder);
    writer.write(data);
    return writer.finish();
}

bool rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        fail("cannot create", to);
    }
    return false;
}

void sync_file_system_now(const std::string& folder) {
    Fd(folder, O_RDONLY | O_DIRECTORY, 0).sync_file_system();
}
