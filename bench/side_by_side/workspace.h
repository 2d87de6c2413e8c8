#pragma once
// Generated workspaces: picture files of given sizes with distinct content, and a stand-in kernel
// whose paragraphs link them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/service_env.h"

// Bytes that differ from seed to seed (and from block to block within one picture).
void fill_bytes(char* out, std::size_t size, std::uint64_t seed);
// The same bytes behind the PNG signature: the service takes only what begins as a picture does.
void fill_picture(char* out, std::size_t size, std::uint64_t seed);
// Writes `size` bytes of a picture to `path`, block by block.
void write_picture(const std::string& path, std::size_t size, std::uint64_t seed);

// The kernel's own indexes (id, root_id), so that the stand-in answers as fast as the real one.
void index_kernel(const stub::FakeKernel& kernel);

// Id of the one document of a generated workspace.
constexpr const char* kBenchDocument = "20240101000000-benchdc";
// A paragraph id of the kernel's form, unique per number.
std::string paragraph_id(std::size_t number);

// Adds the document and one paragraph per link ("![](link)"), then `text_paragraphs` paragraphs
// of plain text.
void add_paragraphs(stub::FakeKernel& kernel, const std::vector<std::string>& links,
                    std::size_t text_paragraphs = 0);

// POST /siyuan/notebooks with `method` for the bench document; the reply's status.
long notebooks(const stub::ServiceEnv& env, const std::string& method);

constexpr const char* kBenchToken = "bench-token";
