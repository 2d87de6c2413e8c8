#include "workspace.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

void fill_bytes(char* out, std::size_t size, std::uint64_t seed) {
    // The +1 makes seed 0 start from 1. A zero state would stay zero through the shift-xor steps
    // and give only zero bytes.
    std::uint64_t state = seed * 0x9e3779b97f4a7c15ULL + 1;
    std::size_t at = 0;
    while (at < size) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Each round emits the new state's 8 bytes, lowest first. The last round stops early when
        // size is not a multiple of 8.
        for (int byte = 0; byte < 8 && at < size; ++byte, ++at) {
            out[at] = static_cast<char>(state >> (8 * byte));
        }
    }
}

void fill_picture(char* out, std::size_t size, std::uint64_t seed) {
    fill_bytes(out, size, seed);
    const std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    // A size below the signature's length gets only its leading bytes.
    std::copy_n(signature.data(), std::min(size, signature.size()), out);
}

void write_picture(const std::string& path, std::size_t size, std::uint64_t seed) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(std::size_t{1} << 20, '\0');
    for (std::size_t written = 0, part = 0; written < size; ++part) {
        const std::size_t length = std::min(block.size(), size - written);
        (part == 0 ? fill_picture : fill_bytes)(block.data(), length, seed * 4096 + part);
        out.write(block.data(), static_cast<std::streamsize>(length));
        written += length;
    }
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

void index_kernel(const stub::FakeKernel& kernel) {
    for (const char* column : {"id", "root_id"}) {
        HttpExchange request;
        request.method = "POST";
        request.url = kernel.base_url() + "/api/query/sql";
        request.body =
            Json{{"stmt", fmt::format("create index blocks_{0} on blocks ({0})", column)}}.dump();
        if (http_blocking(request).status != 200) {
            throw std::runtime_error("the stand-in kernel refused an index");
        }
    }
}

std::string paragraph_id(std::size_t number) {
    // The width is a minimum: numbers above 9,999,999 give longer ids.
    return fmt::format("20240101000000-{:07d}", number);
}

void add_paragraphs(stub::FakeKernel& kernel, const std::vector<std::string>& links,
                    std::size_t text_paragraphs) {
    kernel.add_document(kBenchDocument, "bench");
    std::size_t number = 0;
    for (const auto& link : links) {
        kernel.add_paragraph(paragraph_id(number++), kBenchDocument, "![](" + link + ")");
    }
    for (std::size_t i = 0; i < text_paragraphs; ++i) {
        kernel.add_paragraph(paragraph_id(number++), kBenchDocument,
                             fmt::format("Plain text paragraph number {}, with no picture.", i));
    }
}

long notebooks(const stub::ServiceEnv& env, const std::string& method) {
    const Json body = {{"token", kBenchToken}, {"method", method}, {"notebook_id", kBenchDocument}};
    return env.post("/siyuan/notebooks", body).status;
}
