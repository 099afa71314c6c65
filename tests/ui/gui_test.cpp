// The widget kit without a window: the 4:3 frame layout, the stored rectangles,
// the mouse hit tests and the key tables of every widget.
#include "ui/gui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "assets/font.h"
#include "ui/gui_sink.h"
#include "ui/ui_window.h"

namespace {

enum { ENTER = 300, KP_ENTER, LEFT, RIGHT, MOUSE };

class Gui : public ::testing::Test {
protected:
    void SetUp() override
    {
        key_enter = ENTER;
        key_keypad_enter = KP_ENTER;
        key_left = LEFT;
        key_right = RIGHT;
        key_mouse_left = MOUSE;
        mouse_x = mouse_y = 0;
    }
};

PixelRect rect_at(float px, float py, float sx, float sy, float w)
{
    GuiPen pen{px, py};
    GuiScale scale{sx, sy};
    PixelRect r;
    gui_widget_rect(&pen, &scale, w, &r);
    return r;
}

} // namespace

TEST_F(Gui, FourThreeWindowHasNoMargin)
{
    GuiView v{4.0f / 3.0f, 1.0f, 1024, 768};
    GuiFrame f;
    gui_frame_layout(&v, 24.0f, 2.0f, -3.0f, &f);
    EXPECT_FLOAT_EQ(f.pen.x, 2.0f);
    EXPECT_FLOAT_EQ(f.pen.y, -3.0f);
    EXPECT_FLOAT_EQ(f.scale.sx, 1024.0f / 32.0f);
    EXPECT_FLOAT_EQ(f.scale.sx, 768.0f / 24.0f);
    EXPECT_FLOAT_EQ(f.scale.sy, -f.scale.sx);
    EXPECT_FLOAT_EQ(f.s, 1.5f * v.half_width / 24.0f);
}

TEST_F(Gui, WideWindowIsPillarBoxed)
{
    GuiView v{16.0f / 9.0f, 1.0f, 1280, 720};
    GuiFrame f;
    gui_frame_layout(&v, 32.0f, 0.0f, 0.0f, &f);
    EXPECT_FLOAT_EQ(f.scale.sx, 720.0f / 32.0f);
    EXPECT_FLOAT_EQ(f.scale.sy, -720.0f / 32.0f);
    EXPECT_FLOAT_EQ(f.tx, -4.0f / 3.0f);
    EXPECT_FLOAT_EQ(f.ty, 1.0f);
    PixelRect r;
    gui_widget_rect(&f.pen, &f.scale, 4.0f, &r);
    EXPECT_NEAR(r.x0, (1280 - 720 * 4 / 3) / 2, 1);
    EXPECT_EQ(r.y1, 0); // the line at y 0..1 lies above the top edge
}

TEST_F(Gui, TallWindowIsLetterBoxed)
{
    // 800 x 800: the 4:3 area is 600 pixels tall, starting 100 pixels down.
    GuiView v{1.0f, 1.0f, 800, 800};
    GuiFrame f;
    gui_frame_layout(&v, 30.0f, 0.0f, -1.0f, &f);
    EXPECT_FLOAT_EQ(f.scale.sx, 800.0f / 40.0f);
    EXPECT_FLOAT_EQ(f.tx, -1.0f);
    EXPECT_FLOAT_EQ(f.ty, 0.75f);
    PixelRect r;
    gui_widget_rect(&f.pen, &f.scale, 40.0f, &r);
    EXPECT_NEAR(r.y0, 100, 1);
    EXPECT_NEAR(r.y1, 120, 1);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.x1, 800);
}

TEST_F(Gui, NoViewGivesRectanglesThatHoldNothing)
{
    GuiView v{0.0f, 0.0f, 0, 0};
    GuiFrame f;
    gui_frame_layout(&v, 24.0f, 1.0f, -1.0f, &f);
    PixelRect r;
    gui_widget_rect(&f.pen, &f.scale, 10.0f, &r);
    mouse_x = mouse_y = 0;
    EXPECT_EQ(gui_mouse_in_rect(&r), 0);
}

TEST_F(Gui, WidgetRectCoversTheLineAndTruncates)
{
    PixelRect r = rect_at(1.5f, -2.0f, 10.3f, -10.3f, 4.0f);
    EXPECT_EQ(r.x0, 15);  // 15.45
    EXPECT_EQ(r.x1, 56);  // 56.65
    EXPECT_EQ(r.y0, 10);  // 10.3
    EXPECT_EQ(r.y1, 20);  // 20.6
}

TEST_F(Gui, HitTestsAreStrictAndSkipHiddenWidgets)
{
    PixelRect a{10, 10, 20, 20}, b{15, 15, 40, 40}, hidden GUI_NO_RECT, zero{0, 0, 0, 0};
    PixelRect *table[] = {&hidden, &zero, &a, &b, nullptr};
    struct {
        int x, y, want;
    } cases[] = {
        {15, 15, 2}, {16, 16, 2},  // first match wins where they overlap
        {20, 16, 3}, {30, 30, 3},  // a's right edge belongs to b only
        {10, 12, -1}, {12, 10, -1}, {40, 20, -1}, {20, 40, -1},  // edges hit nothing
        {-1, -1, -1}, {0, 0, -1},
    };
    for (auto &c : cases) {
        mouse_x = c.x;
        mouse_y = c.y;
        EXPECT_EQ(gui_item_under_mouse(table), c.want) << c.x << "," << c.y;
    }
    PixelRect *empty[] = {nullptr};
    mouse_x = mouse_y = 15;
    EXPECT_EQ(gui_item_under_mouse(empty), -1);
    EXPECT_EQ(gui_item_under_mouse(nullptr), -1);
    gui_rect_reset(&a);
    mouse_x = mouse_y = 16;
    EXPECT_EQ(gui_item_under_mouse(table), 3);
}

TEST_F(Gui, ButtonPressedByEnterSpaceOrClickInside)
{
    MenuButton button{"Go", {10, 10, 50, 30}};
    struct {
        int code, mx, my, want;
    } cases[] = {
        {ENTER, 0, 0, 1}, {KP_ENTER, 0, 0, 1}, {' ', 0, 0, 1}, {MOUSE, 20, 20, 1},
        {MOUSE, 60, 20, 0}, {MOUSE, 10, 20, 0}, {LEFT, 20, 20, 0}, {'a', 20, 20, 0}, {GUI_KEY_DRAG, 20, 20, 0},
    };
    for (auto &c : cases) {
        mouse_x = c.mx;
        mouse_y = c.my;
        EXPECT_EQ(gui_button_pressed(&button, c.code), c.want) << c.code;
    }
}

TEST_F(Gui, ChoiceKeysStepAndWrap)
{
    const char *values[] = {"Off", "Low", "High"};
    struct {
        int index, code, mx, want;
    } cases[] = {
        {0, RIGHT, 0, 1}, {2, RIGHT, 0, 0}, {2, ENTER, 0, 0}, {1, KP_ENTER, 0, 2}, {1, ' ', 0, 2},
        {0, LEFT, 0, 2}, {2, LEFT, 0, 1},
        {1, MOUSE, 20, 2}, {1, MOUSE, 200, 1},  // a click outside the rect changes nothing
        {1, 'x', 0, 1}, {1, GUI_KEY_DRAG, 20, 1},
        {7, 'x', 0, 0}, {-3, 'x', 0, 2},  // a stray index wraps into range
    };
    for (auto &c : cases) {
        ChoiceOption o{"Detail", values, 3, c.index, {10, 10, 50, 30}};
        mouse_x = c.mx;
        mouse_y = 20;
        gui_choice_key(&o, c.code);
        EXPECT_EQ(o.index, c.want) << c.index << " code " << c.code;
    }
}

TEST_F(Gui, ChoiceWithoutValuesStaysPut)
{
    const char *values[] = {"A"};
    ChoiceOption none{"Track", nullptr, 0, 0, {0, 0, 10, 10}};
    ChoiceOption zero_count{"Track", values, 0, 0, {0, 0, 10, 10}};
    ChoiceOption null_values{"Track", nullptr, 3, 1, {0, 0, 10, 10}};
    for (ChoiceOption *o : {&none, &zero_count, &null_values}) {
        int before = o->index;
        for (int code : {RIGHT, LEFT, ENTER})
            gui_choice_key(o, code);
        EXPECT_EQ(o->index, before);
        EXPECT_STREQ(gui_choice_text(o), "");
    }
    ChoiceOption stray{"Track", values, 1, 5, {0, 0, 10, 10}};
    EXPECT_STREQ(gui_choice_text(&stray), "");
    stray.index = 0;
    EXPECT_STREQ(gui_choice_text(&stray), "A");
}

namespace {

// A slider laid out at pen (0, -1), 10 pixels per unit, 30 units wide, split 0.5:
// rect 0..300 x 0..10, bar 151..300.
NumberOption test_slider(double value)
{
    NumberOption o{"Volume", value, 0.5, 0.0, 10.0, {-1, -1, -1, -1}, 0, 0};
    GuiPen pen{0.0f, -1.0f};
    GuiScale scale{10.0f, -10.0f};
    gui_widget_rect(&pen, &scale, 30.0f, &o.rect);
    gui_slider_bar(&o, &pen, &scale, 30.0f, 0.5f);
    return o;
}

} // namespace

TEST_F(Gui, SliderBarSpanEndsAtTheRectangle)
{
    NumberOption o = test_slider(0.0);
    EXPECT_EQ(o.rect.x0, 0);
    EXPECT_EQ(o.rect.x1, 300);
    EXPECT_EQ(o.bar_x0, 151);
    EXPECT_EQ(o.bar_x1, o.rect.x1);
}

TEST_F(Gui, SliderKeysAndClicks)
{
    struct {
        double value;
        int code, mx, my;
        double want;
    } cases[] = {
        {5.0, LEFT, 0, 5, 4.5}, {5.0, RIGHT, 0, 5, 5.5},
        {0.2, LEFT, 0, 5, 0.0}, {9.8, RIGHT, 0, 5, 10.0},  // clamped
        {5.0, MOUSE, 151, 5, 0.0}, {5.0, MOUSE, 299, 5, 10.0},
        {5.0, MOUSE, 225, 5, 5.0},              // 74/149 of the range, to the nearest step
        {5.0, GUI_KEY_DRAG, 188, 5, 2.5},       // dragging works like clicking
        {5.0, MOUSE, 136, 5, 0.0},              // 15 pixels left of the bar: min
        {5.0, MOUSE, 131, 5, 5.0},              // 20 pixels left: nothing
        {5.0, MOUSE, 300, 5, 5.0},              // on the right edge: outside the rect
        {5.0, MOUSE, 200, 10, 5.0},             // on the bottom edge
        {5.0, ENTER, 200, 5, 5.0}, {5.0, 'a', 200, 5, 5.0},
    };
    for (auto &c : cases) {
        NumberOption o = test_slider(c.value);
        mouse_x = c.mx;
        mouse_y = c.my;
        gui_slider_key(&o, c.code);
        EXPECT_DOUBLE_EQ(o.value, c.want) << c.value << " code " << c.code << " at " << c.mx;
    }
}

TEST_F(Gui, SliderValuesAreSinglePrecision)
{
    NumberOption o{"Fov", 0.1, 0.1, 0.1, 1.0, {0, 0, 10, 10}, 1, 9};
    gui_slider_key(&o, RIGHT);
    EXPECT_EQ(o.value, (double)(float)0.2);
    o.value = 0.15;
    gui_slider_key(&o, LEFT);
    EXPECT_EQ(o.value, (double)(float)0.1);  // the bound taken in single precision
}

TEST_F(Gui, SliderGuards)
{
    // A bar drawn with no width: clicks on it change nothing, arrows still work.
    NumberOption collapsed{"X", 5.0, 1.0, 0.0, 10.0, {0, 0, 100, 10}, 60, 60};
    mouse_x = 60;
    mouse_y = 5;
    gui_slider_key(&collapsed, MOUSE);
    gui_slider_key(&collapsed, GUI_KEY_DRAG);
    EXPECT_EQ(collapsed.value, 5.0);
    collapsed.bar_x1 = 50; // inverted
    gui_slider_key(&collapsed, MOUSE);
    EXPECT_EQ(collapsed.value, 5.0);
    gui_slider_key(&collapsed, RIGHT);
    EXPECT_EQ(collapsed.value, 6.0);

    NumberOption no_step{"X", 5.0, 0.0, 0.0, 10.0, {0, 0, 100, 10}, 10, 90};
    gui_slider_key(&no_step, MOUSE);
    EXPECT_EQ(no_step.value, 5.0);

    // An empty range shows an empty bar.
    NumberOption flat{"X", 3.0, 1.0, 3.0, 3.0, {0, 0, 100, 10}, 10, 90};
    EXPECT_EQ(gui_slider_fraction(&flat), 0.0f);
    gui_slider_key(&flat, MOUSE);
    EXPECT_EQ(flat.value, 3.0);
    NumberOption over{"X", 30.0, 1.0, 0.0, 10.0, {0, 0, 100, 10}, 10, 90};
    EXPECT_EQ(gui_slider_fraction(&over), 1.0f);
    over.value = -4.0;
    EXPECT_EQ(gui_slider_fraction(&over), 0.0f);
    over.value = 2.5;
    EXPECT_FLOAT_EQ(gui_slider_fraction(&over), 0.25f);
}

TEST_F(Gui, SliderReservesTheWidthOfMaxOrOfAThousand)
{
    Font saved = main_font;
    std::memset(main_font.advance, 0, sizeof main_font.advance);
    for (int c = '0'; c <= '9'; c++)
        main_font.advance[c] = 0.5f;
    main_font.advance[(int)'.'] = 0.25f;
    EXPECT_FLOAT_EQ(gui_slider_reserve(10.0), 4 * 0.5f + 0.25f + 2 * 0.5f);      // "1000.00"
    EXPECT_FLOAT_EQ(gui_slider_reserve(1000.0), 4 * 0.5f + 0.25f + 2 * 0.5f);
    EXPECT_FLOAT_EQ(gui_slider_reserve(25000.0), 5 * 0.5f + 0.25f + 2 * 0.5f);   // "25000.00"
    EXPECT_GT(gui_slider_reserve(1e300), 0.0f);  // a huge max stays in the buffer
    main_font = saved;
}

namespace {

struct TextCase {
    const char *text;
    int max_len, caret, insert, code;
    const char *want;
    int want_caret;
};

} // namespace

TEST_F(Gui, TextFieldKeys)
{
    const TextCase cases[] = {
        {"abc", 5, 1, 1, LEFT, "abc", 0}, {"abc", 5, 0, 1, LEFT, "abc", 0},
        {"abc", 5, 2, 1, RIGHT, "abc", 3}, {"abc", 5, 3, 1, RIGHT, "abc", 3},
        {"abc", 5, 2, 1, 8, "ac", 1}, {"abc", 5, 0, 1, 8, "abc", 0},
        {"abc", 5, 1, 1, 127, "ac", 1}, {"abc", 5, 3, 1, 127, "abc", 3},
        {"abc", 5, 1, 1, 'X', "aXbc", 2}, {"abc", 5, 3, 1, 'X', "abcX", 4},
        {"abc", 5, 1, 0, 'X', "aXc", 2}, {"abc", 5, 3, 0, 'X', "abcX", 4},
        {"abcde", 5, 0, 1, 'X', "Xabcd", 1},  // full insert field drops its last character
        {"abcd", 5, 2, 1, 'X', "abXcd", 3},   // one short of full: nothing lost
        {"abcde", 5, 5, 1, 'X', "abcde", 5}, {"abcde", 5, 5, 0, 'X', "abcde", 5},
        {"abcde", 5, 4, 0, 'X', "abcdX", 5},
        {"", 3, 0, 1, ' ', " ", 1}, {"", 3, 0, 0, '~', "~", 1},
        {"abc", 5, 1, 1, 31, "abc", 1}, {"abc", 5, 1, 1, 200, "abc", 1},  // not printable
        {"abc", 5, 1, 1, ENTER, "abc", 1}, {"abc", 5, 1, 1, 1000, "abc", 1},  // keys
        {"abc", 5, 9, 0, 'X', "abcX", 4},  // a caret past the text stands at its end
        {"abc", 5, 9, 1, 8, "ab", 2}, {"abc", 5, -2, 1, 'X', "Xabc", 1},
        {"", 0, 0, 1, 'X', "", 0},  // no room at all
    };
    for (const TextCase &c : cases) {
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        std::strcpy(buf, c.text);
        TextOption t{"Name", c.max_len, buf, c.caret, c.insert, {0, 0, 0, 0}};
        gui_textfield_key(&t, c.code);
        std::string what = std::string(c.text) + " caret " + std::to_string(c.caret) + " code " + std::to_string(c.code);
        EXPECT_STREQ(buf, c.want) << what;
        EXPECT_EQ(t.caret, c.want_caret) << what;
        EXPECT_EQ(buf[c.max_len + 1], '#') << what; // nothing written past the field
    }
}

TEST_F(Gui, TypingAfterATextWasShortened)
{
    char buf[9] = "";
    TextOption t{"Name", 8, buf, 0, 1, {0, 0, 0, 0}};
    gui_textfield_set(&t, "longname!");
    EXPECT_STREQ(buf, "longname");
    t.caret = 8;
    gui_textfield_set(&t, "ab");
    gui_textfield_key(&t, 'c');
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(t.caret, 3);
}

// A text wider than its field shows the characters around the caret that fit in the
// box, the caret's block inside too; a text that fits is drawn whole.
TEST_F(Gui, ALongTextShowsThePartAroundTheCaretInsideTheField)
{
    Font saved = main_font;
    for (float &a : main_font.advance)
        a = 0.5f;
    // Width 12, split 0.5: the box starts at 6.125 and is 5.875 wide, 11 characters.
    const float box0 = 6.125f, room = 5.875f;
    const struct {
        const char *text;
        int caret, highlighted;
        const char *shown;
        float caret_x;  // from the box's left edge; < 0: no caret
    } cases[] = {
        {"abcdefghijklmnopqrst", 20, 1, "klmnopqrst", 5.0f},  // typing at the end
        {"abcdefghijklmnopqrst", 0, 1, "abcdefghijk", 0.0f},
        {"abcdefghijklmnopqrst", 15, 1, "fghijklmnop", 5.0f},
        {"abcdefghijklmnopqrst", 20, 0, "klmnopqrst", -1},  // the same part without the caret
        {"abcdefghijk", 11, 1, "abcdefghijk", 5.5f},        // fits, the caret's block reaches past
        {"ab", 1, 1, "ab", 0.5f},
        {"abcdefghijklmnopqrst", 30, 1, "klmnopqrst", -1},  // a stale caret: the end, no block
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " caret " + std::to_string(c.caret));
        char buf[64];
        std::strcpy(buf, c.text);
        TextOption field{"Name", 63, buf, c.caret, 1, GUI_NO_RECT};
        GuiPen pen{0, 0};
        GuiScale scale{10, -10};
        gui_record_begin();
        gui_textfield_draw(&field, c.highlighted, &pen, &scale, 12.0f, 0.0f, 0.5f);
        gui_record_end();
        ASSERT_FALSE(gui_records.empty());
        const GuiRecord &text = gui_records.back();
        ASSERT_EQ(text.kind, GuiRecord::TEXT);
        EXPECT_EQ(text.text, c.shown);
        EXPECT_FLOAT_EQ(text.x0, box0);
        const GuiRecord *caret = nullptr;
        for (const GuiRecord &r : gui_records)
            if (r.kind == GuiRecord::QUAD && r.flag)
                caret = &r;
        if (c.caret_x < 0) {
            EXPECT_EQ(caret, nullptr);
            continue;
        }
        ASSERT_NE(caret, nullptr);
        EXPECT_FLOAT_EQ(caret->x0 - box0, c.caret_x);
        EXPECT_FLOAT_EQ(caret->x1 - caret->x0, 0.5f);
        if (std::strlen(c.text) > 11) {
            EXPECT_LE(caret->x1 - box0, room);
        }
    }
    main_font = saved;
}
