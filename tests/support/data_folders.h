// Points the file layer at a test's own data and home folders.
#pragma once
#include <string>

// Creates both folders, sets QL_HOME and XDG_DATA_HOME to them and rebuilds the search folders.
void test_use_data_folders(const std::string &data_dir, const std::string &home_dir);

// The whole of a data name as the file layer reads it into out; false when it does not open.
bool test_read_data(const char *name, std::string *out);

// Frees every loaded model, texture and shape, empties the recording backends' records,
// puts the OpenGL backends back and rebuilds the search folders: what a test that loaded
// the game's assets leaves behind.
void test_free_assets(void);
