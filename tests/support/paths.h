// Paths of the source tree, the build tree and the generated data, for tests.
#pragma once
#include <string>

std::string test_source_dir();
std::string test_build_dir();
std::string test_data_dir();
// A fresh empty folder under the system's temporary folder, removed at exit.
std::string test_temp_dir(const char *tag);
