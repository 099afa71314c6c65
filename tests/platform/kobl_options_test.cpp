// Platform options from KOBL_OPTIONS.
#include "platform/kobl_log.h"

#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {
// Feeds KOBL_OPTIONS texts to kobl_option_bool and kobl_option_int and checks both the value
// returned and the complaint logged. The fixture starts a log file for each test, and use()
// changes the environment and then drops the text the platform has kept, so each table row is
// parsed anew. Two further tests cover that kept text and the cutting of long names.
struct Options : ::testing::Test {
    std::string path;
    void SetUp() override
    {
        path = test_temp_dir("opt") + "/log.txt";
        test_log_restart(path);
    }
    void TearDown() override
    {
        // The environment and the kept option text belong to the whole process, so both are
        // cleared here; otherwise the last row's text would reach the next test.
        unsetenv("KOBL_OPTIONS");
        kobl_options_reset_for_test();
        kobl_log_reset_for_test();
    }
    void use(const char *text)
    {
        // A null text stands for an unset variable, which the table keeps apart from an empty one;
        // setenv needs a real string.
        if (text)
            setenv("KOBL_OPTIONS", text, 1);
        else
            unsetenv("KOBL_OPTIONS");
        // This has to come after the change to the environment. The text is read once, so without
        // the reset the next lookup would still answer from the previous row.
        kobl_options_reset_for_test();
    }
    std::string log() { return test_read_file(path); }
};

struct Case {
    const char *options;   // NULL: variable unset
    const char *name;
    bool boolean;
    int def;
    int want;
    bool complains;        // logs "unrecognized setting for <name>"
};

const Case cases[] = {
    {"[threaded:yes][sound-rate:44100]", "threaded", true, 0, 1, false},
    {"[threaded:yes][sound-rate:44100]", "sound-rate", false, 22050, 44100, false},
    {"[threaded:maybe]", "threaded", true, 0, 0, true},
    {"[sound-mixahead:abc]", "sound-mixahead", false, 125, 125, true},
    {"[sound-mixahead:60", "sound-mixahead", false, 125, 60, false},
    {nullptr, "dsnd", true, 1, 1, false},
    {"", "sound-rate", false, 22050, 22050, false},
    {"junk [dsnd:off] more [waveout:no]", "dsnd", true, 1, 0, false},
    {"junk [dsnd:off] more [waveout:no]", "waveout", true, 1, 0, false},
    {"[dinput:on]", "dinput", true, 0, 1, false},
    {"[dinput:onx]", "dinput", true, 1, 1, true},
    {"[dinput:on", "dinput", true, 0, 0, true},         // the bracket counts for booleans
    {"[dinput:yes] [dinput:no]", "dinput", true, 0, 1, false},  // the first item counts
    {"[Threaded:yes]", "threaded", true, 0, 0, false},  // names are exact
    {"[threaded :yes]", "threaded", true, 0, 0, false},
    {"[sound-channels:  -7]", "sound-channels", false, 16, 1, false},  // strtol: blanks, sign
    {"[sound-channels:+32x]", "sound-channels", false, 16, 32, false},
    {"[sound-channels:]", "sound-channels", false, 16, 16, true},
    // Out-of-range values are clamped to what the audio code can use.
    {"[sound-rate:0]", "sound-rate", false, 22050, 8000, false},
    {"[sound-rate:-44100]", "sound-rate", false, 22050, 8000, false},
    {"[sound-rate:99999999999999999999]", "sound-rate", false, 22050, 192000, false},
    {"[sound-rate:192000]", "sound-rate", false, 22050, 192000, false},
    {"[sound-mixahead:5]", "sound-mixahead", false, 125, 5, false},
    {"[sound-mixahead:1000]", "sound-mixahead", false, 125, 1000, false},
    {"[sound-mixahead:2147483647]", "sound-mixahead", false, 125, 1000, false},
    {"[sound-mixahead:0]", "sound-mixahead", false, 125, 1, false},
    {"[sound-channels:100000]", "sound-channels", false, 16, 256, false},
    // Other integers keep their value, within int.
    {"[lines:-99999999999999]", "lines", false, 3, -2147483647 - 1, false},
};
} // namespace

TEST_F(Options, Table)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.options ? c.options : "(unset)") + " " + c.name);
        use(c.options);
        // The log grows through the whole table, so only what this lookup adds may count as its
        // complaint.
        size_t before = log().size();
        int got = c.boolean ? kobl_option_bool(c.name, c.def) : kobl_option_int(c.name, c.def);
        EXPECT_EQ(got, c.want);
        std::string added = log().substr(before);
        // The "] " before the message and the newline after the name pin both ends, so a longer
        // name cannot pass for this one.
        bool complained = added.find("] unrecognized setting for " + std::string(c.name) + "\n") != std::string::npos;
        EXPECT_EQ(complained, c.complains) << added;
    }
}

TEST_F(Options, TextIsReadOnce)
{
    use("[sound-rate:11025]");
    EXPECT_EQ(kobl_option_int("sound-rate", 22050), 11025);
    // Set directly and not through use(), so nothing is reset and the first text must still
    // answer.
    setenv("KOBL_OPTIONS", "[sound-rate:44100]", 1);
    EXPECT_EQ(kobl_option_int("sound-rate", 22050), 11025);
}

TEST_F(Options, LongNameIsCutTo60)
{
    // The text holds a name of 60 letters and the lookup asks with 70. Getting 42 and not the
    // default 7 shows that the asked name is cut before it is compared.
    std::string name(70, 'n');
    use(("[" + name.substr(0, 60) + ":42]").c_str());
    EXPECT_EQ(kobl_option_int(name.c_str(), 7), 42);
}
