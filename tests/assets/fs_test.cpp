// Search folders, the file index, archives (good and malformed), opening by name,
// renaming, the home folder in the browser, and the start-up check.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/ripemd160.h"
#include "assets/stream.h"
#include "platform/kobl_log.h"
#include "tests/support/data_folders.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"

namespace fsys = std::filesystem;

namespace {

// Gives each test its own temporary tree with a home folder and a data folder, made known to the
// file layer through XDG_DATA_HOME and QL_HOME. The tests fill these folders, then read, write or
// rename through "@" names and compare the result with what is on disk. A test that changes one of
// these variables must call fs_reset_for_test afterwards so that the folders are worked out again.
// SetUp does not create the home folder, because some tests check that the code under test does
// so.
class Tree : public ::testing::Test {
protected:
    std::string root, xdg, home, data;
    void SetUp() override
    {
        root = test_temp_dir("fs");
        xdg = root + "/xdg";
        home = xdg + "/Quellix/";
        data = root + "/data/";
        fsys::create_directories(data);
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        // QL_HOME is given without the final slash that `data` has, so the comparison with
        // fs_search_folder(1) also checks that the slash is added.
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        fs_reset_for_test();
    }
    // Drops this test's folders before the next test starts. SetUp sets XDG_DATA_HOME and QL_HOME
    // anew, but HOME keeps whatever a test left in it, so a test that depends on HOME has to set
    // it itself.
    void TearDown() override { fs_reset_for_test(); }
};

// The whole content of a data name, or "(none)".
std::string slurp(const char *name)
{
    // The marker keeps a name that cannot be opened apart from an empty file, which gives "".
    std::string out;
    return test_read_data(name, &out) ? out : "(none)";
}

std::vector<std::string> listed()
{
    std::vector<std::string> names;
    // The list ends with a NULL entry, and a NULL list counts as empty.
    for (const char **p = fs_list_names(); p && *p; p++)
        names.push_back(*p);
    return names;
}

std::string newest_message()
{
    // message_head is the slot after the newest message. Adding MESSAGE_LINES - 1 instead of
    // subtracting 1 keeps the index from going negative: a head of 0 gives the last slot.
    return message_ring[(message_head + MESSAGE_LINES - 1) % MESSAGE_LINES];
}

TEST_F(Tree, SearchFoldersAreHomeThenQlHome)
{
    EXPECT_STREQ(fs_search_folder(0), home.c_str());
    EXPECT_STREQ(fs_search_folder(1), data.c_str());
    EXPECT_EQ(fs_search_folder(2), nullptr);
    EXPECT_EQ(fs_search_folder(-1), nullptr);

    // Without QL_HOME: the program's folder. Without XDG_DATA_HOME: ~/.local/share.
    unsetenv("QL_HOME");
    unsetenv("XDG_DATA_HOME");
    // The doubled slash at the end of HOME must collapse, as the expected path has a single one.
    setenv("HOME", (root + "/me//").c_str(), 1);
    fs_reset_for_test();
    EXPECT_EQ(std::string(fs_search_folder(0)), root + "/me/.local/share/Quellix/");
    std::string exe = fsys::read_symlink("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(std::string(fs_search_folder(1)), exe);
}

TEST_F(Tree, PathJoin)
{
    // Backslashes turn into "/", and runs of separators shrink to one, also where the two parts
    // meet. The caller owns the result and releases it with free.
    char *p = fs_path_join("a\\b//", "/c\\\\d");
    EXPECT_STREQ(p, "a/b/c/d");
    free(p);
    EXPECT_EQ(fs_path_join(NULL, "x"), nullptr);
    EXPECT_EQ(fs_path_join("x", NULL), nullptr);
}

TEST_F(Tree, Precedence)
{
    // Each name tests one rule: both.txt is in both folders, loose.txt is both a loose file and an
    // archive member, and packed.txt and zipped exist only with a .gz ending, one loose and one
    // inside the archive.
    test_write_file(home + "both.txt", "home");
    test_write_file(data + "both.txt", "data");
    test_write_file(data + "loose.txt", "loose");
    test_write_file(data + "packed.txt.gz", test_gzip("inflated"));
    test_write_file(data + "pack.saf", test_saf({{"loose.txt", "member"},
                                                 {"Tracks/Rabbit.TXT", "rabbit"},
                                                 {"only/member.dat", "m"},
                                                 {"zipped.gz", test_gzip("zip member")}}));
    EXPECT_EQ(slurp("@both.txt"), "home");
    // The loose file hides the archive member of the same name, whose content is "member".
    EXPECT_EQ(slurp("@loose.txt"), "loose");
    // A name without .gz finds the compressed file and delivers it inflated.
    EXPECT_EQ(slurp("@packed.txt"), "inflated");
    EXPECT_EQ(slurp("@tracks/rabbit.txt"), "rabbit");
    // Member names match without regard to case, in the folder part as well as in the file name.
    EXPECT_EQ(slurp("@TRACKS/RABBIT.txt"), "rabbit");
    EXPECT_EQ(slurp("@only/member.dat"), "m");
    EXPECT_EQ(slurp("@ZIPPED"), "zip member");
    EXPECT_EQ(slurp("@zipped.gz"), test_gzip("zip member")); // the stored bytes themselves
    EXPECT_EQ(slurp("@missing"), "(none)");
    // Plain paths are paths.
    EXPECT_EQ(slurp((data + "loose.txt").c_str()), "loose");

    std::vector<std::string> names = listed();
    // A name held in two places is listed once and keeps its stored spelling. The order is by byte
    // value, so the capital "T" comes before the small letters and "pack.saf" before
    // "packed.txt.gz". Archives and .gz files are listed under their own names too.
    std::vector<std::string> want = {"Tracks/Rabbit.TXT", "both.txt", "loose.txt", "only/member.dat",
                                     "pack.saf", "packed.txt.gz", "zipped.gz"};
    EXPECT_EQ(names, want);
}

TEST_F(Tree, WritesLandInHomeAndCreateFolders)
{
    test_write_file(data + "config", "data copy\n");
    // The home folder must still be absent here, or the write below would not show that opening a
    // file creates it.
    ASSERT_FALSE(fsys::exists(home));
    Stream *s = fs_fopen("@config", "w");
    ASSERT_NE(s, nullptr);
    fs_printf(s, "k=%d\n", 1);
    EXPECT_EQ(fs_fclose(s), 0);
    EXPECT_EQ(test_read_file(home + "config"), "k=1\n");
    EXPECT_EQ(test_read_file(data + "config"), "data copy\n");
    // The new home copy now hides the data copy, which was left as it was.
    EXPECT_EQ(slurp("@config"), "k=1\n");

    s = fs_fopen("@demos/deep/er/run.qldemo", "wb");
    ASSERT_NE(s, nullptr);
    fs_fclose(s);
    EXPECT_TRUE(fsys::is_regular_file(home + "demos/deep/er/run.qldemo"));
    // A written file is opened through its folder though the index is older.
    EXPECT_EQ(slurp("@demos/deep/er/run.qldemo"), "");

    // When the home folder cannot take the file, the write fails: it never lands in the
    // data folder, where a later rename in the home folder would not find it.
    fsys::create_directories(home + "blocked.tmp");
    // A folder occupies the file's own name. That blocks the open even for root, whom permission
    // bits would not stop.
    EXPECT_EQ(fs_fopen("@blocked.tmp", "wb"), nullptr);
    EXPECT_FALSE(fsys::exists(data + "blocked.tmp"));
}

TEST_F(Tree, BackupMode)
{
    test_write_file(home + "cfg", "one");
    // Each "~w" open keeps the old content under the next free number: writing "two" moves "one"
    // to cfg.~1~, and writing "three" moves "two" to cfg.~2~. The highest number is therefore the
    // newest backup.
    for (const char *text : {"two", "three"}) {
        Stream *s = fs_fopen("@cfg", "~w");
        ASSERT_NE(s, nullptr);
        fs_puts(s, text);
        fs_fclose(s);
    }
    EXPECT_EQ(test_read_file(home + "cfg"), "three");
    EXPECT_EQ(test_read_file(home + "cfg.~1~"), "one");
    EXPECT_EQ(test_read_file(home + "cfg.~2~"), "two");
}

TEST_F(Tree, RenameNeverReplaces)
{
    test_write_file(home + "a", "A");
    test_write_file(home + "b", "B");
    // The target exists, so the rename reports 0 and both files keep their content.
    EXPECT_EQ(fs_rename("@a", "@b"), 0);
    EXPECT_EQ(test_read_file(home + "a"), "A");
    EXPECT_EQ(test_read_file(home + "b"), "B");
    EXPECT_EQ(fs_rename("@a", "@c"), 1);
    EXPECT_FALSE(fsys::exists(home + "a"));
    EXPECT_EQ(test_read_file(home + "c"), "A");
    // Plain paths work as well as "@" names. From here on "d" holds the "A" that started out in
    // "a".
    EXPECT_EQ(fs_rename((home + "c").c_str(), (home + "d").c_str()), 1);
    EXPECT_EQ(fs_rename("@d", "@../escaped"), 0);
    EXPECT_EQ(fs_rename("@d", ("@" + std::string(600, 'n')).c_str()), 0);
    EXPECT_EQ(fs_rename("@missing", "@e"), 0);
    // The saving road: a temporary file replaces the old one in one step.
    EXPECT_EQ(fs_replace("@d", "@b"), 1);
    EXPECT_EQ(test_read_file(home + "b"), "A");

    // With neither variable set there is no home folder to work out. The file "b" is still on
    // disk, so the 0 below does not come from a missing source.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    fs_reset_for_test();
    EXPECT_EQ(fs_rename("@b", "@f"), 0); // no home folder
}

TEST_F(Tree, DataNamesStayInsideTheirFolders)
{
    // This file lies beside the data folder, so "../outside" taken from there would reach it if
    // the name were let through.
    test_write_file(root + "/outside", "secret");
    test_write_file(data + "sub/in", "in");
    // Two dots inside a longer component are ordinary characters; only a component that is exactly
    // ".." is refused.
    test_write_file(data + "a..b", "dots");
    EXPECT_EQ(slurp("@sub/in"), "in");
    EXPECT_EQ(slurp("@a..b"), "dots");
    // The list covers climbing out directly and from a subfolder, absolute names, the same with
    // backslashes, a trailing "..", an empty name and a control character. Reading and writing
    // must both refuse each one.
    const char *bad[] = {"@../outside", "@sub/../../outside", "@/etc/passwd", "@\\etc\\passwd",
                         "@..\\outside", "@sub/..", "@", "@tab\there"};
    for (const char *name : bad) {
        SCOPED_TRACE(name);
        EXPECT_EQ(slurp(name), "(none)");
        EXPECT_EQ(fs_fopen(name, "w"), nullptr);
    }
    EXPECT_EQ(slurp("@sub"), "(none)"); // a folder is not a file
    EXPECT_EQ(test_read_file(root + "/outside"), "secret");
    // Over-long names are refused, not cut and written.
    std::string longname = "@" + std::string(600, 'x');
    EXPECT_EQ(fs_fopen(longname.c_str(), "w"), nullptr);
    // The refused opens may have created the home folder itself, but no file may have been left in
    // it.
    EXPECT_FALSE(fsys::exists(home) && !fsys::is_empty(home));
}

TEST_F(Tree, ArchiveOffsetsFollowTheDirectory)
{
    // The data starts right after the directory: "10 a/b.txt" and its line feed take 11 bytes, "5
    // c.dat" takes 8 and the "-" line takes 2, so the first member is at 21. The second follows it
    // at 21 + 10 = 31.
    test_write_file(data + "x.saf", "10 a/b.txt\n5 c.dat\n-\n0123456789ABCDE");
    test_write_file(data + "y.saf", "1 p//q\n-\nZ");
    fs_build_index();
    std::vector<FileIndexEntry> members;
    for (int i = 0; i < file_index.count; i++) {
        FileIndexEntry e = ((FileIndexEntry *)file_index.items)[i];
        // Sources 0 and 1 are the home and data folders, so 2 is the first archive read, x.saf.
        // This leaves out the member of y.saf.
        if (e.source == 2)
            members.push_back(e);
    }
    ASSERT_EQ(members.size(), 2u);
    EXPECT_STREQ(members[0].name, "a/b.txt");
    EXPECT_EQ(members[0].offset, 21);
    EXPECT_EQ(members[0].size, 10);
    EXPECT_STREQ(members[1].name, "c.dat");
    EXPECT_EQ(members[1].offset, 31);
    EXPECT_EQ(members[1].size, 5);
    EXPECT_EQ(members[0].source, 2); // after the two folders
    EXPECT_EQ(slurp("@c.dat"), "ABCDE");
    EXPECT_EQ(slurp("@p/q"), "Z"); // runs of "/" in member names count as one
}

// Two archives holding the same member: the one read first wins. Archives are read in
// index order (by name, then the home folder before the data folder), so a user's
// archive in the home folder, or one whose name sorts before "zzzz.saf", overrides the
// game data.
TEST_F(Tree, FirstReadArchiveWinsAMemberBothHold)
{
    // `first_path` and `second_path` tell the archives apart by content, not by reading order. In
    // the last case aaaa.saf is read before zzzz.saf although it lies in the data folder, so
    // "second" is wanted.
    struct Case {
        const char *what;
        std::string first_path, second_path;
        const char *want;
    } cases[] = {
        {"home archive over the game data", home + "mods.saf", data + "zzzz.saf", "first"},
        {"same archive name in home and data", home + "zzzz.saf", data + "zzzz.saf", "first"},
        {"both in the data folder, by name", data + "aaaa.saf", data + "zzzz.saf", "first"},
        {"a later name loses even from home", home + "zzzz.saf", data + "aaaa.saf", "second"},
    };
    for (const Case &c : cases) {
        // Removing the whole tree also clears the home folder, where an archive from the previous
        // case would otherwise still take part.
        fsys::remove_all(root);
        fsys::create_directories(data);
        test_write_file(c.first_path, test_saf({{"bikes/shared.txt", "first"}}));
        test_write_file(c.second_path, test_saf({{"bikes/shared.txt", "second"}, {"only.txt", "kept"}}));
        fs_reset_for_test();
        EXPECT_EQ(slurp("@bikes/shared.txt"), c.want) << c.what;
        EXPECT_EQ(slurp("@BIKES/SHARED.TXT"), c.want) << c.what;
        // Archives are merged member by member: one that loses the shared name still supplies its
        // other members.
        EXPECT_EQ(slurp("@only.txt"), "kept") << c.what;
    }
}

// Each bad archive is refused with a message; a good archive and a loose file next to
// it stay usable.
TEST_F(Tree, MalformedArchives)
{
    std::string gz = test_gzip(std::string(20000, 'g') + "end");
    std::string cut = gz.substr(0, gz.size() / 2);
    struct Case {
        const char *what;
        std::string bytes;
        // The two kinds of damage differ. A broken directory makes the whole archive unusable,
        // even for a sound member listed earlier, as "ok" in the "past the end" case. A forbidden
        // member name drops just that member, but its bytes still count: "@ok" must skip the 3
        // bytes "abc" to read "OK".
        const char *usable; // a member of the bad archive that must still open, or NULL
    } cases[] = {
        {"negative size", "-5 a\n-\nabc", NULL},
        {"overflowing size", "99999999999999999999999 a\n-\nabc", NULL},
        {"size past int32", "3000000000 a\n-\nabc", NULL},
        {"past the end", "3 ok\n100 a\n-\nabcshort", NULL},
        {"no size", "abc\n-\n", NULL},
        {"no name", "3\n-\nabc", NULL},
        {"separator only", "3 \n-\nabc", NULL},
        {"no end line", "3 a\n", NULL},
        {"line without line feed", "3 a", NULL},
        {"line too long", "3 " + std::string(1100, 'n') + "\n-\nabc", NULL},
        {"CRLF directory", "3 ok\r\n-\r\nabc", NULL},
        {"dotdot member", "3 ../../escape\n2 ok\n-\nabcOK", "@ok"},
        {"inner dotdot member", "3 a/../../escape\n2 ok\n-\nabcOK", "@ok"},
        {"leading slash", "3 /etc/passwd\n2 ok\n-\nabcOK", "@ok"},
        {"leading backslash", "3 \\etc\\passwd\n2 ok\n-\nabcOK", "@ok"},
        {"over-long name", "3 " + std::string(600, 'n') + "\n2 ok\n-\nabcOK", "@ok"},
        {"control character", "3 a\x01" "b\n2 ok\n-\nabcOK", "@ok"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fsys::remove_all(data);
        test_write_file(data + "bad.saf", c.bytes);
        test_write_file(data + "good.saf", test_saf({{"good/member", "fine"}}));
        test_write_file(data + "loose", "loose");
        fs_reset_for_test();
        // Taken after the reset and before listed(), which builds the index and so triggers the
        // message about the bad archive.
        int before = message_head;
        std::vector<std::string> names = listed();
        EXPECT_NE(message_head, before) << "no message";
        EXPECT_NE(newest_message().find("bad.saf"), std::string::npos) << newest_message();
        EXPECT_EQ(slurp("@good/member"), "fine");
        EXPECT_EQ(slurp("@loose"), "loose");
        // Any other name in the list would be a member taken from the bad archive. The + 1 skips
        // the "@", which listed names do not carry.
        for (const std::string &n : names)
            EXPECT_TRUE(n == "bad.saf" || n == "good.saf" || n == "good/member" || n == "loose" ||
                        (c.usable && n == c.usable + 1))
                << n;
        if (c.usable) {
            EXPECT_EQ(slurp(c.usable), "OK");
        }
        EXPECT_EQ(slurp("@a"), "(none)");
        EXPECT_EQ(slurp("@escape"), "(none)");
    }

    // A truncated gzip member opens, delivers what it has, then ends with a message.
    fsys::remove_all(data);
    test_write_file(data + "bad.saf", test_saf({{"t.gz", cut}, {"after", "XYZ"}}));
    fs_reset_for_test();
    int before = message_head;
    std::string got = slurp("@t");
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), 20003u);
    // What arrives must be a true beginning of the content: fewer than the 20000 + 3 bytes packed,
    // and made up of "g" alone.
    EXPECT_EQ(got, std::string(got.size(), 'g'));
    EXPECT_NE(message_head, before);
    EXPECT_NE(newest_message().find("ends early"), std::string::npos) << newest_message();
    // The next member is found by its directory offset, so the cut stream before it does no harm.
    EXPECT_EQ(slurp("@after"), "XYZ");
}

TEST_F(Tree, IndexSkipsLinkedFolders)
{
    test_write_file(data + "real/file", "x");
    // This link points back at its own parent. Following it would list real/file again as
    // loop/real/file, and so on deeper. A link to a file is still listed.
    fsys::create_directory_symlink(data, data + "loop");
    fsys::create_symlink(data + "real/file", data + "linked-file");
    std::vector<std::string> names = listed();
    std::vector<std::string> want = {"linked-file", "real/file"};
    EXPECT_EQ(names, want);
}

std::string hex(const uint8_t d[20])
{
    // Twenty bytes give 40 digits plus the terminator. Each snprintf writes two digits and a zero
    // byte, which the next one overwrites.
    char buf[41];
    for (int i = 0; i < 20; i++)
        snprintf(buf + 2 * i, 3, "%02x", d[i]);
    return buf;
}

TEST_F(Tree, StartupCheckFindsTheGameData)
{
    // The member is longer than 1 MiB, so the archive reaches past the bytes that the digest
    // covers.
    std::string archive = test_saf({{"big", std::string(1100000, 'q')}});
    test_write_file(data + "zzzz.saf", archive);
    uint8_t d[20];
    ASSERT_EQ(fs_data_digest((data + "zzzz.saf").c_str(), d), 1);
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, archive.data(), FS_DIGEST_BYTES);
    ripemd160_final(&ctx);
    EXPECT_EQ(hex(d), hex(ctx.digest));
    std::string expected = hex(d);

    EXPECT_EQ(fs_startup_check(expected.c_str()), 1);
    EXPECT_TRUE(fsys::is_directory(home)); // created by the check
    EXPECT_EQ(fs_startup_check("0000000000000000000000000000000000000000"), 0);
    EXPECT_EQ(fs_startup_check(NULL), 0);
    EXPECT_EQ(fs_startup_check("abc"), 0);

    // A changed byte after the first MiB does not matter; one inside it does.
    std::string tail = archive;
    tail[FS_DIGEST_BYTES + 5] ^= 1;
    // The archive is rewritten without a reset, so the check has to read the file again on each
    // call.
    test_write_file(data + "zzzz.saf", tail);
    EXPECT_EQ(fs_startup_check(expected.c_str()), 1);
    std::string head = archive;
    // This is the last byte the digest covers, so the two changes test both sides of the limit.
    head[FS_DIGEST_BYTES - 1] ^= 1;
    test_write_file(data + "zzzz.saf", head);
    EXPECT_EQ(fs_startup_check(expected.c_str()), 0);
    // The first folder with a matching archive wins: a good copy at home is enough.
    test_write_file(home + "zzzz.saf", archive);
    EXPECT_EQ(fs_startup_check(expected.c_str()), 1);
}

TEST_F(Tree, StartupCheckNamesTheLogInHome)
{
    unsetenv("KOBL_LOGFILE");
    // The log keeps state of its own that the fixture does not reset, so this test resets it
    // before and after.
    kobl_log_reset_for_test();
    // A '%' in the home path must not act as a format.
    xdg = root + "/100%s %d";
    home = xdg + "/Quellix/";
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    fs_reset_for_test();
    EXPECT_EQ(fs_startup_check("0000000000000000000000000000000000000000"), 0);
    // The log is closed first so that everything written to it is in the file when it is read.
    kobl_log_close();
    std::string log = test_read_file(home + "lastlog.txt");
    EXPECT_NE(log.find("Logfile \"" + home + "lastlog.txt\" opened"), std::string::npos) << log;
    EXPECT_EQ(log.find("KOBL_LOGFILE="), std::string::npos);
    kobl_log_reset_for_test();
}

TEST_F(Tree, HomeInTheFileBrowserWithoutAShell)
{
    // A home path full of shell syntax, and a stand-in xdg-open that records its arguments.
    xdg = root + "/x $(touch pwned); `touch pwned2` 'y";
    home = xdg + "/Quellix/";
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    std::string bin = root + "/bin";
    std::string record = root + "/args";
    test_write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + record + ".tmp\"\nmv \"" +
                                           record + ".tmp\" \"" + record + "\"\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    // A touch run by a shell would create its file in the current folder, so this is set to the
    // place checked below.
    ASSERT_EQ(chdir(root.c_str()), 0);
    fs_reset_for_test();
    EXPECT_EQ(fs_open_home_in_shell(), 1);
    setenv("PATH", old_path.c_str(), 1);
    // The program runs as a separate process, so its record may appear after the call has
    // returned. The loop waits up to 500 * 10 ms = 5 seconds.
    for (int i = 0; i < 500 && !fsys::exists(record); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The path must arrive as exactly one argument, unchanged except for the dropped final slash.
    EXPECT_EQ(test_read_file(record), "1|" + xdg + "/Quellix|");
    EXPECT_TRUE(fsys::is_directory(home));
    EXPECT_FALSE(fsys::exists(root + "/pwned"));
    EXPECT_FALSE(fsys::exists(root + "/pwned2"));

    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    fs_reset_for_test();
    EXPECT_EQ(fs_open_home_in_shell(), 0);
}

} // namespace
