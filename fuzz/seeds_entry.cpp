// Writes the seed corpus of every fuzz target from the game's data, read through the
// game's own file layer (so archive members come out uncompressed):
//   fuzz_seeds <data folder> <corpus folder>
// Each target's folder gets every data name ending in one of its seed suffixes.
#include "fuzz/fuzz.h"

#include "assets/fs.h"
#include "assets/stream.h"
#include "ui/config.h"
#include "race/replay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

int ends_with(const char *name, const std::string &suffix)
{
    // The length test comes first, as the subtraction would otherwise point before the name.
    size_t n = std::strlen(name);
    return n >= suffix.size() && std::strcmp(name + n - suffix.size(), suffix.c_str()) == 0;
}

// Tries each piece between the bars in turn. Empty pieces are skipped because an empty suffix
// would match every name.
int matches(const char *name, const char *suffixes)
{
    std::string list = suffixes;
    size_t at = 0;
    while (at <= list.size()) {
        size_t bar = list.find('|', at);
        std::string one = list.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        if (!one.empty() && ends_with(name, one))
            return 1;
        if (bar == std::string::npos)
            break;
        at = bar + 1;
    }
    return 0;
}

// A small archive from the head of the game's own: the first members, up to 64 KiB.
void write_archive_seed(const std::string &data_dir, const std::string &out)
{
    FILE *f = std::fopen((data_dir + "/zzzz.saf").c_str(), "rb");
    if (!f)
        return;
    std::string dir, lines;
    char line[1100];
    long total = 0;
    std::vector<std::pair<long, std::string>> members;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strcmp(line, "-\n") == 0)
            break;
        // The size leads the line, and the whole line is kept so the header can be written back
        // unchanged.
        long size = std::atol(line);
        members.push_back({size, line});
    }
    std::string body;
    std::string head;
    for (const auto &m : members) {
        // Stops here instead of skipping, because the bodies lie back to back in header order.
        // With sizes 40000, 30000 and 100, the second would make 70000, so only the first is
        // taken.
        if (total + m.first > 65536)
            break;
        std::string bytes((size_t)m.first, '\0');
        // A short read leaves before head is extended, so each header line written has its full
        // body.
        if (std::fread(&bytes[0], 1, bytes.size(), f) != bytes.size())
            break;
        head += m.second;
        body += bytes;
        total += m.first;
    }
    std::fclose(f);
    if (FILE *o = std::fopen(out.c_str(), "wb")) {
        std::fputs(head.c_str(), o);
        std::fputs("-\n", o);
        std::fwrite(body.data(), 1, body.size(), o);
        std::fclose(o);
    }
}


// The raw bytes of a data name as stored (compressed for a ".gz" member).
std::string raw_bytes(const char *name)
{
    // The first entry with the name decides, even when its file can't be read.
    for (int32_t i = 0; i < file_index.count; i++) {
        const FileIndexEntry *e = &((const FileIndexEntry *)file_index.items)[i];
        if (std::strcmp(e->name, name) != 0)
            continue;
        FILE *f = std::fopen(e->path, "rb");
        if (!f)
            return "";
        std::string bytes;
        // Empty entries and those of 1 MiB or more give an empty string. The offset finds an entry
        // that lies inside a larger file.
        if (e->size > 0 && e->size < (1 << 20) && std::fseek(f, e->offset, SEEK_SET) == 0) {
            bytes.resize((size_t)e->size);
            bytes.resize(std::fread(&bytes[0], 1, bytes.size(), f));
        }
        std::fclose(f);
        return bytes;
    }
    return "";
}

// The bytes of a data name as the game reads it.
std::string game_bytes(const char *data_name)
{
    std::string bytes;
    Stream *s = fs_fopen(data_name, "rb");
    if (!s)
        return bytes;
    // The size test runs after each read, so the result may pass 1 MiB by less than one buffer.
    char buf[65536];
    int got;
    // Seeds stay small: a large file only slows the fuzzer down.
    while ((got = fs_read(s, buf, (int)sizeof buf)) > 0 && bytes.size() < (1u << 20))
        bytes.append(buf, (size_t)got);
    fs_fclose(s);
    return bytes;
}

// A missing file gives an empty string, the same as an empty file.
std::string file_bytes(const std::string &path)
{
    std::string bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.append(buf, got);
        std::fclose(f);
    }
    return bytes;
}

// One counter per row of fuzz_targets, shared by all the writers so that seed numbers don't
// collide. The 64 slots cover today's 29 rows and must grow before the table passes them.
int seed_count[64];
int written = 0;

// Needs a valid row index and the target's folder already made, which main does for every row.
void add_seed(const std::string &corpus, int target, const std::string &bytes)
{
    std::string file = corpus + "/" + fuzz_targets[target].name + "/seed" + std::to_string(seed_count[target]++);
    if (FILE *f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        written++;
    }
}

int target_index(const char *name)
{
    const FuzzTarget *t = fuzz_find(name);
    return t ? (int)(t - fuzz_targets) : -1;
}

// Files the game writes itself, made with its own writers: a config with every
// default, a short replay on the fixture track, and the fixture track's files.
void add_written_seeds(const std::string &corpus)
{
    // Points QL_HOME and XDG_DATA_HOME at the temporary folders, so all seeds from the game's data
    // must be collected before this.
    fuzz_init();
    cfg_save();
    add_seed(corpus, target_index("config"), file_bytes(std::string(getenv("XDG_DATA_HOME")) + "/Quellix/config"));

    fuzz_fixture_track("fztrack");
    DemoClock clock = {0, 3, DEMO_DEFAULT_START_TICK};
    DemoRiderInfo riders[2] = {};
    riders[0].bike = riders[1].bike = "tx250(2009)";
    riders[0].body = riders[0].head = riders[0].bike_skin = riders[0].wheel_skin = "";
    riders[1].body = riders[1].head = riders[1].bike_skin = riders[1].wheel_skin = "";
    std::strcpy(riders[0].number, "7");
    std::strcpy(riders[1].number, "12");
    if (demo_record_begin("@fzseed.qldemo", "fztrack", &clock, riders, 2)) {
        PackedRiderState states[2];
        for (int f = 0; f < 8; f++) {
            // Fills the eight frames with the bytes 0x40 to 0x47, so each differs from the one
            // before.
            std::memset(states, 0x40 + f, sizeof states);
            demo_record_frame(states, 2);
        }
        // The recording is closed before its file is read back as a seed.
        demo_record_end();
        add_seed(corpus, target_index("replay"),
                 file_bytes(std::string(getenv("XDG_DATA_HOME")) + "/Quellix/fzseed.qldemo"));
    }

    add_seed(corpus, target_index("seq"), "ANIM1\n2 2 8 1\n0 1\nPNG @fzseq/f0.png\nPNG @fzseq/f1.png\n");

    // Server packets, each after the client state byte the packet target reads.
    auto packet = [](int state_index, int kind, std::initializer_list<int32_t> ints, const std::string &text) {
        // Layout: state byte, kind byte, the integers with their low byte first, then the text
        // without a terminator. The integer 300 becomes 2c 01 00 00.
        std::string p(1, (char)state_index);
        p.push_back((char)kind);
        for (int32_t v : ints)
            for (int k = 0; k < 4; k++)
                p.push_back((char)((uint32_t)v >> (8 * k)));
        return p + text;
    };
    int pk = target_index("packets");
    add_seed(corpus, pk, packet(0, 2, {0, 77, 4}, ""));
    add_seed(corpus, pk, packet(1, 4, {1, 0, 3, 1280, 0, 0, 0, 0, 0}, "fztrack"));
    add_seed(corpus, pk, packet(2, 6, {1, 3}, "tx250(2009)|a|b|c|d\n12\nName"));
    add_seed(corpus, pk, packet(4, 10, {1, 300, 100}, ""));
    // 3 | (5 << 6) is 323, sent as 43 01 00 00.
    add_seed(corpus, pk, packet(5, 11, {1, 300, 100, 1, 3 | (5 << 6), 300}, std::string(39, '\x42')));
    // The own rider racing: the state applies to the remote rider at once.
    add_seed(corpus, pk, packet(0x40 | 5, 11, {1, 300, 100, 1, 2 | (5 << 6), 300}, std::string(39, '\x42')));
    add_seed(corpus, pk, packet(5, 17, {0}, std::string("\x13hello", 6)));
    // The explicit length of 20 keeps the zero bytes, where a plain C string would end at the
    // first one. The bytes are the integers 1, 1, 3, 0 and 100.
    add_seed(corpus, pk, packet(5, 17, {0}, std::string("\x15", 1) + std::string("\1\0\0\0\1\0\0\0\3\0\0\0\0\0\0\0\x64\0\0\0", 20)));
    add_seed(corpus, pk, packet(5, 17, {0}, std::string("\x18no_arcade", 10)));
    add_seed(corpus, pk, packet(5, 14, {2}, ""));
    add_seed(corpus, pk, packet(3, 16, {}, "go away"));
    add_seed(corpus, pk, packet(5, 18, {0}, ""));

    add_seed(corpus, target_index("edinfo"), "add_gradient 10.000000 20.000000 80.000000 20.000000\n"
                                            "add_point 0 0.000000 1.500000\nadd_point 1 35.000000 4.000000\n"
                                            "add_point 0 70.000000 1.500000\n");

    // Pairs a target with its file in the fixture track, as the two differ for terrain_hf and
    // shading.
    const char *track_files[][2] = {
        {"terrain_hf", "terrain.hf"}, {"tilemap", "tilemap"},       {"tileinfo", "tileinfo"},
        {"texturelist", "texturelist"}, {"decals", "decals"},       {"statues", "statues"},
        {"billboards", "billboards"}, {"timing_gates", "timing_gates"}, {"flaggers", "flaggers"},
        {"lighting", "lighting"},     {"shading", "shading.ppm"},
    };
    for (const auto &tf : track_files)
        add_seed(corpus, target_index(tf[0]), file_bytes(std::string(fuzz_data_dir()) + "fztrack/" + tf[1]));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds <data folder> <corpus folder>\n");
        return 1;
    }
    std::string corpus = argv[2];
    setenv("QL_HOME", argv[1], 1);
    // An empty home inside the corpus keeps the player's own files out of the seeds; it is removed
    // once the game's data has been read.
    std::string home = corpus + "/.home";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("KOBL_LOGFILE", "/dev/null", 1);
    fs_reset_for_test();
    const char **names = fs_list_names();
    for (int t = 0; t < fuzz_target_count; t++)
        std::filesystem::create_directories(corpus + "/" + fuzz_targets[t].name);
    // This seed is written directly and not through add_seed, so the counter of row 0, archive, is
    // advanced here.
    write_archive_seed(argv[1], corpus + "/archive/seed" + std::to_string(seed_count[0]++));
    written++;
    for (const char **p = names; p && *p; p++) {
        std::string name = *p;
        // A name such as "a.seq.gz" serves twice: its stored bytes seed gzip, and its contents,
        // opened as "@a.seq", seed the targets that match the plain name.
        bool gz = name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
        std::string plain = gz ? name.substr(0, name.size() - 3) : name;
        for (int t = 0; t < fuzz_target_count; t++) {
            if (std::strcmp(fuzz_targets[t].name, "gzip") == 0) {
                if (gz)
                    add_seed(corpus, t, raw_bytes(name.c_str()));
                continue;
            }
            // The loop goes on after a match, so "font.png" seeds both image_png and font.
            if (matches(plain.c_str(), fuzz_targets[t].seed_suffixes))
                add_seed(corpus, t, game_bytes(("@" + plain).c_str()));
        }
    }
    std::filesystem::remove_all(home);
    // Runs last because it switches the process to the temporary folders.
    add_written_seeds(corpus);
    std::printf("%d seed files\n", written);
    return 0;
}
