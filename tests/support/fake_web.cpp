/*
 * Serves a path-keyed map of prepared Responses from a StubServer. The constructor puts in the
 * fixed misbehaving paths, put and redirect add or replace entries under the mutex, and answer
 * looks them up, except for the redirect prefix, which it answers itself. gzip builds its stream
 * from a raw deflate body, a CRC-32 and the length; fetched reads a link back with a blocking
 * request.
 */
#include "support/fake_web.h"

#include <boost/beast/zlib/deflate_stream.hpp>
#include <boost/crc.hpp>

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "tools/net.h"

namespace stub {

namespace {

namespace zlib = boost::beast::zlib;

// A single finishing write into a buffer sized by upper_bound, so all output has to fit in one
// pass.
std::string deflate_raw(const std::string& data) {
    zlib::deflate_stream stream;
    stream.reset(6, 15, 8, zlib::Strategy::normal);
    std::string out(stream.upper_bound(data.size()), '\0');
    zlib::z_params params;
    params.next_in = data.data();
    params.avail_in = data.size();
    params.next_out = out.data();
    params.avail_out = out.size();
    boost::beast::error_code ec;
    stream.write(params, zlib::Flush::finish, ec);
    // end_of_stream is what a successful finish write reports; any other code throws.
    if (ec != zlib::error::end_of_stream)
        throw std::runtime_error("deflate failed: " + ec.message());
    out.resize(params.total_out);
    return out;
}

void append_le32(std::string& out, std::uint32_t value) {
    // Least significant byte first: 0x01020304 appends the bytes 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

Response plain(int status, std::string body) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Response broken_body() {
    Response r;
    // Promises 100000 body bytes but sends only seven, so a client reading the declared length
    // sees the body break off.
    r.raw = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 100000\r\n\r\npartial";
    return r;
}

// Written raw: the server library keeps header values below 64 KiB.
Response long_header() {
    Response r;
    r.raw = "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(FakeWeb::kLongHeaderSize, 'a') +
            "\r\nContent-Length: 10\r\n\r\nnever read";
    return r;
}

}  // namespace

std::string gzip(const std::string& data) {
    // Header: magic, deflate, no flags, no time, no extra flags, Unix.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += deflate_raw(data);
    boost::crc_32_type crc;
    crc.process_bytes(data.data(), data.size());
    // The trailer is the CRC-32 of the uncompressed data and then its length; the cast keeps the
    // length modulo 2^32.
    append_le32(out, crc.checksum());
    append_le32(out, static_cast<std::uint32_t>(data.size()));
    return out;
}

FakeWeb::FakeWeb()
    : files_{{kCreated, plain(201, "created")},
             {kLongHeader, long_header()},
             {kBrokenBody, broken_body()}},
      server_([this](const Request& request) { return answer(request); }) {}

void FakeWeb::put(const std::string& path, WebFile file) {
    Response r;
    // Every file is sent as octet-stream. Compression happens once, outside the lock, so each
    // answer only copies the stored Response.
    r.headers = {{"Content-Type", "application/octet-stream"}};
    r.delay = file.delay;
    if (file.gzip) {
        r.headers.emplace_back("Content-Encoding", "gzip");
        r.body = gzip(file.body);
    } else {
        r.body = std::move(file.body);
    }
    std::lock_guard lock(mutex_);
    files_[path] = std::move(r);
}

void FakeWeb::redirect(const std::string& path, const std::string& location) {
    Response moved = plain(302, "moved");
    moved.headers = {{"Location", location}};
    std::lock_guard lock(mutex_);
    files_[path] = std::move(moved);
}

std::string FakeWeb::url(const std::string& path) const {
    return server_.base_url() + path;
}

Response FakeWeb::answer(const Request& request) const {
    const std::string_view redirect_prefix = kRedirectPrefix;
    if (request.path.starts_with(redirect_prefix)) {
        Response moved = plain(302, "moved");
        // The prefix's own last "/" starts the target path.
        moved.headers = {{"Location", request.path.substr(redirect_prefix.size() - 1)}};
        return moved;
    }
    std::lock_guard lock(mutex_);
    const auto found = files_.find(request.path);
    return found != files_.end() ? found->second : plain(404, "not found");
}

std::string fetched(const std::string& link) {
    const HttpResult reply = http_blocking({.url = link});
    // A failure becomes a string starting "fetch failed: " with the status and error, not an
    // exception.
    if (reply.failed() || reply.status != 200) {
        return "fetch failed: " + std::to_string(reply.status) + " " + reply.error;
    }
    return reply.body;
}

}  // namespace stub
