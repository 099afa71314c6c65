// The table of fuzz targets.
#include "fuzz/fuzz.h"
#include "fuzz/fuzz_targets.h"

#include <cstring>

// The row for gzip becomes {"gzip", fuzz_gzip, ".gz"}.
#define FUZZ_ROW(name, seeds) {#name, fuzz_##name, seeds},
const FuzzTarget fuzz_targets[] = {FUZZ_TARGET_LIST(FUZZ_ROW)};
#undef FUZZ_ROW
const int fuzz_target_count = (int)(sizeof fuzz_targets / sizeof fuzz_targets[0]);

// Names must match exactly; an unknown one gives null, which callers have to check.
const FuzzTarget *fuzz_find(const char *name)
{
    for (int i = 0; i < fuzz_target_count; i++)
        if (std::strcmp(fuzz_targets[i].name, name) == 0)
            return &fuzz_targets[i];
    return nullptr;
}
