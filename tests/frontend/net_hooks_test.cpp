// The game online, run in this process on a record window (no display, no GL context)
// with the build's data, joined to the test race server: the rider info it sends
// names this rider's bike, riding gear, bike and wheel graphics and helmet, each field
// read back from the packet's layout; a chat line typed into the console, key by key,
// reaches the server as a chat message from this rider; a rider change made on Bike
// Setup while racing goes out once as rider info when the screen closes, and a chat
// line typed after it still goes out.
#include "frontend/main_routine.h"

#include "ui/gui.h"
#include "frontend/console.h"
#include "frontend/menu.h"
#include "platform/kobl_input.h"
#include "race/net.h"
#include "race/race.h"
#include "ui/gear_lists.h"
#include "ui/options.h"
#include "tests/support/game_inproc.h"
#include "tests/support/race_server.h"
#include "tests/support/track_hash.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const int32_t OWN_SLOT = 2, OWN_ID = 4242;

// A rider info text cut at its separators: "bike|gear|graphics|wheels|helmet\nnumber\nname".
struct RiderInfo {
    std::vector<std::string> first;  // the fields of the first line
    std::string number, name;
    int lines = 0;
};

RiderInfo split_info(const std::string &text)
{
    RiderInfo r;
    std::vector<std::string> lines;
    size_t at = 0;
    for (;;) {
        size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos)
            break;
        at = nl + 1;
    }
    r.lines = (int)lines.size();
    at = 0;
    for (;;) {
        size_t bar = lines[0].find('|', at);
        r.first.push_back(lines[0].substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos)
            break;
        at = bar + 1;
    }
    if (lines.size() > 1)
        r.number = lines[1];
    if (lines.size() > 2)
        r.name = lines[2];
    return r;
}

// The data name the game's list holds for a choice, "" for "default".
std::string variant_file(const GrowArray &files, const ChoiceOption &choice)
{
    if (choice.index <= 0 || choice.index >= files.count)
        return "";
    return ((const char *const *)files.items)[choice.index];
}

struct Expected {
    std::string bike, gear, graphics, wheels, helmet, number, name;
};

// What the Bike Setup records hold now, and the file each variant's name stands for.
Expected chosen(const char *bike_prefix)
{
    Expected e;
    e.bike = gui_choice_text(&opt_bike);
    e.gear = variant_file(gear_body_files, opt_rider_texture);
    e.graphics = variant_file(gear_bike_files, opt_bike_texture);
    e.wheels = variant_file(gear_wheel_files, opt_wheel_texture);
    e.helmet = variant_file(gear_head_files, opt_head_texture);
    e.number = opt_number.text;
    e.name = opt_name.text;
    const struct {
        const std::string &file;
        std::string prefix;
        const ChoiceOption &choice;
    } checks[] = {{e.gear, "rider_body-", opt_rider_texture},
                  {e.graphics, bike_prefix, opt_bike_texture},
                  {e.wheels, "wheels-", opt_wheel_texture},
                  {e.helmet, "rider_head-", opt_head_texture}};
    for (const auto &c : checks) {
        // "@", the folder if any, the file.
        std::string want = c.prefix + gui_choice_text(&c.choice) + ".png";
        if (c.file.empty() || c.file[0] != '@') {
            ADD_FAILURE() << c.choice.label << ": " << c.file << " index " << c.choice.index;
            continue;
        }
        size_t slash = c.file.rfind('/');
        EXPECT_EQ(c.file.substr(slash == std::string::npos ? 1 : slash + 1), want) << c.file;
    }
    return e;
}

void expect_info(const std::string &text, const Expected &e)
{
    SCOPED_TRACE(text);
    RiderInfo r = split_info(text);
    EXPECT_EQ(r.lines, 3);
    ASSERT_EQ(r.first.size(), 5u);
    EXPECT_EQ(r.first[0], e.bike);
    EXPECT_EQ(r.first[1], e.gear);
    EXPECT_EQ(r.first[2], e.graphics);
    EXPECT_EQ(r.first[3], e.wheels);
    EXPECT_EQ(r.first[4], e.helmet);
    EXPECT_EQ(r.number, e.number);
    EXPECT_EQ(r.name, e.name);
}

double wall_now(void)
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class NetGame : public ::testing::Test {
protected:
    static inline int started = 0;
    static inline RaceServer *server = nullptr;
    static inline std::string address;

    static void SetUpTestSuite()
    {
        // The sample track's hash first: working it out takes folders of its own.
        RaceServerConfig c;
        c.track_dir = "oval";
        sample_track_hash("oval", c.track_hash);
        c.client_slot = OWN_SLOT;
        c.client_id = OWN_ID;
        c.grid_position = 0;
        c.remotes = {{5, "tx250(2009)||||\n31\nOra Vance", 0}};
        game_inproc_folders("net-hooks",
                            "video_mode=Windowed\nxres=640\nyres=480\nbike=tx250(2009)\nname=Tam Oakes\nnumber=64\n"
                            "rider_texture=alt1\nhead_texture=alt3\nbike_texture=alt1\nwheel_texture=alt2\n");

        server = race_server_open(c, 0);
        if (!server)
            return;
        race_server_start_thread(server, 120);
        address = "127.0.0.1:" + std::to_string(race_server_port(server));
        started = game_inproc_start({"quellix", "--nosound", "--connect", address}, 1);
    }
    static void TearDownTestSuite()
    {
        game_inproc_stop();
        race_server_close(server);
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(started) << "the game did not start";
    }

    static void passes(int n)
    {
        for (int i = 0; i < n; i++)
            ASSERT_EQ(main_loop_pass(), 1);
    }
    // Passes of the loop until done() holds, for at most seconds of the wall clock.
    static bool passes_until(const std::function<bool()> &done, double seconds)
    {
        double end = wall_now() + seconds;
        while (!done() && wall_now() < end)
            if (main_loop_pass() != 1)
                return false;
        return done();
    }
    // Passes for seconds of the wall clock.
    static void passes_for(double seconds)
    {
        passes_until([] { return false; }, seconds);
    }
    // A key pressed and released, as the window delivers it.
    static void key(int code)
    {
        kobl_post_event_now(main_window, (uint32_t)code, 1);
        kobl_post_event_now(main_window, (uint32_t)code, 0);
        passes(1);
    }
    static void keys(int code, int n)
    {
        for (int i = 0; i < n; i++)
            key(code);
    }
    static void type(const std::string &text)
    {
        for (char ch : text)
            key((unsigned char)ch);
    }
    // A chat line as a player sends it: the Chat key, the line, Enter, Esc.
    static void chat(const std::string &line)
    {
        ASSERT_EQ(menu_screen, MENU_NONE);
        key((int)opt_console_key.key_code);
        ASSERT_EQ(menu_screen, MENU_CONSOLE);
        type(line);
        EXPECT_STREQ(opt_console_line.text, line.c_str());
        key(key_enter);
        EXPECT_STREQ(opt_console_line.text, "") << "the line was refused";
        key(key_esc);
        EXPECT_EQ(menu_screen, MENU_NONE);
    }
    static size_t chats(void) { return race_server_log(server).chat.size(); }
    // The reliable message the server took for a chat line, checked field by field.
    static void expect_chat_taken(const std::string &line)
    {
        RaceServerLog log = race_server_log(server);
        int found = 0;
        for (const RaceServerReliable &r : log.reliables) {
            if (r.subtype != NETR_TEXT || r.payload != line)
                continue;
            found++;
            EXPECT_EQ(r.slot, OWN_SLOT) << line;
            EXPECT_EQ(r.id, OWN_ID) << line;
        }
        EXPECT_EQ(found, 1) << line;
    }
};

} // namespace

TEST_F(NetGame, ChatAndRiderInfoReachTheServerFromThisRider)
{
    ASSERT_TRUE(passes_until([] { return race_server_log(server).racing != 0; }, 60)) << "state " << net_state;
    ASSERT_EQ(net_state, NET_RACING);
    ASSERT_EQ(menu_screen, MENU_NONE);
    // The client info at the join: the configured rider, field by field.
    {
        SCOPED_TRACE("client info");
        expect_info(race_server_log(server).client_info, chosen("tx250-"));
    }
    EXPECT_TRUE(race_server_log(server).rider_infos.empty());

    chat("hello from the oval 64");
    ASSERT_TRUE(passes_until([] { return chats() >= 1; }, 5));
    expect_chat_taken("hello from the oval 64");

    // Bike Setup while racing: the main menu's sixth row; a new bike, then every
    // appearance choice moved on.
    key(key_esc);
    ASSERT_EQ(menu_screen, MENU_MAIN);
    keys(key_down, 5);
    key(key_enter);
    ASSERT_EQ(menu_screen, MENU_BIKE_SETUP);
    std::string bike_before = gui_choice_text(&opt_bike);
    keys(key_down, 3);
    key(key_right);
    ASSERT_NE(gui_choice_text(&opt_bike), bike_before);
    ASSERT_EQ(opt_bike_texture.index, 0) << "a new bike starts on its default graphics";
    keys(key_down, 3);
    keys(key_right, 2);  // Riding Gear
    key(key_down);
    keys(key_right, 2);  // Helmet: past the last one, back to the first
    key(key_down);
    key(key_right);      // Bike Graphics: the new bike's first
    key(key_down);
    key(key_left);       // Wheel Graphics: one back
    for (const ChoiceOption *c : {&opt_rider_texture, &opt_head_texture, &opt_bike_texture, &opt_wheel_texture})
        EXPECT_NE(c->index, 0) << c->label;
    // Not while the screen is open: the player may change more.
    passes_for(1.0);
    EXPECT_TRUE(race_server_log(server).rider_infos.empty());
    key(key_esc);
    ASSERT_EQ(menu_screen, MENU_NONE);
    ASSERT_TRUE(passes_until([] { return !race_server_log(server).rider_infos.empty(); }, 5));
    passes_for(1.5);
    RaceServerLog log = race_server_log(server);
    ASSERT_EQ(log.rider_infos.size(), 1u) << "sent once";
    {
        SCOPED_TRACE("rider info");
        const char *prefix = "";
        // The graphics prefix of the bike now chosen is the part of its file's base name
        // before the variant.
        std::string graphics = variant_file(gear_bike_files, opt_bike_texture);
        size_t slash = graphics.rfind('/');
        std::string base = graphics.substr(slash == std::string::npos ? 1 : slash + 1);
        std::string p = base.substr(0, base.size() - std::strlen(gui_choice_text(&opt_bike_texture)) - 4);
        prefix = p.c_str();
        EXPECT_EQ(p.back(), '-') << base;
        Expected e = chosen(prefix);
        expect_info(log.rider_infos[0], e);
        // Taken as rider info from this rider.
        for (const RaceServerReliable &r : log.reliables) {
            if (r.subtype != NETR_RIDER_INFO)
                continue;
            EXPECT_EQ(r.slot, OWN_SLOT);
            EXPECT_EQ(r.id, OWN_ID);
        }
    }
    EXPECT_EQ(net_out_queue, nullptr);

    // Chat after the change still goes out (past the two seconds between lines).
    passes_for(1.0);
    chat("after the change");
    ASSERT_TRUE(passes_until([] { return chats() >= 2; }, 5));
    expect_chat_taken("after the change");
    log = race_server_log(server);
    EXPECT_EQ(log.chat, (std::vector<std::string>{"hello from the oval 64", "after the change"}));
    EXPECT_EQ(log.rider_infos.size(), 1u);
    EXPECT_EQ(log.reliables_ahead, 0);
    EXPECT_EQ(net_state, NET_RACING);
}
