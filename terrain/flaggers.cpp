// The "flaggers" file: the walker, the board and the flag marshals.
#include <cstring>

#include "assets/stream.h"
#include "assets/tex.h"
#include "terrain/track_file.h"
#include "terrain/track_objects.h"

namespace {

// Reads count names: the first makes the billboard, every one is a texture.
// The number of names read.
int read_names(Stream *s, int count, const float pos[3], float height, float ratio, int *billboard, int *textures)
{
    char name[1024];
    for (int k = 0; k < count; k++) {
        // The width limit leaves room for the terminator. A short return tells the caller that the
        // record broke off.
        if (fs_scanf(s, " %1023s ", name) != 1)
            return k;
        if (k == 0)
            *billboard = billboard_add(pos[0], pos[1], pos[2], height, ratio, name);
        textures[k] = tex_load(name);
    }
    return count;
}

// Limits a number to -1..checkpoint_count - 1, so without checkpoints everything becomes -1. The
// count is read at this moment, so the checkpoints have to be known before the flaggers load.
int clamp_checkpoint(int c)
{
    if (c < -1)
        return -1;
    if (c > checkpoint_count - 1)
        return checkpoint_count - 1;
    return c;
}

}  // namespace

// Returns 0 when the file cannot be opened and 1 otherwise, even if reading stops early; what was
// read up to then stays. The walker and the board are reset first, so a track without the file
// keeps nothing of the previous one.
int flaggers_load(const char *path)
{
    memset(&flagger_walker, 0, sizeof flagger_walker);
    flagger_walker.billboard = -1;
    flagger_walker.period = 1;
    memset(&flagger_board, 0, sizeof flagger_board);
    flagger_board.billboard = -1;
    Stream *s = fs_fopen(path, "rb");
    if (!s)
        return 0;
    float from[3], to[3], height, ratio, period;
    // The nine numbers go into locals and reach the walker once all are finite; a bad record
    // leaves its defaults in place and ends the load.
    if (fs_scanf(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &from[0], &from[1], &from[2], &to[0], &to[1], &to[2],
                 &height, &ratio, &period) != 9 ||
        !track_record_finite(from, 3, "flaggers") || !track_record_finite(to, 3, "flaggers") ||
        !track_record_finite(&height, 1, "flaggers") || !track_record_finite(&ratio, 1, "flaggers") ||
        !track_record_finite(&period, 1, "flaggers")) {
        fs_fclose(s);
        return 1;
    }
    memcpy(flagger_walker.from, from, sizeof from);
    memcpy(flagger_walker.to, to, sizeof to);
    flagger_walker.period = period;
    // The walker's billboard starts at its from point, with the second coordinate as an offset
    // above the ground.
    if (read_names(s, 5, from, height, ratio, &flagger_walker.billboard, flagger_walker.textures) < 5) {
        fs_fclose(s);
        return 1;
    }
    float pos[3];
    if (fs_scanf(s, " [ %f %f %f ] %f %f ", &pos[0], &pos[1], &pos[2], &height, &ratio) != 5 ||
        !track_record_finite(pos, 3, "flaggers") || !track_record_finite(&height, 1, "flaggers") ||
        !track_record_finite(&ratio, 1, "flaggers") ||
        read_names(s, 4, pos, height, ratio, &flagger_board.billboard, flagger_board.textures) < 4) {
        fs_fclose(s);
        return 1;
    }
    Flagger f;
    // A marshal's record has five floats and four checkpoint numbers, then two names. The loop
    // ends when a record does not match.
    while (fs_scanf(s, " [ %f %f %f ] %f %f %d %d %d %d", &pos[0], &pos[1], &pos[2], &height, &ratio,
                    &f.checkpoint[0], &f.checkpoint[1], &f.checkpoint[2], &f.checkpoint[3]) == 9) {
        const float v[5] = {pos[0], pos[1], pos[2], height, ratio};
        if (!track_record_finite(v, 5, "flaggers")) {
            char name[1024];
            // The two names of a rejected record must still be consumed, or the next scan would
            // meet a name where it expects a bracket and end the loop. Both go into one buffer
            // because they are dropped.
            if (fs_scanf(s, " %1023s  %1023s ", name, name) != 2)
                break;
            continue;
        }
        int textures[2] = {0, 0};
        f.billboard = -1;
        int names = read_names(s, 2, pos, height, ratio, &f.billboard, textures);
        if (names < 2)
            break;
        f.texture_a = textures[0];
        f.texture_b = textures[1];
        // Clamping before the append means the list holds no checkpoint number past the end.
        for (int k = 0; k < 4; k++)
            f.checkpoint[k] = clamp_checkpoint(f.checkpoint[k]);
        kobl_array_append(&flaggers, &f);
    }
    fs_fclose(s);
    return 1;
}
