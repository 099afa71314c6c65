// Small file fixtures for tests: plain files, gzip data, ".saf" archives, and the
// rows of a tool's comma-separated output.
#pragma once
#include <string>
#include <utility>
#include <vector>

// Writes bytes to path, creating the folders on the way. True on success.
bool test_write_file(const std::string &path, const std::string &bytes);
std::string test_read_file(const std::string &path);
// gzip data as zlib writes it (its own header, mtime 0).
std::string test_gzip(const std::string &bytes);
// A ".saf" archive: "size name" lines, "-", then the members back to back.
std::string test_saf(const std::vector<std::pair<std::string, std::string>> &members);
// The lines of text whose first comma-separated field is kind, split at the commas.
std::vector<std::vector<std::string>> test_csv_rows(const std::string &text, const std::string &kind);
