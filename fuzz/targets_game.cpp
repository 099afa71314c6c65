// Riding-line files and the editor's "edinfo".
#include "fuzz/fuzz.h"
#include "fuzz/fuzz_targets.h"

#include "editor/editor.h"
#include "race/lines.h"
#include "terrain/track.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int fuzz_lines(const uint8_t *data, size_t size)
{
    fuzz_fixture_track("fztrack");
    fuzz_write("fztrack/lines_novice", data, size);
    // A table of as many segments as the file says (a few at most), as the gate list
    // of a track would give, so the reader gets past its header.
    char head[32] = {};
    std::memcpy(head, data, size < sizeof head - 1 ? size : sizeof head - 1);
    int segments = 6;
    if (std::sscanf(head, "ct03 %d", &segments) != 1 || segments < 1 || segments > 64)
        segments = 6;
    lines_alloc(segments);
    lines_load_from("@fztrack/lines_novice");
    lines_build_best_tables();
    lines_free();
    fuzz_reset_caches();
    return 0;
}

int fuzz_edinfo(const uint8_t *data, size_t size)
{
    fuzz_fixture_track("fztrack");
    fuzz_write("fztrack/edinfo", data, size);
    track_dir = "fztrack";
    ed.gradients = GrowArray{nullptr, 0, 0, (int32_t)sizeof(EditorGradient)};
    ed.gradient = -1;
    ed_load_edinfo();
    ed_gradient_free_all();
    std::free(ed.gradients.items);
    ed.gradients = GrowArray{};
    track_dir = nullptr;
    fuzz_reset_caches();
    return 0;
}
