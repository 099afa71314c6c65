// Multiplayer: connect to and leave a race server, ask it for a restart, edit the
// server address with the history of the last sixteen servers, and list the
// riders on the server while racing.
#include "frontend/menu.h"

#include "assets/msg.h"
#include "ui/gui_sink.h"
#include "frontend/main_routine.h"
#include "race/net.h"
#include "race/udp.h"
#include "terrain/race_clock.h"

#include <cstdio>
#include <cstring>

// Handles the Multiplayer screen from drawing to key presses, and reaches the network through the
// menu_net table, whose default entries call the net code. Connecting stores the typed address in
// the history, copies it to net_server_buf and closes the menu. server_history_pos is the line
// reached with Page Up and Page Down, with 0 the newest and -1 meaning that no line is selected.
// The rider list is drawn only while racing() holds.
int32_t server_history_pos = -1;
char net_server_buf[128];

namespace {

enum { NET_STATE_RACING = NET_RACING, NET_STATE_DISCONNECTING = NET_DISCONNECTING, MP_SLOTS = NET_SLOTS };

MenuButton mp_back = {"Back to Main Menu", GUI_NO_RECT};
MenuButton mp_connect = {"Connect", GUI_NO_RECT};
MenuButton mp_restart = {"Request Restart", GUI_NO_RECT};

int default_socket_open(void) { return net_socket != -1; }
int default_state(void) { return net_state; }
void default_set_state(int state) { net_enter_state(state); }
void default_reset(void) { net_reset(); }
// Only the pointer is kept, so the caller's text has to stay in place after the call;
// net_server_buf does.
void default_connect(const char *address) { net_server_address = address; }
int default_send_restart(const char **error)
{
    // One type byte and three 32-bit fields at offsets 1, 5 and 9 make up the 13 bytes.
    uint8_t packet[13];
    packet[0] = NETK_RESTART_REQUEST;
    net_put32(packet + 1, net_client_slot);
    net_put32(packet + 5, net_client_id);
    net_put32(packet + 9, 1);
    int sent = udp_sendto(net_socket, packet, (int)sizeof packet, &net_server_sockaddr);
    *error = sent < 0 ? udp_last_error : nullptr;
    return sent >= 0;
}
void default_rider(int slot, MenuNetRider *out)
{
    const NetRiderInfo &n = net_rider_info;
    *out = MenuNetRider{n.kind[slot], n.ping[slot], n.number[slot], n.bike[slot], n.name[slot]};
}

int racing(void) { return menu_net.socket_open() && menu_net.state() == NET_STATE_RACING; }

void set_field(const char *text) { gui_textfield_set(&opt_server_name, text); }

void page_history(int code)
{
    const char *text = opt_server_name.text;
    if (code == key_page_up) {
        int pos = server_history_pos + 1;
        if (pos > SERVER_HISTORY_LINES - 1)
            pos = SERVER_HISTORY_LINES - 1;
        if (pos == 0 && server_history[0][0] && std::strcmp(server_history[0], text) == 0)
            pos = 1;
        // An empty line marks the end of the history: the position steps back and the text stays.
        // With no history at all, 0 becomes -1 again.
        if (!server_history[pos][0])
            pos--;
        else
            set_field(server_history[pos]);
        server_history_pos = pos;
    } else if (code == key_page_down) {
        if (server_history_pos == 0) {
            // Leaving the newest line keeps its text in the field.
            server_history_pos = -1;
        } else if (server_history_pos > 0) {
            server_history_pos--;
            set_field(server_history[server_history_pos]);
        }
    } else {
        return;
    }
    // A shorter address could leave the caret past the end of the text.
    int len = (int)std::strlen(opt_server_name.text);
    if (opt_server_name.caret > len)
        opt_server_name.caret = len;
}

} // namespace

MenuNetOps menu_net = {default_socket_open, default_state, default_set_state, default_reset,
                       default_connect,     default_send_restart, default_rider};

extern PixelRect *const menu_table_multiplayer[] = {
    &mp_back.rect, &mp_connect.rect, &mp_restart.rect, &opt_server_name.rect, nullptr,
};

const char *menu_connect_label(void) { return menu_net.socket_open() ? "Disconnect" : "Connect"; }

void menu_server_history_push(const char *text)
{
    // Only the newest line is compared, so an address used earlier is stored again when another
    // came in between.
    if (!text[0] || std::strncmp(text, server_history[0], SERVER_HISTORY_LEN) == 0)
        return;
    // The lines overlap as they move down one, hence memmove; the oldest drops out.
    std::memmove(server_history[1], server_history[0], sizeof server_history[0] * (SERVER_HISTORY_LINES - 1));
    std::snprintf(server_history[0], sizeof server_history[0], "%.*s", (int)SERVER_HISTORY_LEN, text);
}

void menu_draw_multiplayer(void)
{
    GuiPen pen;
    GuiScale scale;
    menu_begin_common("Multiplayer", &mp_back, &pen, &scale);
    // The label is refreshed before drawing, since the connection can change while the screen is
    // open.
    mp_connect.label = menu_connect_label();
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    gui_button_draw(&mp_connect, menu_row == 1, &pen, &scale, MENU_BUTTON_WIDTH, 0.0f);
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    gui_button_draw(&mp_restart, menu_row == 2, &pen, &scale, MENU_BUTTON_WIDTH, 0.0f);
    gui_translate(&pen, &scale, 5.3333335f, -2.875f);
    gui_textfield_draw(&opt_server_name, menu_row == 3, &pen, &scale, 32.0f, 0.0f, 0.1875f);
    gui_translate(&pen, &scale, 16.0f, -1.875f);
    if (!racing()) {
        gui_end_2d();
        return;
    }
    const GuiColor white{1.0f, 1.0f, 1.0f, 1.0f};
    gui_sink->translate(-20.0f, -0.5f);
    gui_fill_rect(GuiColor{0.0f, 0.0f, 0.0f, 0.25f}, 0.5f, 1.0f, 39.5f, 0.0f);
    gui_text_centered(white, 0.5f, 4.0f, "Slot", 1);
    gui_text_centered(white, 4.0f, 8.0f, "Ping", 1);
    gui_text_centered(white, 8.0f, 12.0f, "No.", 1);
    gui_text_centered(white, 12.0f, 20.0f, "Bike", 1);
    gui_text_centered(white, 20.0f, 39.5f, "Name", 1);
    gui_sink->translate(0.0f, -1.0f);
    int listed = 0;
    char text[32];
    for (int slot = 0; slot < MP_SLOTS; slot++) {
        MenuNetRider r;
        menu_net.rider(slot, &r);
        if (r.kind != 1 && r.kind != 5)
            continue;
        // Counting listed riders instead of slots keeps the stripes alternating when slots are
        // skipped.
        if (++listed % 2 == 0)
            gui_fill_rect(GuiColor{1.0f, 1.0f, 1.0f, 0.25f}, 0.5f, 1.0f, 39.5f, 0.0f);
        std::snprintf(text, sizeof text, "%d", slot);
        gui_text_centered(white, 0.5f, 4.0f, text, 1);
        double ms = r.ping_ticks * SIM_STEP * 1000.0;
        // Zero, negative or huge times print as 0, which also keeps the cast within the range of
        // int.
        std::snprintf(text, sizeof text, "%d", ms > 0.0 && ms < 1.0e9 ? (int)ms : 0);
        gui_text_centered(white, 4.0f, 8.0f, text, 1);
        std::snprintf(text, sizeof text, "%.3s", r.number ? r.number : "");
        gui_text_centered(white, 8.0f, 12.0f, text, 1);
        gui_text_centered(white, 12.0f, 20.0f, r.bike ? r.bike : "", 1);
        gui_text_at(white, 20.0f, r.name ? r.name : "", 1);
        gui_sink->translate(0.0f, -1.0f);
    }
    gui_end_2d();
}

void menu_key_multiplayer(int code)
{
    menu_row_move(code, 3);
    switch (menu_row) {
    case 0:
        if (gui_button_pressed(&mp_back, code))
            menu_open(MENU_MAIN);
        break;
    case 1:
        if (!gui_button_pressed(&mp_connect, code))
            break;
        if (menu_net.socket_open()) {
            // A state other than 0 goes through the disconnecting state; in state 0 the connection
            // is reset at once.
            if (menu_net.state() != 0) {
                menu_net.set_state(NET_STATE_DISCONNECTING);
            } else {
                msg_print("Disconnected\n");
                menu_net.reset();
            }
        } else {
            menu_server_history_push(opt_server_name.text);
            server_history_pos = -1;
            // Later edits to the text field must not alter the address in use, so the connection
            // gets a copy, cut to 127 characters if longer.
            std::snprintf(net_server_buf, sizeof net_server_buf, "%s", opt_server_name.text);
            menu_net.connect(net_server_buf);
            menu_row = 0;
            menu_screen = MENU_NONE;
        }
        break;
    case 2:
        if (!gui_button_pressed(&mp_restart, code))
            break;
        // Outside a race no packet is sent, but the menu closes all the same.
        if (racing()) {
            const char *error = nullptr;
            if (menu_net.send_restart(&error))
                msg_print("Requesting restart\n");
            else if (error)
                msg_printf("sendto error (%.100s)", error);
        }
        menu_row = 0;
        menu_screen = MENU_NONE;
        break;
    case 3:
        // History paging runs before the field's own key handling, so gui_textfield_key sees the
        // replaced text and the corrected caret.
        page_history(code);
        gui_textfield_key(&opt_server_name, code);
        break;
    }
}
