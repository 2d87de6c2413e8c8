#include "tools/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace {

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

    void write_all(const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
            if (n < 0 && errno != EINTR) {
                fail("cannot write", path_);
            }
            done += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }

    std::string read_all() {
        std::string out;
        char buffer[65536];
        while (true) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                fail("cannot read", path_);
            }
            if (n == 0) {
                return out;
            }
            out.append(buffer, static_cast<std::size_t>(n));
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

std::string temp_name_beside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
}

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

bool create_file_atomic(const std::string& path, const std::string& data) {
    const std::string temp = temp_name_beside(path);
    try {
        write_synced(temp, data, -1);
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            fail("cannot create", path);
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    ::unlink(temp.c_str());
    return false;
}
