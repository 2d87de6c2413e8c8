#pragma once
// File access: whole files read and written at once.
#include <string>

// Whole content of the file; throws std::system_error naming the path when it cannot be read.
std::string read_file(const std::string& path);

// Creates or truncates the file and writes `data`; throws std::system_error on failure.
void write_file(const std::string& path, const std::string& data);

// Replaces the file by a new one holding `data`: written to a temporary file in the same folder
// and renamed over the old one, so a crash never leaves a half-written file. `mode` applies to
// the new file; by default the usual permissions under the process's umask.
void write_file_atomic(const std::string& path, const std::string& data, int mode = -1);
