// MD5 digests of bytes in memory and of files read block by block.
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "tools/file.h"

namespace {

// Each byte becomes two lowercase hex digits, high nibble first: 0xA3 gives "a3", so a 16-byte MD5
// digest gives 32 characters.
std::string hex(const unsigned char* bytes, unsigned int size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (unsigned int i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0f];
    }
    return out;
}

// The single throw point, so every failing OpenSSL call surfaces as the same runtime_error.
[[noreturn]] void digest_failed() {
    throw std::runtime_error("get_file_info: MD5 digest failed");
}

}  // namespace

// Digests the whole view in one EVP_Digest call; the reported size is the view's byte count, and
// `size` receives the digest length.
FileInfo get_file_info(std::string_view file) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(file.data(), file.size(), digest, &size, EVP_md5(), nullptr) != 1) {
        digest_failed();
    }
    return {hex(digest, size), static_cast<long long>(file.size())};
}

// Owns the OpenSSL context, freed by EVP_MD_CTX_free with the Context, and the count of bytes fed
// so far.
struct DigestStream::Context {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    long long size = 0;
};

// EVP_MD_CTX_new can return null; that and a failed init both raise, so a constructed stream is
// ready for update.
DigestStream::DigestStream() : context_(std::make_unique<Context>()) {
    if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_md5(), nullptr) != 1) {
        digest_failed();
    }
}

DigestStream::~DigestStream() = default;

void DigestStream::update(std::string_view bytes) {
    if (EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size()) != 1) {
        digest_failed();
    }
    // The count grows only after the digest accepted the bytes.
    context_->size += static_cast<long long>(bytes.size());
}

FileInfo DigestStream::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md.get(), digest, &length) != 1) {
        digest_failed();
    }
    return {hex(digest, length), context_->size};
}

// Streams the file block by block, so the whole file is never held in memory; the result equals
// get_file_info over the file's content.
FileInfo read_file_info(const std::string& path) {
    DigestStream md5;
    read_file_blocks(path, [&md5](std::string_view block) { md5.update(block); });
    return md5.finish();
}

Task<FileInfo> async_read_file_info(std::string path) {
    // Shared with the work, which outlives this frame if the loop goes away first.
    auto info = std::make_shared<FileInfo>();
    std::function<void()> work = [info, path] { *info = read_file_info(path); };
    co_await run_off_loop(std::move(work));
    co_return std::move(*info);
}
