// Every fuzz target over its seeds (made from the game's data by fuzz_seeds) and over
// the inputs kept under tests/fuzz/regressions/<target>/ from earlier finds.
#include "fuzz/fuzz.h"

#include "tests/support/game_process.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> read_bytes(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs target over every file of dir; the number of inputs run.
int run_folder(const FuzzTarget *target, const std::filesystem::path &dir)
{
    int n = 0;
    if (!std::filesystem::is_directory(dir))
        return 0;
    std::vector<std::filesystem::path> files;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto &f : files) {
        std::vector<uint8_t> bytes = read_bytes(f);
        SCOPED_TRACE(f.string());
        target->run(bytes.data(), bytes.size());
        n++;
    }
    return n;
}

} // namespace

TEST(FuzzTargets, SeedsFromTheGameDataAndKeptInputsRunClean)
{
    std::string corpus = test_temp_dir("fuzz-seeds");
    ProcessResult r = run_process({test_build_dir() + "/fuzz/fuzz_seeds", test_data_dir(), corpus}, {}, 120);
    ASSERT_EQ(r.status, 0) << r.err;
    fuzz_init();
    int total = 0;
    for (int t = 0; t < fuzz_target_count; t++) {
        const FuzzTarget *target = &fuzz_targets[t];
        SCOPED_TRACE(target->name);
        int seeds = run_folder(target, std::filesystem::path(corpus) / target->name);
        // Every reader has real data to start from, but for the standings, which the
        // game writes only after a race.
        if (std::string(target->name) != "standings") {
            EXPECT_GT(seeds, 0) << "no seeds for " << target->name;
        }
        total += seeds;
        total += run_folder(target, std::filesystem::path(test_source_dir()) / "tests/fuzz/regressions" / target->name);
        // An empty input, and one byte of each kind of trouble.
        static const uint8_t odd[] = {0xff};
        target->run(odd, 0);
        target->run(odd, 1);
    }
    EXPECT_GT(total, fuzz_target_count);
}
