// Input devices without SDL: ids, names, button codes, and axis handles.
#include <gtest/gtest.h>
#include <cstring>
#include "platform/kobl_input.h"
#include "platform/kobl_util.h"
#include "platform/kobl_window_internal.h"

namespace {

// Exercises the device layer on a bare window record, using devices whose callbacks are fakes. The
// fakes count their calls in the shared counts, which SetUp resets, so a test can tell how often
// the layer reached a device. The add helper names, numbers and lists each device, so names and
// ids depend on the order of the calls. TearDown closes the devices before it frees the record
// that lists them.
struct Counts {
    int activates, opens, closes, destroys;
    int open_result = 1;
};
Counts counts;

int fake_activate(KoblDevice *)
{
    counts.activates++;
    return 1;
}
int fake_open(KoblDevice *)
{
    counts.opens++;
    return counts.open_result;
}
void fake_close(KoblDevice *)
{
    counts.closes++;
}
int fake_read(KoblDevice *, int index)
{
    // The index is part of the value, so a reading shows which axis the handle passed on: axis 1
    // reads 101.
    return 100 + index;
}
void fake_destroy(KoblDevice *device)
{
    counts.destroys++;
    // The layer leaves freeing to this callback, so a destroy that only counted would leak the
    // device.
    kobl_device_free(device);
}

class Devices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parentheses matter: they zero the four counters, which have no initialiser of their
        // own, and open_result becomes 1 again.
        counts = Counts();
        window = kobl_window_alloc_record("devices");
    }
    void TearDown() override
    {
        kobl_close_devices(window);
        kobl_window_free_record(window);
    }
    // The name is made unique first because the id is derived from it, and both are settled
    // against the devices already listed, before this one joins them. The window's list owns the
    // returned pointer until kobl_close_devices.
    KoblDevice *add(const char *name, int axes, int buttons)
    {
        char unique[80];
        kobl_device_unique_name(window, name, unique, sizeof unique);
        KoblDevice *d = kobl_device_alloc(unique);
        d->id = kobl_device_id(window, unique);
        d->axis_count = axes;
        d->button_count = buttons;
        d->activate = fake_activate;
        d->open = fake_open;
        d->close = fake_close;
        d->read_axis = fake_read;
        d->destroy = fake_destroy;
        kobl_device_add(window, d);
        return d;
    }
    KoblWindow *window = nullptr;
};

TEST_F(Devices, IdsHashTheNameAndMoveOnPastTakenOnes)
{
    // "ab": 'a' at the even position, 'b' at the odd one: 0x61 + 256 x 0x62.
    EXPECT_EQ(kobl_device_id(window, "ab"), 0x62610000);
    KoblDevice *first = add("abcd", 0, 1);
    // Both names have a and c at even positions, b and d at odd ones. The clash moves the id on by
    // 0x10000, as the low 16 bits are left for button numbers.
    KoblDevice *second = add("cbad", 0, 1); // the same sums, so the same hash
    EXPECT_EQ(second->id, first->id + 0x10000);
    // An empty name hashes to 0, which no device may have.
    EXPECT_EQ(kobl_device_id(window, ""), 0x10000);
    // Bytes are signed: "\xff" sums to 0xffff, so 0x7fff in 15 bits; the next
    // one after it wraps past 0 to 1.
    KoblDevice *top = add("\xff", 0, 1);
    EXPECT_EQ(top->id, 0x7fff0000);
    EXPECT_EQ(kobl_device_id(window, "\xff"), 0x10000);
}

TEST_F(Devices, NamesDropBlanksAndDotsAndGetSuffixes)
{
    EXPECT_STREQ(add("Game Pad", 0, 1)->name, "GamePad");
    EXPECT_STREQ(add("Game Pad", 0, 1)->name, "GamePad#2");
    EXPECT_STREQ(add("Game.Pad", 0, 1)->name, "GamePad#3");
    EXPECT_STREQ(add("Pad v1.0", 0, 1)->name, "Padv10");
    // A short buffer: the name is cut to leave room for the suffix.
    char small[8];
    // Nobody has the full name, but the seven characters that fit are "GamePad", which is taken,
    // so the suffix is needed even here.
    kobl_device_unique_name(window, "GamePadWithALongName", small, sizeof small);
    EXPECT_STREQ(small, "G#2");
}

TEST_F(Devices, ButtonCodesByNameRefuseNumbersOutsideTheDevice)
{
    KoblDevice *pad = add("Pad", 2, 4);
    KoblDevice *wide = add("Wide", 0, 300);
    struct Case {
        const char *name;
        uint32_t code;
    };
    // A code of 0 marks a name that must be refused. 4294967296 is 2 to the 32nd, which would pass
    // as button 0 if cut to 32 bits, and the longer number does not fit 64 bits either. Wide has
    // 300 buttons, yet 255 is the highest that a name can reach.
    const Case cases[] = {
        {"Pad.key[0]", (uint32_t)pad->id}, {"Pad.key[3]", (uint32_t)pad->id + 3},
        {"Pad button 2", (uint32_t)pad->id + 2}, {"Wide.key[255]", (uint32_t)wide->id + 255},
        {"Pad.key[4]", 0}, {"Pad.key[-1]", 0}, {"Pad button -1", 0}, {"Wide.key[256]", 0},
        {"Wide.key[4294967296]", 0}, {"Wide.key[99999999999999999999]", 0}, {"Pad.key[]", 0},
        {"Pad.key[x]", 0}, {"Nobody.key[0]", 0}, {"pad.key[0]", 0}, {"Pad", 0}, {"Pad button", 0},
        {"Space", 0x1039}, // key names come first
    };
    for (const Case &c : cases) {
        // Starting from 777 shows that a refused name sets the code to 0 and does not just leave
        // it alone.
        uint32_t code = 777;
        EXPECT_EQ(kobl_button_code_from_name(window, &code, c.name), c.code ? 1 : 0) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
    EXPECT_EQ(pad->active, 1);
    EXPECT_EQ(wide->active, 1);
    EXPECT_STREQ(kobl_code_name(window, (uint32_t)pad->id + 3), "Pad button 3");
    EXPECT_EQ(kobl_code_name(window, 0x12340000u), nullptr);
}

TEST_F(Devices, ButtonNamesGoThroughAliases)
{
    KoblDevice *pad = add("AliasPad", 0, 2);
    kobl_alias_add("test-fire", "AliasPad.key[1]");
    uint32_t code = 0;
    EXPECT_EQ(kobl_button_code_from_name(window, &code, "test-fire"), 1);
    EXPECT_EQ(code, (uint32_t)pad->id + 1);
}

TEST_F(Devices, TwoHandlesOpenTheDeviceOnceAndCloseItOnce)
{
    KoblDevice *pad = add("Pad", 2, 0);
    AxisHandle *a = kobl_axis_open(window, "Pad.axis[0]");
    AxisHandle *b = kobl_axis_open(window, "Pad axis 1");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The second handle only raises open_count; the device's own close waits until the count is
    // back at 0.
    EXPECT_EQ(counts.opens, 1);
    EXPECT_EQ(pad->open_count, 2);
    EXPECT_EQ(kobl_axis_read(a), 100);
    EXPECT_EQ(kobl_axis_read(b), 101);
    kobl_axis_close(a);
    EXPECT_EQ(counts.closes, 0);
    kobl_axis_close(b);
    EXPECT_EQ(counts.closes, 1);
    EXPECT_EQ(pad->open_count, 0);
    kobl_axis_close(nullptr);
}

TEST_F(Devices, AxesOutsideTheDeviceGiveNull)
{
    add("Pad", 2, 0);
    const char *bad[] = {"Pad.axis[2]", "Pad.axis[5]", "Pad.axis[-1]", "Pad axis 2", "Other.axis[0]",
                         "Pad.key[0]", "Pad.axis[99999999999]", ""};
    for (const char *name : bad)
        EXPECT_EQ(kobl_axis_open(window, name), nullptr) << name;
    // The axis number is checked before the device is opened, so a refused name leaves no open
    // without its close.
    EXPECT_EQ(counts.opens, 0);
}

TEST_F(Devices, AFailingOpenGivesNullAndLeavesTheCount)
{
    KoblDevice *pad = add("Pad", 1, 0);
    counts.open_result = 0;
    EXPECT_EQ(kobl_axis_open(window, "Pad.axis[0]"), nullptr);
    // A count left at 1 would make the next handle skip the device's open callback.
    EXPECT_EQ(pad->open_count, 0);
    counts.open_result = 1;
    AxisHandle *h = kobl_axis_open(window, "Pad.axis[0]");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(pad->open_count, 1);
    kobl_axis_close(h);
}

TEST_F(Devices, ClosingTheDevicesClosesOpenOnesThenDestroysAll)
{
    add("One", 1, 0);
    add("Two", 1, 0);
    AxisHandle *h = kobl_axis_open(window, "One.axis[0]");
    ASSERT_NE(h, nullptr);
    kobl_close_devices(window);
    EXPECT_EQ(counts.closes, 1);
    EXPECT_EQ(counts.destroys, 2);
    EXPECT_EQ(kobl_device_list(window), nullptr);
    // Plain free, since kobl_axis_close would go through the device that fake_destroy has already
    // freed.
    free(h); // the game closes its handles first; this one outlived its device
}

TEST_F(Devices, AxisNamesAreKeptOnce)
{
    kobl_add_axis_name(window, "Pad axis 0");
    kobl_add_axis_name(window, "Pad axis 1");
    kobl_add_axis_name(window, "Pad axis 0");
    ASSERT_EQ(window->axis_list.count, 2);
    const char **items = (const char **)window->axis_list.items;
    EXPECT_STREQ(items[0], "Pad axis 0");
    EXPECT_STREQ(items[1], "Pad axis 1");
}

} // namespace
