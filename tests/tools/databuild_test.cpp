// The data builder: the built game data passes the start-up check and reads back
// through the game's streams; builds are byte-identical; gzip and archive writers.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <zlib.h>

#include "assets/fs.h"
#include "assets/stream.h"
#include "ql_data_digest.h"
#include "tests/support/data_folders.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"
#include "tools/databuild/databuild.h"

// Runs the builder program as a child process and calls the gzip and archive writers directly,
// then judges the output by its raw bytes and by reading it through the game's file layer. The
// fixture gives its tests a temporary root and points the file layer at a data folder; a test that
// builds its own data switches folders before reading. The folder choice lives in process-wide
// environment variables, so each switch must be followed by a file layer reset.
extern char **environ;
namespace fsys = std::filesystem;

namespace {

class Builder : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override
    {
        root = test_temp_dir("databuild");
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        use_data(test_data_dir());
    }
    // Drops the file layer's state so that the next test does not read from this one's folder.
    void TearDown() override { fs_reset_for_test(); }
    void use_data(const std::string &dir)
    {
        setenv("QL_HOME", dir.c_str(), 1);
        fs_reset_for_test();
    }
};

// Returns the exit code, or -1 if the program could not be started or did not exit normally, so
// neither case passes for success.
int run_builder(const std::vector<std::string> &args)
{
    std::string exe = test_build_dir() + "/tools/databuild/databuild";
    std::vector<char *> argv;
    argv.push_back(exe.data());
    // argv needs writable strings, so the arguments are copied; the copy is complete before
    // pointers into it are taken, since growing it later could leave them dangling.
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(NULL);
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), NULL, NULL, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A failed read gives "(none)", which keeps a missing member distinct from an empty one.
std::string slurp(const char *name)
{
    std::string out;
    return test_read_data(name, &out) ? out : "(none)";
}

TEST_F(Builder, BuiltGameDataPassesTheStartupCheck)
{
    EXPECT_EQ(strlen(QL_DATA_DIGEST), 40u);
    EXPECT_EQ(fs_startup_check(QL_DATA_DIGEST), 1);
    EXPECT_EQ(slurp("@dataversion"), "Quellix data " + std::to_string(DB_DATA_VERSION) + "\n");

    // One changed byte anywhere in the first MiB fails the check.
    std::string archive = test_read_file(test_data_dir() + "/zzzz.saf");
    ASSERT_GT(archive.size(), 10u);
    size_t head = archive.size() < ((size_t)1 << 20) ? archive.size() : (size_t)1 << 20;
    // First, middle and last byte of the checked range: for an archive of 1 MiB or more, offsets
    // 0, 524288 and 1048575.
    for (size_t at : {(size_t)0, head / 2, head - 1}) {
        SCOPED_TRACE(at);
        std::string changed = archive;
        // Flipping one bit always alters the byte and keeps the size, so only the content can fail
        // the check.
        changed[at] ^= 0x20;
        test_write_file(root + "/copy/zzzz.saf", changed);
        use_data(root + "/copy");
        EXPECT_EQ(fs_startup_check(QL_DATA_DIGEST), 0);
    }
    // The untouched bytes pass from the same folder, which shows that the changed byte, not the
    // copying, caused the failures.
    test_write_file(root + "/copy/zzzz.saf", archive);
    use_data(root + "/copy");
    EXPECT_EQ(fs_startup_check(QL_DATA_DIGEST), 1);
}

TEST_F(Builder, TwoBuildsAreByteIdentical)
{
    // The archive holds no riding lines: build without them (their own test rides them).
    ASSERT_EQ(run_builder({"--out", root + "/one", "--no-lines"}), 0);
    ASSERT_EQ(run_builder({"--out", root + "/two", "--no-lines"}), 0);
    std::string one = test_read_file(root + "/one/zzzz.saf");
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, test_read_file(root + "/two/zzzz.saf"));
    EXPECT_EQ(one, test_read_file(test_data_dir() + "/zzzz.saf"));
    EXPECT_FALSE(fsys::exists(root + "/one/zzzz.saf.tmp"));
    // The directory is LF only.
    std::string dir = one.substr(0, one.find("\n-\n") + 3);
    EXPECT_EQ(dir.find('\r'), std::string::npos);

    // The digest header names the same digest as the build's header; unchanged, it is
    // left alone.
    std::string header = root + "/digest.h";
    ASSERT_EQ(run_builder({"--digest", root + "/one/zzzz.saf", header}), 0);
    std::string text = test_read_file(header);
    EXPECT_NE(text.find("#define QL_DATA_DIGEST \"" QL_DATA_DIGEST "\""), std::string::npos) << text;
    // Rewriting the header would give it a new time and make the sources that include it compile
    // again.
    auto stamp = fsys::last_write_time(header);
    ASSERT_EQ(run_builder({"--digest", root + "/one/zzzz.saf", header}), 0);
    EXPECT_EQ(fsys::last_write_time(header), stamp);

    EXPECT_NE(run_builder({"--digest", root + "/missing.saf", header}), 0);
    EXPECT_NE(run_builder({"--bogus"}), 0);
    EXPECT_NE(run_builder({"--out", root + "/three", "--bogus"}), 0);
}

TEST_F(Builder, GzipMembersAreDeterministicAndReadBack)
{
    std::string text;
    // Repeatable filler without a random source: i = 0, 1, 2 give 0, 7919, 5831, with a line break
    // after every tenth number.
    for (int i = 0; i < 5000; i++)
        text += std::to_string(i * 7919 % 10007) + (i % 10 ? " " : "\n");
    std::vector<uint8_t> gz;
    ASSERT_EQ(db_gzip(text.data(), text.size(), &gz), 1);
    // The four zero bytes from index 4 are gzip's modification time; a real time there would make
    // builds differ.
    const uint8_t header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 2, 3};
    ASSERT_GT(gz.size(), 18u);
    EXPECT_EQ(memcmp(gz.data(), header, 10), 0);
    uint32_t crc = 0, len = 0;
    for (int i = 0; i < 4; i++) {
        // The trailer is two little-endian words, checksum then length: in a 100-byte member they
        // start at 92 and 96.
        crc |= (uint32_t)gz[gz.size() - 8 + i] << (8 * i);
        len |= (uint32_t)gz[gz.size() - 4 + i] << (8 * i);
    }
    EXPECT_EQ(crc, (uint32_t)crc32(0, (const Bytef *)text.data(), (uInt)text.size()));
    EXPECT_EQ(len, text.size());
    std::vector<uint8_t> again;
    db_gzip(text.data(), text.size(), &again);
    EXPECT_EQ(gz, again);

    DbArchive a;
    EXPECT_EQ(db_archive_add(&a, "plain/one.txt", "one\n", 4), 1);
    EXPECT_EQ(db_archive_add_gzip(&a, "numbers", text.data(), text.size()), 1);
    EXPECT_EQ(db_archive_add(&a, "empty", "", 0), 1);
    test_write_file(root + "/made-by-game.txt", "[ 1.000000 2.000000 ]\n");
    EXPECT_EQ(db_archive_add_file(&a, "vec", root + "/made-by-game.txt", true), 1);
    EXPECT_EQ(db_archive_add_file(&a, "nothing", root + "/missing", false), 0);
    // Names the game would refuse, and duplicates, are refused here already.
    for (const char *bad : {"../x", "/abs", "a//b", "", "line\nfeed", "plain/one.txt"})
        EXPECT_EQ(db_archive_add(&a, bad, "x", 1), 0) << bad;
    ASSERT_EQ(db_archive_write(&a, root + "/data/test.saf"), 1);
    // No folder can be created under /proc, so this exercises the writer's failure return.
    EXPECT_EQ(db_archive_write(&a, "/proc/no/such/test.saf"), 0);

    use_data(root + "/data");
    EXPECT_EQ(slurp("@plain/one.txt"), "one\n");
    EXPECT_EQ(slurp("@numbers"), text);
    EXPECT_EQ(slurp("@empty"), "");
    Stream *s = fs_fopen("@vec", "rb");
    ASSERT_NE(s, nullptr);
    float x = 0, y = 0;
    EXPECT_EQ(fs_scanf(s, "[ %f %f ]", &x, &y), 2);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.0f);
    fs_fclose(s);
}

} // namespace
