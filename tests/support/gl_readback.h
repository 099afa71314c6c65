// Reads the back buffer for pixel checks in gl tests.
#pragma once
#include <cstdint>
#include <vector>

// The w x h lower-left part of the back buffer as RGB rows from the bottom, as screenshots do.
std::vector<uint8_t> test_read_back(int w, int h);
