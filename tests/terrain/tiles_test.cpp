// "tileinfo" and "texturelist" into the tile tables, warnings, transition codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/msg.h"
#include "terrain/terrain.h"
#include "terrain/tiles.h"

namespace {

// Line source over a string that behaves like fgets: a call copies up to and including the next
// newline, or size - 1 characters of a longer line, ends the buffer with a 0, and gives NULL once
// the text is used up. pos carries over between calls, so one MemLines serves a single reading.
struct MemLines {
    std::string text;
    size_t pos = 0;
    static char *gets(void *ctx, char *buffer, int size)
    {
        MemLines *m = (MemLines *)ctx;
        if (size <= 0 || m->pos >= m->text.size())
            return NULL;
        int n = 0;
        while (n < size - 1 && m->pos < m->text.size()) {
            char c = m->text[m->pos++];
            buffer[n++] = c;
            if (c == '\n')
                break;
        }
        buffer[n] = 0;
        return buffer;
    }
};

// Copies the messages written since message_head was head_before, oldest first, wrapping at
// MESSAGE_LINES. Fewer than MESSAGE_LINES messages may lie between: a full turn brings the head
// back to its start and the result would be empty.
std::vector<std::string> ring_since(int head_before)
{
    std::vector<std::string> lines;
    for (int k = head_before; k != message_head; k = (k + 1) % MESSAGE_LINES)
        lines.push_back(message_ring[k]);
    return lines;
}

// The order of the lines matters: the warnings are compared in sequence, and an addtile closes the
// tile whose lines came before it. No addtile follows the last texture, so that tile must not be
// counted.
const char *TILEINFO =
    "# a comment is no keyword\n"
    "texture @tiles/dirt.png\n"
    "friction 0.9 30\n"
    "  friction\t0.7 10\r\n"
    "friction 0.8 20\n"
    "roll_resist 4 12 10\n"
    "roost count=3.5 size=0.5 texture=\"@my clod.png\" fade_a=-256 r=300 g=-1\n"
    "roost splash=1 size=0.5\n"
    "roost count=abc splash=0\n"
    "roost bogus=1\n"
    "roost dig=2\n"
    "\n"
    "addtile\n"
    "texture @tiles/grass.png\n"
    "friction -1 0\n"
    "friction 1\n"
    "roll_resist 1 2\n"
    "roll_resist 1 2 nan\n"
    "wibble 3\n"
    "roost r=1e300 fade_g=1e40 count=1e39 drag=inf fade_b=640 a=12.9\n"
    "addtile\n"
    "texture @tiles/dirt-grass-0011.png\n"
    "friction 1 8\nfriction 1 7\nfriction 1 6\nfriction 1 5\n"
    "friction 1 4\nfriction 1 3\nfriction 1 2\nfriction 1 1\n"
    "friction 1 9\n"
    "addtile\n"
    "texture @tiles/dirt-alt1.png\n"
    "addtile\n"
    "texture @tiles/unused.png\n"
    "friction 0.5 5\n";

TEST(Tileinfo, FixtureGivesTablesAndExactWarnings)
{
    std::unique_ptr<TerrainField> t(new TerrainField());
    terrain_reset(t.get());
    t->render_method = 3;
    msg_reset();
    int head = message_head;
    MemLines m{TILEINFO};
    TileLineSource src{MemLines::gets, &m};
    EXPECT_EQ(tileinfo_read(&src, t.get()), 1);

    std::vector<std::string> want = {
        "tileinfo warning: Unknown identifier '#'\n",
        "tileinfo warning: bad count\n",
        "tileinfo warning: unknown roost parameter 'bogus=1'\n",
        "tileinfo warning: too many roost types\n",
        "tileinfo warning: bad friction parameters\n",
        "tileinfo warning: bad roll_resist parameters\n",
        "tileinfo warning: bad roll_resist parameters\n",
        "tileinfo warning: Unknown identifier 'wibble'\n",
        "tileinfo warning: bad r\n",
        "tileinfo warning: bad fade_g\n",
        "tileinfo warning: bad count\n",
        "tileinfo warning: bad drag\n",
        "tileinfo warning: too many friction points\n",
    };
    EXPECT_EQ(ring_since(head), want);

    ASSERT_EQ(t->tile_count, 4);
    const TileCurves &c = t->curves;
    // tile 0: friction sorted by key, the table ends after the entries given
    const float fv[] = {0.7f, 0.8f, 0.9f}, fk[] = {10, 20, 30};
    for (int e = 0; e < 3; e++) {
        EXPECT_FLOAT_EQ(c.friction[0][e], fv[e]);
        EXPECT_FLOAT_EQ(c.friction_key[0][e], fk[e]);
    }
    for (int e = 3; e < 8; e++) {
        EXPECT_FLOAT_EQ(c.friction[0][e], 1.0f);
        EXPECT_FLOAT_EQ(c.friction_key[0][e], 0.0f);
    }
    EXPECT_FLOAT_EQ(c.roll_resist[0][0][0], 4);
    EXPECT_FLOAT_EQ(c.roll_resist[0][0][1], 12);
    EXPECT_FLOAT_EQ(c.roll_resist_key[0][0], 10);
    EXPECT_FLOAT_EQ(c.roll_resist[0][1][0], 5);
    EXPECT_FLOAT_EQ(c.roll_resist[0][1][1], 15);
    EXPECT_FLOAT_EQ(c.roll_resist_key[0][1], 0);

    const RoostType *r = t->roost[0];
    EXPECT_EQ(r[0].kind, 1);
    EXPECT_FLOAT_EQ(r[0].count, 3.5f);
    EXPECT_FLOAT_EQ(r[0].size, 0.5f);
    // Fade values come out as a 128th of the number given: -256 becomes -2, and 640 in tile 1
    // becomes 5.
    EXPECT_EQ(r[0].fade_a, -2);
    EXPECT_EQ(r[0].r, 44);   // 300 as its low byte
    EXPECT_EQ(r[0].g, 255);  // -1 as its low byte
    EXPECT_FLOAT_EQ(r[0].slip_threshold, 4);
    EXPECT_FLOAT_EQ(r[0].fast_speed, 64);
    EXPECT_EQ(r[1].kind, 2);
    EXPECT_FLOAT_EQ(r[1].size, 0.5f);
    EXPECT_EQ(r[2].kind, 1);  // splash=0 leaves a roost
    EXPECT_FLOAT_EQ(r[2].count, 0);
    // The line with the unknown parameter still takes the fourth and last place, with dig at its
    // default of 1, so dig=2 on the next line finds no room.
    EXPECT_EQ(r[3].kind, 1);
    EXPECT_FLOAT_EQ(r[3].dig, 1);  // the fifth roost line was ignored

    // tile 1: one clamped friction entry, default rolling resistance
    EXPECT_FLOAT_EQ(c.friction[1][0], 0);
    // The line gave -1 and 0. The friction is raised to 0 and the key to 2^-20, which keeps it
    // apart from the key 0 of unused entries.
    EXPECT_FLOAT_EQ(c.friction_key[1][0], 1.0f / 1048576);
    EXPECT_FLOAT_EQ(c.friction_key[1][1], 0);
    for (int e = 0; e < 8; e++) {
        EXPECT_FLOAT_EQ(c.roll_resist[1][e][0], 5);
        EXPECT_FLOAT_EQ(c.roll_resist_key[1][e], e == 0 ? 1.0f : 0.0f);
    }
    r = t->roost[1];
    EXPECT_EQ(r[0].kind, 1);
    // 1e300, 1e40, 1e39 and inf are refused and stored as 0; the finite ones exceed the range of a
    // float, which ends near 3.4e38. The 12.9 for a just loses its fraction.
    EXPECT_EQ(r[0].r, 0);
    EXPECT_EQ(r[0].fade_g, 0);
    EXPECT_EQ(r[0].fade_b, 5);
    EXPECT_EQ(r[0].a, 12);
    EXPECT_FLOAT_EQ(r[0].count, 0);
    EXPECT_FLOAT_EQ(r[0].drag, 0);
    EXPECT_EQ(r[1].kind, 0);

    // tile 2: eight points sorted, the ninth refused
    for (int e = 0; e < 8; e++)
        EXPECT_FLOAT_EQ(c.friction_key[2][e], (float)(e + 1));
    // tile 3: no friction line keeps the default table
    EXPECT_FLOAT_EQ(c.friction[3][0], 1);
    EXPECT_FLOAT_EQ(c.friction_key[3][0], 1);
    EXPECT_FLOAT_EQ(c.friction_key[3][1], 0);

    EXPECT_EQ(t->tile_transition[0], 0);
    // A code holds one tile index from bit 16, a second from bit 8, and the four digits of a blend
    // name in bits 0 to 3. A plain tile has its own index twice, so tile 1 gives 65536 + 256 =
    // 65792.
    EXPECT_EQ(t->tile_transition[1], (1 << 16) | (1 << 8));
    EXPECT_EQ(t->tile_transition[2], (0 << 16) | (1 << 8) | 3);
    // dirt-alt1 counts as dirt, tile 0; as a plain tile it would have (3 << 16) | (3 << 8).
    EXPECT_EQ(t->tile_transition[3], 0);
}

TEST(Tileinfo, StopsAt256Tiles)
{
    std::unique_ptr<TerrainField> t(new TerrainField());
    terrain_reset(t.get());
    t->render_method = 1;
    std::string text;
    // Tile k gets the key k + 1, so finding 256 in tile 255 shows that the surplus tiles were
    // dropped without overwriting the last slot.
    for (int k = 0; k < 300; k++)
        text += "friction 0.5 " + std::to_string(k + 1) + "\naddtile\n";
    MemLines m{text};
    TileLineSource src{MemLines::gets, &m};
    EXPECT_EQ(tileinfo_read(&src, t.get()), 1);
    EXPECT_EQ(t->tile_count, 256);
    EXPECT_FLOAT_EQ(t->curves.friction_key[255][0], 256);
    // Nameless tiles are plain tiles.
    EXPECT_EQ(t->tile_transition[255], (255 << 16) | (255 << 8));
}

TEST(Texturelist, NumbersPathsAndLastLine)
{
    std::unique_ptr<TerrainField> t(new TerrainField());
    terrain_reset(t.get());
    t->render_method = 2;
    // Mixes both kinds of line end, an empty line, a line of blanks and a last line without a
    // newline. Blank lines take no tile index, so four tiles result.
    MemLines m{"0.9 4 12 tiles/dirt.png\r\n\n   \ntiles/grass.png\n1 nan 2 tiles/x-alt2.png\n2 3 tiles/dirt-grass-0110.png"};
    TileLineSource src{MemLines::gets, &m};
    EXPECT_EQ(texturelist_read(&src, t.get()), 1);
    ASSERT_EQ(t->tile_count, 4);
    const TileCurves &c = t->curves;
    for (int e = 0; e < 8; e++) {
        EXPECT_FLOAT_EQ(c.friction[0][e], 0.9f);
        EXPECT_FLOAT_EQ(c.roll_resist[0][e][0], 4);
        EXPECT_FLOAT_EQ(c.roll_resist[0][e][1], 12);
        EXPECT_FLOAT_EQ(c.friction_key[0][e], e == 0 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(c.friction[1][e], 1);
        EXPECT_FLOAT_EQ(c.roll_resist[1][e][1], 15);
    }
    // A number that is not finite falls back to the defaults.
    EXPECT_FLOAT_EQ(c.roll_resist[2][0][0], 5);
    EXPECT_EQ(t->roost[0][0].kind, 1);
    EXPECT_EQ(t->roost[0][1].kind, 0);
    EXPECT_FLOAT_EQ(t->roost[0][0].count, 10);
    // Two numbers only: the whole line is the path; its base name still blends.
    EXPECT_EQ(t->tile_transition[3], (1 << 8) | 6);
    // No tile is named x, so x-alt2 is no variant of another tile and gets the plain code of its
    // own index 2.
    EXPECT_EQ(t->tile_transition[2], (2 << 16) | (2 << 8));
}

// A blend name joins two known base names and a digit part, read as bits with the first digit
// highest: 1000 gives 8, and with grass at index 1 the code is 256 + 8 = 264. A digit part such as
// 01x1 or 001 still makes a blend, but with mask 0. Plain names, unknown names and a missing last
// part give -1.
TEST(TileTransition, CodesFromNames)
{
    const char *names[] = {"dirt.png", "grass.png", "dirt-grass-1000.png", "dirt-alt1.png"};
    struct Case {
        const char *name;
        int code;
    } cases[] = {
        {"dirt.png", -1},
        {"dirt-grass-1000.png", 264},
        {"dirt-grass-0011.png", (1 << 8) | 3},
        {"grass-dirt-0111.png", (1 << 16) | 7},
        {"dirt-alt1.png", 0},
        {"grass-alt9.jpg", (1 << 16) | (1 << 8)},
        {"dirt-grass-01x1.png", 1 << 8},
        {"dirt-grass-001.png", 1 << 8},
        {"dirt-mud-0011.png", -1},
        {"dirt-grass.png", -1},
        {"mud-grass-0011.png", -1},
        {"grass-alt.png", -1},
        {"dirt", -1},
        {"", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tile_transition_code(c.name, names, 4), c.code) << c.name;
    EXPECT_STREQ(tile_base_name("@tracks/x/dirt.png"), "dirt.png");
    EXPECT_STREQ(tile_base_name("@dirt.png"), "dirt.png");
    EXPECT_STREQ(tile_base_name("a/b/"), "");
}

}  // namespace
