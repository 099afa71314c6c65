/*
 * Feeds the network client through net_hooks, a table of callbacks filled by net_hooks_install, so
 * menu options, the open screen and the track list are read at the moment of each call.
 * net_apply_options works the other way, storing the command line's settings directly in the
 * client's globals.
 */
#include "frontend/net_hooks.h"

#include "frontend/cmdline.h"
#include "frontend/main_routine.h"
#include "frontend/track_list.h"
#include "frontend/menu.h"
#include "ui/options.h"
#include "race/net.h"
#include "race/session.h"

#include <cstring>

namespace {

const char *or_empty(const char *s)
{
    return s ? s : "";
}

void local_rider(NetLocalRider *out)
{
    // Zeroed first, so without a session hook the skins come out as empty strings and not as null.
    SessionRiderDesc d{};
    if (session_hooks.local_rider)
        session_hooks.local_rider(&d);
    out->bike = d.bike;
    out->gear = or_empty(d.body_skin);
    out->graphics = or_empty(d.bike_skin);
    out->wheels = or_empty(d.wheel_skin);
    out->helmet = or_empty(d.head_skin);
    out->number = or_empty(opt_number.text);
    out->name = or_empty(opt_name.text);
}

int record_demo(void) { return opt_record.index; }
int arcade_option(void) { return opt_arcade.index; }
int rider_info_menu_open(void) { return menu_screen == MENU_BIKE_SETUP || menu_screen == MENU_CHOOSER; }

const char *find_track(const char *folder)
{
    // A negative index means the folder is not listed, and the caller gets null.
    int i = track_list_index(folder);
    return i >= 0 ? track_dirs[i] : nullptr;
}

} // namespace

void net_hooks_install(void)
{
    net_hooks.local_rider = local_rider;
    net_hooks.record_demo = record_demo;
    net_hooks.arcade_option = arcade_option;
    net_hooks.rider_info_menu_open = rider_info_menu_open;
    net_hooks.find_track = find_track;
}

void net_apply_options(const CmdlineOptions *opts)
{
    net_server_address = opts->net_server_address;
    net_password = opts->net_password;
    net_fake_lag = opts->fake_lag;
    net_fake_loss = opts->fake_loss;
}
