// Streams: fs_scanf over loose files, stored and gzip archive members; gzip windows,
// headers and broken data; line, block and seek reading; write failures.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/stream.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"

namespace {

// Targets: i int32, h int16, f float, d double, L long double, s/c text.
struct ScanCase {
    const char *what;
    std::string input;
    const char *pattern;
    // Counts the stored fields; "%*d" and "%n" add nothing. A field that meets a wrong character
    // ends the call with the count so far ("-x" gives 0), while a mismatched literal gives -1 even
    // after a field was stored ("1;2" against "%d,%d").
    int result;
    // One letter per target in pattern order, which tells render how to read that slot. It may
    // name more targets than stored holds: "17 8" with "%o %o" has two, but the second is never
    // filled.
    const char *types;
    std::vector<std::string> stored; // rendered values of the first stored targets
    int next;                        // next character after the call, -1 for the end
};

// Builds the table afresh on each call. The suite setup and the test both call it and are tied
// together only by the index, so it must return the same cases in the same order both times.
std::vector<ScanCase> scan_cases()
{
    // 1501 characters against a field width of 1023: the field must stop at the width and leave
    // the next 'w' to be read. The 'z' would turn up only if the reader ran to the end of the
    // word.
    std::string long_word(1500, 'w');
    long_word += "z";
    return {
        {"vector and two numbers", "[ 1 2.5 3 ] 4 5\n", " [ %f %f %f ] %f %f ", 5, "fffff", {"1", "2.5", "3", "4", "5"}, -1},
        {"missing bracket is -1", "[1 2 3 4 5", " [ %f %f %f ] %f %f ", -1, "fffff", {"1", "2", "3"}, '4'},
        {"negative int then x", "  -17x", "%d", 1, "i", {"-17"}, 'x'},
        {"lone minus consumed", "-x", "%d", 0, "i", {}, 'x'},
        {"empty input", "", "%d", -1, "i", {}, -1},
        {"only blanks", "   \n", " %d", -1, "i", {}, -1},
        {"%i bases", "0x1A 017 9", "%i %i %i", 3, "iii", {"26", "15", "9"}, -1},
        {"%x without 0x", "ff 0x10", "%x %x", 2, "ii", {"255", "0"}, 'x'},
        {"%o stops at 8", "17 8", "%o %o", 1, "ii", {"15"}, '8'},
        {"game's decimals", "1.5e3 -.25 . 2e", "%f %f %f %f", 4, "ffff", {"1500", "-0.25", "0", "2"}, -1},
        {"leading e fails", "ex", "%f", 0, "f", {}, 'x'},
        {"e takes its digits", "e5 6", "%f", 0, "f", {}, ' '},
        {"second point ends number", "1.2.3", "%f", 1, "f", {"1.2"}, '.'},
        {"lone sign at the end", "-", "%f", -1, "f", {}, -1},
        {"huge exponent clamps", "1e999999999999 2", "%f %f", 2, "ff", {"inf", "2"}, -1},
        {"tiny exponent", "1e-999999999999", "%lf", 1, "d", {"0"}, -1},
        {"double and extended", "3.25 -0.125", "%lf %Lf", 2, "dL", {"3.25", "-0.125"}, -1},
        {"%1023s caps", long_word, "%1023s", 1, "s", {std::string(1023, 'w')}, 'w'},
        {"%3s", "abcdef", "%3s", 1, "s", {"abc"}, 'd'},
        {"%c takes a blank", " x", "%c", 1, "c", {" "}, 'x'},
        {"%3c short", "ab", "%3c", -1, "c", {}, -1},
        {"comment line", "# a comment\nnext", " %1[#]%*[^\n]", 1, "s", {"#"}, '\n'},
        {"set with ] first", "]a]b", "%9[]a]", 1, "s", {"]a]"}, 'b'},
        {"dash before ] is a member", "abc-d", "%9[a-c-]", 1, "s", {"abc-"}, 'd'},
        {"inverted set", "key=value", "%9[^=]=%9s", 2, "ss", {"key", "value"}, -1},
        {"empty set match ends call", "xyz 5", "%9[abc] %d", 0, "si", {}, 'x'},
        {"pattern ends in set", "abc", "%9[abc", 0, "s", {}, 'a'},
        {"%n counts consumed", "12 34", "%d %n", 1, "ii", {"12", "3"}, '3'},
        {"suppressed field", "1 2", "%*d %d", 1, "i", {"2"}, -1},
        {"literal after field", "1;2", "%d,%d", -1, "ii", {"1"}, ';'},
        {"percent literal", "5% 6", "%d%% %d", 2, "ii", {"5", "6"}, -1},
        {"percent mismatch", "5x", "%d%%", -1, "i", {"5"}, 'x'},
        {"unknown letter stops", "1 2", "%d %e", 1, "i", {"1"}, '2'},
        {"width on %d", "1234567", "%5d", 1, "i", {"12345"}, '6'},
        {"int16 target", "70000", "%hd", 1, "h", {"4464"}, -1},
        {"32-bit wrap", "4294967297", "%d", 1, "i", {"1"}, -1},
        {"end after a field", "7", "%d %d", 1, "ii", {"7"}, -1},
    };
}

// Room for the longest field, 1023 characters and a terminator, with 16-byte alignment so that
// fs_scanf can store a long double directly into it.
struct Slot {
    alignas(16) unsigned char bytes[1100];
};

// Turns a slot into text so that one table can hold expected values of different types. Numbers
// are copied out with memcpy because the slot is a plain byte array. A 'c' target gets no
// terminator from the scan, so exactly one byte is taken.
std::string render(char type, const Slot &slot)
{
    char buf[64];
    switch (type) {
    case 'i': { int32_t v; memcpy(&v, slot.bytes, 4); return std::to_string(v); }
    case 'h': { int16_t v; memcpy(&v, slot.bytes, 2); return std::to_string(v); }
    case 'f': { float v; memcpy(&v, slot.bytes, 4); snprintf(buf, sizeof buf, "%g", v); return buf; }
    case 'd': { double v; memcpy(&v, slot.bytes, 8); snprintf(buf, sizeof buf, "%g", v); return buf; }
    case 'L': { long double v; memcpy(&v, slot.bytes, sizeof v); snprintf(buf, sizeof buf, "%Lg", v); return buf; }
    case 'c': return std::string((const char *)slot.bytes, 1);
    default: return std::string((const char *)slot.bytes);
    }
}

// Case n is stored three times: loose file "l<n>", stored member "m<n>" (followed by a
// member that must never be read), and gzip member "g<n>.gz" of one archive.
class ScanTable : public ::testing::TestWithParam<const char *> {
protected:
    // Runs once for the three parameters, which then share the files. The environment and the
    // files are in place before fs_reset_for_test, so the first open in the test works with this
    // directory.
    static void SetUpTestSuite()
    {
        std::string root = test_temp_dir("scan");
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        std::vector<std::pair<std::string, std::string>> members;
        std::vector<ScanCase> cases = scan_cases();
        for (size_t i = 0; i < cases.size(); i++) {
            std::string n = std::to_string(i);
            test_write_file(root + "/data/l" + n, cases[i].input);
            members.push_back({"m" + n, cases[i].input});
            // The text starts with digits on purpose: a reader that ran on from "7" into this
            // member would find more number, and the case "end after a field" would no longer give
            // 7 and the end.
            members.push_back({"after" + n, "99 9 z]"});
            members.push_back({"g" + n + ".gz", test_gzip(cases[i].input)});
        }
        test_write_file(root + "/data/cases.saf", test_saf(members));
        fs_reset_for_test();
    }
};

// Runs the whole table through one kind of source. The parameter is the name's first letter, so
// case 0 is opened as "@l0", "@m0" or "@g0"; the last finds the member "g0.gz" although the name
// leaves out ".gz".
TEST_P(ScanTable, EveryCase)
{
    std::vector<ScanCase> cases = scan_cases();
    for (size_t i = 0; i < cases.size(); i++) {
        const ScanCase &c = cases[i];
        std::string name = std::string("@") + GetParam() + std::to_string(i);
        SCOPED_TRACE(std::string(c.what) + " via " + name);
        Stream *s = fs_fopen(name.c_str(), "rb");
        ASSERT_NE(s, nullptr);
        // Six slots are passed whatever the pattern needs, since a variadic call ignores surplus
        // arguments; the longest pattern here stores five. Zeroing them keeps a value from an
        // earlier case from passing as a fresh one.
        Slot slots[6];
        memset(slots, 0, sizeof slots);
        int r = fs_scanf(s, c.pattern, slots[0].bytes, slots[1].bytes, slots[2].bytes, slots[3].bytes,
                         slots[4].bytes, slots[5].bytes);
        EXPECT_EQ(r, c.result);
        // Checked even when the result is -1, because fields before the failure stay stored: "[1 2
        // 3 4 5" returns -1 with 1, 2 and 3 already in their slots.
        for (size_t k = 0; k < c.stored.size(); k++)
            EXPECT_EQ(render(c.types[k], slots[k]), c.stored[k]) << "target " << k;
        // Shows how far the scan got. The character that ended a number must still be delivered,
        // so "  -17x" leaves 'x', while a lone '-' that fails as a number stays consumed.
        EXPECT_EQ(fs_getc(s), c.next);
        fs_fclose(s);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ScanTable, ::testing::Values("l", "m", "g"),
                         [](const auto &info) {
                             // The parameter becomes part of the test's name, where gtest takes
                             // only letters, digits and underscores.
                             return std::string(info.param[0] == 'l' ? "LooseFile"
                                                : info.param[0] == 'm' ? "StoredMember"
                                                                       : "GzipMember");
                         });

// Gives each test a new data directory and resets the file layer after the environment has been
// changed. A test that adds files after its first open resets the layer again itself.
class StreamFiles : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override
    {
        root = test_temp_dir("stream");
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        fs_reset_for_test();
    }
    // Only joins the path. A file written here as "x" or "x.gz" is opened through the file layer
    // as "@x".
    std::string data(const std::string &name) { return root + "/data/" + name; }
};

// Repeatable text from a 32-bit generator whose unsigned overflow wraps by definition. Index 0 and
// each seventh byte after it are newlines, so a line is six letters and a newline, short enough
// for the line buffers used below.
std::string pattern_bytes(size_t n)
{
    std::string s;
    uint32_t x = 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s += (char)((i % 7 == 0) ? '\n' : 'a' + (x >> 16) % 26);
    }
    return s;
}

TEST_F(StreamFiles, GzipAcrossWindowsReadsBackWithMixedReaders)
{
    // Over 16 KiB of input and many 1 KiB windows; numbers for fs_scanf at the end.
    std::string text = pattern_bytes(70000) + "\n 42 7.5 end\n";
    test_write_file(data("big.txt.gz"), test_gzip(text));
    Stream *s = fs_fopen("@big.txt", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->compressed);
    std::string got;
    size_t step = 0;
    while (got.size() < 70000) {
        // Request sizes run from 1 to 3000, so a single read can span several windows: step 79
        // asks for 1 + 2923 = 2924 bytes. The cap at the bytes still wanted keeps the readers out
        // of the numbers that follow the pattern.
        size_t want = std::min<size_t>(70000 - got.size(), 1 + (step * 37) % 3000);
        if (step % 3 == 0) {
            got += (char)fs_getc(s);
        } else if (step % 3 == 1) {
            std::string buf(want, '\0');
            // A short read is allowed, so just n bytes are appended. A result of zero has to stop
            // the test, or the loop would never reach 70000.
            int n = fs_read(s, buf.data(), (int)want);
            ASSERT_GT(n, 0);
            got.append(buf, 0, (size_t)n);
        } else {
            char line[200];
            // One more than the wanted length, because the size includes the terminator. Near the
            // end this makes fs_gets stop before the newline at offset 70000.
            ASSERT_NE(fs_gets(s, line, (int)std::min<size_t>(want + 1, sizeof line)), nullptr);
            got += line;
        }
        step++;
    }
    EXPECT_EQ(got, text.substr(0, 70000));
    int n = 0;
    float f = 0;
    char word[16];
    // The scan starts where the mixed readers stopped and must share their position. The newline
    // that ends the word is looked at but not taken, so fs_getc still delivers it, and the end
    // then repeats.
    EXPECT_EQ(fs_scanf(s, "%d %f %15s", &n, &f, word), 3);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(f, 7.5f);
    EXPECT_STREQ(word, "end");
    EXPECT_EQ(fs_getc(s), '\n');
    EXPECT_EQ(fs_getc(s), -1);
    EXPECT_EQ(fs_getc(s), -1);
    EXPECT_EQ(fs_fclose(s), 0);
}

// Hand-made gzip headers: flags, cut headers, wrong magic or method.
TEST_F(StreamFiles, GzipHeaders)
{
    std::string body = test_gzip("hello\n").substr(10); // raw deflate and trailer
    // The two magic bytes and the deflate method. With the flag byte and the six bytes below this
    // makes the fixed ten-byte header, the same length that was cut from the front of body.
    std::string base = std::string("\x1f\x8b\x08", 3);
    std::string six(6, '\0');
    // Optional parts follow the fixed header in the order extra field, name, comment, header crc,
    // each announced by a flag bit: 0x18 is name plus comment, 0x1e is all four. Two different
    // headers carry the same crc bytes 12 34 and both must open, so opening cannot depend on the
    // crc being right.
    struct Header {
        const char *what;
        std::string bytes;
        bool opens;
    } headers[] = {
        {"plain", base + '\0' + six, true},
        {"name and comment", base + '\x18' + six + "file.txt" + '\0' + "note" + '\0', true},
        {"extra field", base + '\x04' + six + std::string("\x03\x00xyz", 5), true},
        {"header crc", base + '\x02' + six + "\x12\x34", true},
        {"all flags", base + '\x1e' + six + std::string("\x01\x00q", 3) + "n" + '\0' + "c" + '\0' + "\x12\x34", true},
        {"reserved flag", base + '\x20' + six, false},
        {"wrong magic", std::string("\x1f\x8c\x08", 3) + '\0' + six, false},
        {"wrong method", std::string("\x1f\x8b\x07", 3) + '\0' + six, false},
    };
    for (const Header &h : headers) {
        SCOPED_TRACE(h.what);
        test_write_file(data("h.gz"), h.bytes + body);
        // The same file name is rewritten for each header, so the file layer is reset before it is
        // opened again.
        fs_reset_for_test();
        Stream *s = fs_fopen("@h", "rb");
        ASSERT_EQ(s != nullptr, h.opens);
        if (s) {
            char line[32];
            ASSERT_NE(fs_gets(s, line, sizeof line), nullptr);
            EXPECT_STREQ(line, "hello\n");
            fs_fclose(s);
        }
    }
    // Cut short: before the flags, inside the extra field, before the header crc.
    const std::string cut[] = {base, base + '\x04' + six + "\x09\x00" + "abc",
                               base + '\x02' + six + "\x12"};
    // A header that ends too soon fails at the open itself. Damage behind a complete header is
    // different: the open succeeds and the stream just ends early, as the next test shows.
    for (const std::string &c : cut) {
        test_write_file(data("cut.gz"), c);
        fs_reset_for_test();
        EXPECT_EQ(fs_fopen("@cut", "rb"), nullptr);
    }
}

TEST_F(StreamFiles, BrokenGzipDataEndsTheStreamWithoutHanging)
{
    std::string text = pattern_bytes(50000);
    std::string gz = test_gzip(text);
    // Truncated: the first part inflates, then the end.
    test_write_file(data("trunc.gz"), gz.substr(0, gz.size() / 2));
    // Garbage after a valid header.
    test_write_file(data("junk.gz"), gz.substr(0, 10) + std::string(3000, '\xff'));
    // Both files keep the ten header bytes, so both must open. What was read has to be a true
    // prefix of the text, possibly an empty one, and the end must be reported again by fs_getc as
    // -1 and by fs_read as 0.
    for (const char *name : {"@trunc", "@junk"}) {
        SCOPED_TRACE(name);
        Stream *s = fs_fopen(name, "rb");
        ASSERT_NE(s, nullptr);
        std::string got;
        int c;
        while ((c = fs_getc(s)) >= 0)
            got += (char)c;
        EXPECT_LT(got.size(), text.size());
        EXPECT_EQ(got, text.substr(0, got.size()));
        EXPECT_EQ(fs_getc(s), -1);
        char buf[8];
        EXPECT_EQ(fs_read(s, buf, sizeof buf), 0);
        fs_fclose(s);
    }
}

// The trailer is never read, so a member may end right after its deflate data. zlib
// then holds the last output after taking in the last input byte; all of it must come
// out, without an "ends early" notice. Runs of 300 letters give long matches; the
// lengths put the end of the last one at many offsets of a 1 KiB window.
TEST_F(StreamFiles, GzipMemberWithoutTrailerDeliversEverything)
{
    std::vector<std::pair<std::string, std::string>> members;
    std::vector<std::string> texts;
    std::vector<int> lengths = {1, 300, 1024, 3130, 4170, 5200, 70000};
    for (int len = 1000; len < 1100; len += 3)
        lengths.push_back(len);
    for (int len : lengths) {
        std::string text;
        // Letters change each 300 bytes and come round after 900: offset 299 is 'a', 300 is 'b',
        // 900 is 'a' again.
        for (int i = 0; i < len; i++)
            text += (char)('a' + i / 300 % 3);
        texts.push_back(text);
    }
    for (size_t i = 0; i < texts.size(); i++) {
        // The gzip trailer is eight bytes, a checksum and a length, so this cuts exactly behind
        // the deflate data.
        std::string gz = test_gzip(texts[i]);
        members.push_back({"t" + std::to_string(i) + ".gz", gz.substr(0, gz.size() - 8)});
    }
    test_write_file(data("bare.saf"), test_saf(members));
    // A notice would move message_head, so comparing it before and after the loop catches one for
    // any of the lengths. The failure text prints the slot just before the head, wrapping from 0
    // to the last line.
    int before = message_head;
    for (size_t i = 0; i < texts.size(); i++) {
        SCOPED_TRACE("length " + std::to_string(texts[i].size()));
        Stream *s = fs_fopen(("@t" + std::to_string(i)).c_str(), "rb");
        ASSERT_NE(s, nullptr);
        std::string got;
        char buf[700];
        int n;
        while ((n = fs_read(s, buf, sizeof buf)) > 0)
            got.append(buf, (size_t)n);
        EXPECT_EQ(got.size(), texts[i].size());
        EXPECT_TRUE(got == texts[i]);
        EXPECT_EQ(fs_getc(s), -1);
        fs_fclose(s);
    }
    EXPECT_EQ(message_head, before) << message_ring[(message_head + MESSAGE_LINES - 1) % MESSAGE_LINES];
}

TEST_F(StreamFiles, StoredMemberLimitAndSeek)
{
    // The second member lies in the same archive, so only the first one's limit of ten bytes keeps
    // a 64-byte read from going on into it.
    test_write_file(data("a.saf"), test_saf({{"first", "01234 6789"}, {"second", "NEXT"}}));
    Stream *s = fs_fopen("@first", "rb");
    ASSERT_NE(s, nullptr);
    char buf[64];
    EXPECT_EQ(fs_read(s, buf, sizeof buf), 10);
    EXPECT_EQ(std::string(buf, 10), "01234 6789");
    EXPECT_EQ(fs_getc(s), -1);
    EXPECT_EQ(fs_gets(s, buf, sizeof buf), nullptr);
    // Seeking back must also clear the end reached above, or the following read would give 0.
    ASSERT_EQ(fs_seek(s, 0), 1);
    EXPECT_EQ(fs_read(s, buf, sizeof buf), 10);
    EXPECT_EQ(fs_read(s, buf, sizeof buf), 0);
    EXPECT_EQ(fs_seek(s, 10), 0); // at the limit
    EXPECT_EQ(fs_seek(s, -1), 0);
    // Offset 7 is the '7', so the number is 789 and is ended by the member's limit instead of a
    // blank.
    ASSERT_EQ(fs_seek(s, 7), 1);
    int v = 0;
    EXPECT_EQ(fs_scanf(s, "%d", &v), 1);
    EXPECT_EQ(v, 789);
    // A look-ahead character counts as delivered; fs_read hands it out first.
    ASSERT_EQ(fs_seek(s, 3), 1);
    EXPECT_EQ(fs_scanf(s, "%d", &v), 1);
    EXPECT_EQ(v, 34);
    // The read position leaves the look-ahead out: five bytes of the member are left.
    EXPECT_EQ(fs_tell(s), 5);
    // Position 5 plus 6 would pass the ten-byte limit; 5 plus 5 just meets it. The refused call
    // must leave the position alone, since fs_tell is asked again for the next one. The accepted
    // call drops the look-ahead blank, which is then read once, not twice.
    EXPECT_EQ(fs_seek_within(s, fs_tell(s), 6), 0);
    ASSERT_EQ(fs_seek_within(s, fs_tell(s), 5), 1);
    EXPECT_EQ(fs_read(s, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), " 6789");
    fs_fclose(s);

    test_write_file(data("z.txt.gz"), test_gzip("abc"));
    fs_reset_for_test();
    s = fs_fopen("@z.txt", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(fs_seek(s, 0), 0); // never on a compressed stream
    fs_fclose(s);
}

TEST_F(StreamFiles, GetsLines)
{
    test_write_file(data("lines"), "one\r\ntwo\nlast");
    Stream *s = fs_fopen("@lines", "rb");
    ASSERT_NE(s, nullptr);
    char buf[16];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(fs_gets(s, buf, 0), nullptr);
    EXPECT_EQ(buf[0], 'x'); // size 0 writes nothing
    // Size 1 has room for the terminator alone: the call succeeds and takes nothing, so the next
    // one still gets the whole first line.
    EXPECT_EQ(fs_gets(s, buf, 1), buf);
    EXPECT_STREQ(buf, "");
    // Carriage returns are kept. A line longer than the buffer comes in pieces, "tw" and then
    // "o\n", and a last line without a newline still counts as a line.
    EXPECT_STREQ(fs_gets(s, buf, sizeof buf), "one\r\n");
    EXPECT_STREQ(fs_gets(s, buf, 3), "tw");
    EXPECT_STREQ(fs_gets(s, buf, sizeof buf), "o\n");
    EXPECT_STREQ(fs_gets(s, buf, sizeof buf), "last");
    EXPECT_EQ(fs_gets(s, buf, sizeof buf), nullptr);
    fs_fclose(s);
}

TEST_F(StreamFiles, WrittenTextReadsBack)
{
    // The test makes no "out" directory, so opening for writing has to provide it.
    Stream *w = fs_fopen("@out/vec", "w");
    ASSERT_NE(w, nullptr);
    EXPECT_GT(fs_printf(w, "[ %f %f %f ] %d %s\n", 1.5, -0.25, 1e-7, -3, "name"), 0);
    EXPECT_EQ(fs_putc(w, 'Z'), 1);
    EXPECT_GE(fs_puts(w, "\n"), 0);
    EXPECT_EQ(fs_write(w, "tail", 4), 4);
    EXPECT_EQ(fs_flush(w), 0);
    // Closed before the file is opened for reading, so that nothing is left in the writer's
    // buffer.
    EXPECT_EQ(fs_fclose(w), 0);
    Stream *r = fs_fopen("@out/vec", "r");
    ASSERT_NE(r, nullptr);
    float v[3];
    int d;
    char name[16], z;
    // The blank before "%c" skips the newline written after the name; without it z would be that
    // newline.
    EXPECT_EQ(fs_scanf(r, "[ %f %f %f ] %d %15s %c", &v[0], &v[1], &v[2], &d, name, &z), 6);
    EXPECT_EQ(v[0], 1.5f);
    EXPECT_EQ(v[1], -0.25f);
    EXPECT_EQ(v[2], 0.0f); // "%f" writes six decimals
    EXPECT_EQ(d, -3);
    EXPECT_STREQ(name, "name");
    EXPECT_EQ(z, 'Z');
    fs_fclose(r);
}

TEST_F(StreamFiles, FailedWriteIsReportedByClose)
{
    // On Linux this device opens normally and refuses each write for lack of space. The result of
    // fs_printf is not checked, since buffered text may fail only when it is flushed; the close
    // must report it.
    Stream *w = fs_fopen("/dev/full", "w");
    ASSERT_NE(w, nullptr);
    fs_printf(w, "%s\n", "this cannot be stored");
    EXPECT_EQ(fs_fclose(w), -1);
}

} // namespace
