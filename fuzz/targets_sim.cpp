// Engine sound descriptions and sound tables.
#include "fuzz/fuzz.h"
#include "fuzz/fuzz_targets.h"

#include "assets/fs.h"
#include "sim/engsnd.h"

#include <cstdlib>

// Feeds input to the readers of engine sound descriptions and sound tables, through a file opened
// as a stream. The description reader fills a local copy of a built-in description, which leaves
// the built-in one unchanged; the table reader returns an allocated table that is taken apart
// here.
int fuzz_braap(const uint8_t *data, size_t size)
{
    fuzz_write("fzsnd/input.braap", data, size);
    if (Stream *s = fs_fopen("@fzsnd/input.braap", "rb")) {
        EngineSoundDesc desc = *engsnd_builtin("250f");
        engsnd_desc_read(&desc, s);
        fs_fclose(s);
    }
    fuzz_reset_caches();
    return 0;
}

int fuzz_soundtable(const uint8_t *data, size_t size)
{
    fuzz_write("fzsnd/input.table", data, size);
    if (Stream *s = fs_fopen("@fzsnd/input.table", "rb")) {
        SoundTable *t = engsnd_table_read(s, "@fzsnd/input.table");
        fs_fclose(s);
        if (t) {
            // Cells own their remap blocks, so those go first, then the cell array, the name and
            // the table.
            for (int32_t i = 0; i < t->rows * t->columns; i++)
                std::free(t->cells[i].remap);
            std::free(t->cells);
            std::free(t->name);
            std::free(t);
        }
    }
    fuzz_reset_caches();
    return 0;
}
