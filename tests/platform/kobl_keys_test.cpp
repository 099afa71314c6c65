// Key names and codes: the built-in table, loose matching, hex names, and the
// round trip from SDL scancodes through codes to names.
#include <gtest/gtest.h>
#include <SDL2/SDL_scancode.h>
#include <set>
#include <string>
#include "platform/kobl_input.h"
#include "platform/kobl_window_internal.h"

namespace {

// Checks the translation between key names and codes in both directions, and the table that turns
// SDL scancodes into the scan codes behind them. A key's code is KOBL_KEY_BASE (0x1000) plus a
// scan code from 0 to 0x1ff, while mouse buttons and "Close" have codes outside that range. Names
// come from the built-in table, from hex spelling, or from system names that can be set at run
// time. System names are shared by the whole process, so the test that sets them also has to
// remove them.
TEST(KeyNames, NameToCode)
{
    struct Case {
        const char *name;
        uint32_t code; // 0: no key
    };
    // Case and underscores for spaces are forgiven, but a missing or extra character is not. A hex
    // name is added to the base: "0x1d" gives 0x1000 + 0x1D = 0x101D, the same as "Left Ctrl".
    const Case cases[] = {
        {"Left Ctrl", 0x101D}, {"left_ctrl", 0x101D}, {"LEFT CTRL", 0x101D}, {"0x1d", 0x101D},
        {"Space", 0x1039}, {" ", 0x1039}, {"_", 0x1039}, {"space", 0x1039},
        {"Right Ctrl", 0x111D}, {"Keypad Enter", 0x111C}, {"keypad_enter", 0x111C}, {"Up", 0x1148},
        {"Pause", 0x1045}, {"Num Lock", 0x1145}, {"\\", 0x102B}, {"Esc", 0x1001},
        {"Close", 0xDEAD}, {"Mouse Left", 0x2000}, {"mouse_right", 0x2002},
        {"0x0", 0x1000}, {"0x1ff", 0x11FF}, {"0x1FF", 0x11FF},
        // Names that name no key give 0, never some other key.
        {"0x200", 0}, {"0x", 0}, {"0x1d ", 0}, {"0x-1", 0}, {"0x1g", 0}, {"Left Ctrl2", 0}, {"Left Ctr", 0},
        {"", 0}, {"Alt", 0}, {"F13", 0},
    };
    for (const Case &c : cases) {
        // A nonzero start shows that a failed lookup writes 0 instead of leaving the output alone.
        uint32_t code = 12345;
        EXPECT_EQ(kobl_key_code_from_name(&code, c.name), c.code ? 1 : 0) << "'" << c.name << "'";
        EXPECT_EQ(code, c.code) << "'" << c.name << "'";
    }
}

TEST(KeyNames, CodeToName)
{
    struct Case {
        uint32_t code;
        const char *name; // NULL: none
    };
    // A scan code without a built-in name falls back to lower-case hex, as 0x1038 does. Codes
    // below the base, past 0x11FF or past the last mouse button have no name.
    const Case cases[] = {
        {0x1039, "Space"}, {0x101D, "Left Ctrl"}, {0x111C, "Keypad Enter"}, {0x11FF, "0x1ff"},
        {0x1038, "0x38"},  {0x1000, "0x0"},       {0xDEAD, "Close"},       {0x2001, "Mouse Middle"},
        {0x41, nullptr},   {0x2003, nullptr},     {0x1200, nullptr},
    };
    for (const Case &c : cases) {
        const char *name = kobl_code_name(nullptr, c.code);
        if (c.name)
            EXPECT_STREQ(name, c.name) << std::hex << c.code;
        else
            EXPECT_EQ(name, nullptr) << std::hex << c.code;
    }
}

TEST(KeyNames, BuiltInTableHas98UniqueNames)
{
    ASSERT_EQ(kobl_builtin_key_count(), 98);
    std::set<std::string> names;
    for (int i = 0; i < kobl_builtin_key_count(); i++) {
        // -1 fails the range check below if the call leaves scan unwritten.
        int scan = -1;
        const char *name = kobl_builtin_key(i, &scan);
        ASSERT_NE(name, nullptr);
        // insert reports false for a name already in the set.
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_GE(scan, 1);
        EXPECT_LE(scan, 0x1ff);
    }
}

TEST(KeyNames, EveryBuiltInNameRoundTripsFromAnSdlScancode)
{
    for (int i = 0; i < kobl_builtin_key_count(); i++) {
        int scan = -1;
        const char *name = kobl_builtin_key(i, &scan);
        int sdl = -1;
        // Searches the SDL table backwards for the first scancode that gives this scan code; -1
        // results cannot match, since built-in scan codes start at 1.
        for (int s = 0; s < SDL_NUM_SCANCODES && sdl < 0; s++)
            if (kobl_scan_code_of_sdl(s) == scan)
                sdl = s;
        ASSERT_GE(sdl, 0) << "no SDL key gives '" << name << "'";
        uint32_t code = KOBL_KEY_BASE + (uint32_t)kobl_scan_code_of_sdl(sdl);
        const char *back = kobl_code_name(nullptr, code);
        // 0x39 has two names; the first, "Space", names it.
        EXPECT_STREQ(back, scan == 0x39 ? "Space" : name);
        uint32_t again = 0;
        EXPECT_EQ(kobl_key_code_from_name(&again, back), 1);
        EXPECT_EQ(again, code) << name;
    }
}

TEST(KeyNames, ScancodeTableSpotChecks)
{
    struct Case {
        int sdl, scan;
    };
    // Extended keys carry 0x100: left Alt is 0x38, right Alt 0x138. Values outside SDL's table,
    // including SDL_NUM_SCANCODES itself, give -1.
    const Case cases[] = {
        {SDL_SCANCODE_RCTRL, 0x11D}, {SDL_SCANCODE_KP_ENTER, 0x11C}, {SDL_SCANCODE_UP, 0x148},
        {SDL_SCANCODE_LEFT, 0x14B},  {SDL_SCANCODE_RIGHT, 0x14D},    {SDL_SCANCODE_DOWN, 0x150},
        {SDL_SCANCODE_RALT, 0x138},  {SDL_SCANCODE_LALT, 0x38},      {SDL_SCANCODE_A, 0x1E},
        {SDL_SCANCODE_UNKNOWN, -1},  {-5, -1},                       {SDL_NUM_SCANCODES, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kobl_scan_code_of_sdl(c.sdl), c.scan) << c.sdl;
}

TEST(KeyNames, SystemNamesComeBeforeBuiltInNames)
{
    // Takes the bare scan code, not the code with the base added.
    kobl_set_system_key_name(0x39, "Spacebar");
    EXPECT_STREQ(kobl_code_name(nullptr, 0x1039), "Spacebar");
    uint32_t code = 0;
    EXPECT_EQ(kobl_key_code_from_name(&code, "spacebar"), 1);
    EXPECT_EQ(code, 0x1039u);
    // An exact system name wins over an exact built-in one.
    kobl_set_system_key_name(0x3B, "Space");
    EXPECT_EQ(kobl_key_code_from_name(&code, "Space"), 1);
    EXPECT_EQ(code, 0x103Bu);
    // ... but an exact built-in name wins over a loose system one.
    kobl_set_system_key_name(0x3B, "f 2");
    EXPECT_EQ(kobl_key_code_from_name(&code, "F2"), 1);
    EXPECT_EQ(code, 0x103Cu);
    // Null removes a system name; left in place, these would change what the other tests find for
    // "Space".
    kobl_set_system_key_name(0x39, nullptr);
    kobl_set_system_key_name(0x3B, nullptr);
    EXPECT_STREQ(kobl_code_name(nullptr, 0x1039), "Space");
}

} // namespace
