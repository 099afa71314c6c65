// SDL joysticks as the window's devices, driven through SDL's virtual joysticks
// (no display needed).
#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <cstring>
#include <string>
#include <vector>
#include "platform/kobl_input.h"
#include "platform/kobl_window_internal.h"

namespace {

// Drives the input layer with two SDL virtual joysticks and checks names, axis reads, open counts
// and button events. The fixture attaches both joysticks before it opens input on a window record.
// Tests then change virtual axes and buttons through held() and read the outcome with
// kobl_axis_read or events(). held() also serves as the probe for whether the first joystick is
// open, so it gives a handle only after an axis or button of that device has been taken.
class Joysticks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(kobl_sdl_init(SDL_INIT_JOYSTICK), 1);
        ASSERT_EQ(SDL_NumJoysticks(), 0) << "a real joystick would shift the names";
        // Two axes, four buttons, no hats; the second joystick gets three axes and two buttons, so
        // the counts tell the devices apart.
        first = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
        second = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 2, 0);
        ASSERT_EQ(first, 0) << SDL_GetError();
        ASSERT_EQ(second, 1) << SDL_GetError();
        // The instance id stays with the joystick, while a device index can shift.
        first_id = SDL_JoystickGetDeviceInstanceID(first);
        window = kobl_window_alloc_record("joysticks");
        kobl_input_open(window);
        // Attaching queues SDL device events; dropping them lets a test see just what it causes
        // itself.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        kobl_input_close(window);
        kobl_window_free_record(window);
        // The higher index goes first, because detaching 0 would move the second joystick down to
        // index 0.
        SDL_JoystickDetachVirtual(1);
        SDL_JoystickDetachVirtual(0);
        kobl_sdl_quit(SDL_INIT_JOYSTICK);
    }
    // The SDL handle our device holds (NULL while the device is closed).
    SDL_Joystick *held() { return SDL_JoystickFromInstanceID(first_id); }

    // Drains the queue, so each call returns what has happened since the previous one.
    std::vector<std::pair<uint32_t, int>> events()
    {
        std::vector<std::pair<uint32_t, int>> out;
        uint32_t code;
        int pressed;
        while (kobl_next_event_untimed(window, &code, &pressed))
            out.push_back({code, pressed});
        return out;
    }

    KoblWindow *window = nullptr;
    int first = -1, second = -1;
    SDL_JoystickID first_id = -1;
};

TEST_F(Joysticks, DevicesAreNamedByInstanceWithTheirAxes)
{
    KoblDevice *one = kobl_device_find(window, "Joystick1");
    KoblDevice *two = kobl_device_find(window, "Joystick2");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(kobl_device_find(window, "cursor"), nullptr);
    EXPECT_EQ(one->axis_count, 2);
    EXPECT_EQ(one->button_count, 4);
    EXPECT_EQ(two->axis_count, 3);
    EXPECT_NE(one->id, two->id);
    EXPECT_NE(one->id, 0);
    // The low 16 bits are left free for the button number: button 3 has the code id + 3.
    EXPECT_EQ(one->id & 0xffff, 0);

    std::vector<std::string> names;
    // The list ends with a null pointer. The cursor device exists too but adds no name here.
    for (const char *const *n = kobl_get_axis_names(window); *n; n++)
        names.push_back(*n);
    EXPECT_EQ(names, (std::vector<std::string>{"Joystick1 axis 0", "Joystick1 axis 1", "Joystick2 axis 0",
                                               "Joystick2 axis 1", "Joystick2 axis 2"}));
}

TEST_F(Joysticks, AxesReadThroughAliasesAndClampToPlusMinus32767)
{
    AxisHandle *x = kobl_axis_open(window, "joystick-a-x");
    AxisHandle *y = kobl_axis_open(window, "joystick-a-y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    SDL_Joystick *joystick = held();
    ASSERT_NE(joystick, nullptr);
    SDL_JoystickSetVirtualAxis(joystick, 0, 12345);
    SDL_JoystickSetVirtualAxis(joystick, 1, -32768);
    // No event is pumped between the set and the read, so the read itself has to fetch the new
    // state.
    EXPECT_EQ(kobl_axis_read(x), 12345);
    // -32768 comes back as -32767, which keeps the range symmetric.
    EXPECT_EQ(kobl_axis_read(y), -32767);
    SDL_JoystickSetVirtualAxis(joystick, 1, 32767);
    EXPECT_EQ(kobl_axis_read(y), 32767);
    kobl_axis_close(x);
    kobl_axis_close(y);
}

TEST_F(Joysticks, AnAxisBeyondTheDevicesCountGivesNull)
{
    // Joystick1 has axes 0 and 1, so 2 is the first index out of range; the same index is valid on
    // Joystick2.
    EXPECT_EQ(kobl_axis_open(window, "Joystick1.axis[2]"), nullptr);
    EXPECT_EQ(kobl_axis_open(window, "Joystick1 axis 5"), nullptr);
    AxisHandle *third = kobl_axis_open(window, "Joystick2.axis[2]");
    EXPECT_NE(third, nullptr);
    kobl_axis_close(third);
    // The refused opens must not leave Joystick1 open behind them.
    EXPECT_EQ(held(), nullptr);
}

TEST_F(Joysticks, TwoHandlesOpenTheJoystickOnceAndCloseItOnce)
{
    EXPECT_EQ(held(), nullptr);
    AxisHandle *a = kobl_axis_open(window, "Joystick1.axis[0]");
    AxisHandle *b = kobl_axis_open(window, "Joystick1.axis[1]");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Each axis handle adds one to the device's count, even though SDL opened the joystick once.
    EXPECT_EQ(kobl_device_find(window, "Joystick1")->open_count, 2);
    EXPECT_NE(held(), nullptr);
    kobl_axis_close(a);
    EXPECT_NE(held(), nullptr);
    kobl_axis_close(b);
    // One SDL open, one SDL close: the joystick is no longer open.
    EXPECT_EQ(held(), nullptr);
}

TEST_F(Joysticks, BoundButtonsSendPressesAndReleases)
{
    uint32_t fire = 0, other = 0;
    // The alias counts buttons from 1, the full name from 0: "joystick-a-1" is button 0,
    // "Joystick1 button 3" is button 3.
    ASSERT_EQ(kobl_button_code_from_name(window, &fire, "joystick-a-1"), 1);
    ASSERT_EQ(kobl_button_code_from_name(window, &other, "Joystick1 button 3"), 1);
    KoblDevice *one = kobl_device_find(window, "Joystick1");
    EXPECT_EQ(fire, (uint32_t)one->id);
    EXPECT_EQ(other, (uint32_t)one->id + 3);
    EXPECT_EQ(one->active, 1);
    // Starts at a nonzero value to prove that a refused name also clears the output.
    uint32_t refused = 5;
    EXPECT_EQ(kobl_button_code_from_name(window, &refused, "Joystick1.key[4]"), 0);
    EXPECT_EQ(refused, 0u);
    EXPECT_STREQ(kobl_code_name(window, other), "Joystick1 button 3");

    SDL_Joystick *joystick = held();
    ASSERT_NE(joystick, nullptr);
    SDL_JoystickSetVirtualButton(joystick, 0, SDL_PRESSED);
    EXPECT_EQ(events(), (std::vector<std::pair<uint32_t, int>>{{fire, 1}}));
    SDL_JoystickSetVirtualButton(joystick, 3, SDL_PRESSED);
    EXPECT_EQ(events(), (std::vector<std::pair<uint32_t, int>>{{other, 1}}));
    SDL_JoystickSetVirtualButton(joystick, 0, SDL_RELEASED);
    EXPECT_EQ(events(), (std::vector<std::pair<uint32_t, int>>{{fire, 0}}));

    // A poll sees the change first; SDL's own event for it then adds nothing.
    SDL_JoystickSetVirtualButton(joystick, 3, SDL_RELEASED);
    kobl_poll_devices(window);
    EXPECT_EQ(events(), (std::vector<std::pair<uint32_t, int>>{{other, 0}}));

    // An active device stays open when its axis handles close.
    AxisHandle *x = kobl_axis_open(window, "Joystick1.axis[0]");
    kobl_axis_close(x);
    EXPECT_NE(held(), nullptr);
}

TEST_F(Joysticks, UnboundJoysticksSendNoButtonEvents)
{
    // An axis handle opens the device but binds no button, so it does not become a source of
    // button events.
    AxisHandle *x = kobl_axis_open(window, "Joystick1.axis[0]");
    ASSERT_NE(x, nullptr);
    SDL_JoystickSetVirtualButton(held(), 0, SDL_PRESSED);
    EXPECT_TRUE(events().empty());
    kobl_axis_close(x);
}

} // namespace
