// The config file.
#include "fuzz/fuzz.h"
#include "fuzz/fuzz_targets.h"

#include "ui/config.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

// The config the records hold before any input, as the game writes it.
std::string defaults;

} // namespace

int fuzz_config(const uint8_t *data, size_t size)
{
    if (defaults.empty()) {
        cfg_save();
        std::ifstream in(std::string(getenv("XDG_DATA_HOME")) + "/Quellix/config", std::ios::binary);
        defaults.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fuzz_write_home("config", data, size);
    cfg_load();
    // Back to the defaults, through the same reader.
    fuzz_write_home("config", (const uint8_t *)defaults.data(), defaults.size());
    cfg_load();
    fuzz_reset_caches();
    return 0;
}
