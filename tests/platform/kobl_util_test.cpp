// Growable arrays, aliases, interned names, name comparison, mutexes, mode list, message box.
#include "platform/kobl_log.h"
#include "platform/kobl_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

// Exercises the platform layer's small helpers one by one: growing arrays, duplicate display
// modes, loose name comparison, aliases, interned strings, the recursive mutex and the message
// box. The array tests own their buffers and free them. Aliases and interned names live in tables
// shared by the whole process, so what a test adds there stays for the tests after it.
TEST(KoblArray, FullArrayOf16GrowsTo32InOrder)
{
    GrowArray a = {std::malloc(16 * sizeof(int)), 16, 0, sizeof(int)};
    for (int i = 0; i < 16; i++)
        ASSERT_EQ(kobl_array_append(&a, &i), 1);
    EXPECT_EQ(a.capacity, 16);
    int v = 16;
    // The 17th element doubles the capacity from 16 to 32. Growing may move the buffer, so a.items
    // is fetched after the last append.
    ASSERT_EQ(kobl_array_append(&a, &v), 1);
    EXPECT_EQ(a.capacity, 32);
    EXPECT_EQ(a.count, 17);
    ASSERT_EQ(kobl_array_append(&a, nullptr), 1);
    const int *items = (const int *)a.items;
    for (int i = 0; i < 17; i++)
        EXPECT_EQ(items[i], i);
    EXPECT_EQ(items[17], 0);  // NULL appends zeros
    std::free(a.items);
}

TEST(KoblArray, OddElementSizeAndZeroedRecord)
{
    struct Rec { char bytes[7]; };
    GrowArray a = {};
    // This array starts with no buffer and no capacity, and the element size is all that append
    // needs. 40 records end in a capacity of 64, since 32 is too small.
    a.elem_size = sizeof(Rec);
    for (int i = 0; i < 40; i++) {
        Rec r;
        std::memset(r.bytes, i, sizeof r.bytes);
        ASSERT_EQ(kobl_array_append(&a, &r), 1);
    }
    EXPECT_EQ(a.count, 40);
    EXPECT_EQ(a.capacity, 64);
    const Rec *items = (const Rec *)a.items;
    for (int i = 0; i < 40; i++)
        for (char b : items[i].bytes)
            ASSERT_EQ(b, (char)i);
    std::free(a.items);

    // An element size of 0 is refused with 0.
    GrowArray bad = {nullptr, 16, 0, 0};
    EXPECT_EQ(kobl_array_append(&bad, nullptr), 0);
}

TEST(KoblModes, SeenCompareAllThreeFields)
{
    // Only entries before the index count: 0 and 1 are new although equal ones follow. Entry 2 has
    // the size of entry 0 but 16 bits, so it is new too, while 3 repeats 1 and 4 repeats 0.
    const DisplayMode list[] = {{800, 600, 32}, {1024, 768, 32}, {800, 600, 16}, {1024, 768, 32}, {800, 600, 32}};
    EXPECT_EQ(kobl_mode_seen(list, 0), 0);
    EXPECT_EQ(kobl_mode_seen(list, 1), 0);
    EXPECT_EQ(kobl_mode_seen(list, 2), 0);
    EXPECT_EQ(kobl_mode_seen(list, 3), 1);
    EXPECT_EQ(kobl_mode_seen(list, 4), 1);
}

TEST(KoblNames, CompareLoosely)
{
    struct {
        const char *a, *b;
        int sign;  // 0 equal, else the sign of the result
    } cases[] = {
        {"Mouse Left", "mouse_left", 0},
        {"LEFT\tSHIFT", "left shift", 0},
        {"a_b", "A B", 0},
        {"Joystick1", "Joystick1 ", -1},  // one more character differs
        {"Joystick1x", "Joystick1", 1},
        {"", "", 0},
        {"a", "b", -1},
        {"\xe9", "\xc9", 1},  // bytes above 0x7f are not case-folded
        {"[", "_", 1},        // '_' maps to a blank before comparing
    };
    for (const auto &c : cases) {
        int r = kobl_name_compare(c.a, c.b);
        // The size of the result carries no promise here, so it is reduced to -1, 0 or 1 first.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << "'" << c.a << "' vs '" << c.b << "'";
    }
    // Where one text ends, the raw characters decide.
    EXPECT_EQ(kobl_name_compare("ab", "ab_"), -'_');
}

TEST(KoblNames, AliasesKeepTheirFirstTarget)
{
    // A name without an alias comes back as it is, so callers need no separate test for a miss.
    EXPECT_STREQ(kobl_alias_lookup("cursor-left"), "cursor-left");
    EXPECT_EQ(kobl_alias_add("cursor-left", "Mouse Left"), 1);
    EXPECT_EQ(kobl_alias_add("cursor-right", "Mouse Right"), 1);
    EXPECT_EQ(kobl_alias_add("cursor-left", "Something Else"), 0);
    EXPECT_STREQ(kobl_alias_lookup("cursor-left"), "Mouse Left");
    EXPECT_STREQ(kobl_alias_lookup("cursor-right"), "Mouse Right");
    // One level only, exact comparison.
    EXPECT_EQ(kobl_alias_add("Mouse Left", "Button 1"), 1);
    // "Mouse Left" now has a target of its own, yet "cursor-left" still stops there and does not
    // go on to "Button 1".
    EXPECT_STREQ(kobl_alias_lookup("cursor-left"), "Mouse Left");
    EXPECT_STREQ(kobl_alias_lookup("Cursor-Left"), "Cursor-Left");
}

TEST(KoblNames, InternSharesOneCopy)
{
    // Two strings with equal text in separate buffers: the same pointer for both can come only
    // from the table.
    std::string a = "Joystick1 X", b = "Joystick1 X";
    const char *p = kobl_intern(a.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, a.c_str());
    EXPECT_EQ(kobl_intern(b.c_str()), p);
    EXPECT_NE(kobl_intern("joystick1 x"), p);
    const char *words[] = {"m", "a", "z", "b", "", "m", "a"};
    const char *first[7];
    for (int i = 0; i < 7; i++)
        first[i] = kobl_intern(words[i]);
    // All seven pointers are checked after the last insertion, so a table that moves or changes
    // earlier strings while it grows would fail. The empty string is a valid entry.
    for (int i = 0; i < 7; i++) {
        EXPECT_STREQ(first[i], words[i]);
        EXPECT_EQ(kobl_intern(words[i]), first[i]);
    }
    EXPECT_EQ(first[5], first[0]);
    EXPECT_EQ(first[6], first[1]);
}

TEST(KoblMutex, IsRecursiveAndExcludes)
{
    KoblMutex *m = kobl_mutex_create();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(kobl_mutex_lock(m), 1);
    EXPECT_EQ(kobl_mutex_lock(m), 1);  // the same thread may take it again
    long counter = 0;
    // The thread starts while this one holds the mutex twice, so its first lock has to wait.
    std::thread other([&] {
        for (int i = 0; i < 10000; i++) {
            kobl_mutex_lock(m);
            counter++;
            kobl_mutex_unlock(m);
        }
    });
    for (int i = 0; i < 1000; i++)
        counter--;  // still held twice: the other thread waits
    EXPECT_EQ(counter, -1000);
    kobl_mutex_unlock(m);
    // The mutex is free only after as many unlocks as locks.
    kobl_mutex_unlock(m);
    for (int i = 0; i < 10000; i++) {
        kobl_mutex_lock(m);
        counter++;
        kobl_mutex_unlock(m);
    }
    // The join comes before the last read of counter, a plain long, and before the mutex is
    // closed. The sum is -1000 + 10000 + 10000 = 19000.
    other.join();
    EXPECT_EQ(counter, 19000);
    kobl_mutex_close(m);
}

TEST(KoblMessageBox, WritesTextToStandardErrorWithoutDisplay)
{
    // With no display to open a box on, the text goes to standard error as title, colon and
    // message.
    unsetenv("DISPLAY");
    ::testing::internal::CaptureStderr();
    kobl_message_box("Problem starting Quellix", "Can't find game data\n");
    kobl_message_box("Error", "%s", "Out of virtual memory");
    std::string long_text(3000, 'y');
    kobl_message_box("Long", "%s", long_text.c_str());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Problem starting Quellix: Can't find game data\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Error: Out of virtual memory\n"), std::string::npos) << err;
    // Cut to 1023 characters.
    EXPECT_NE(err.find("Long: " + std::string(1023, 'y') + "\n"), std::string::npos);
    // No run of 1024 letters may appear, so the cut is exact and not merely a lower bound.
    EXPECT_EQ(err.find(std::string(1024, 'y')), std::string::npos);
}
