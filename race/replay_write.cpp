// Writing replays: the header, one frame per race step, the new name at the end, and
// the time-trial ghost copy.
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/fs.h"
#include "assets/fs_internal.h"
#include "assets/msg.h"
#include "race/replay.h"
#include "race/state_history.h"

// Records a race into one stream held open between calls: demo_record_begin writes the header and
// fixes the rider count, demo_record_frame appends a block of states per call, and demo_record_end
// closes the file and may rename it. Frames whose count differs from the header's are refused,
// because a reader computes frame positions from that number. The online variant collects its
// states from the history and then goes through the same frame writer. Copying a ghost and
// choosing a file name do not touch the recording state.
Stream *demo_rec_file;
char demo_save_name[DEMO_SAVE_NAME_MAX];
int32_t demo_rec_riders;

namespace {

// A name as the header holds it: none, or one with a separator or a line break,
// is written empty so that the header stays readable.
const char *header_text(const char *text)
{
    if (!text || strpbrk(text, "|\n"))
        return "";
    return text;
}

} // namespace

int demo_slot_recorded(int control, int occupied, int online, int racing)
{
    // Occupancy is tested first, so an empty slot is left out whatever its control value says.
    if (!occupied)
        return 0;
    if (!online)
        return control == 0 || control == 2;
    if (racing)
        return 1;
    return control == 1 || control == 2;
}

int demo_record_begin(const char *name, const char *track_dir, const DemoClock *clock, const DemoRiderInfo *riders,
                      int count)
{
    // Runs before the arguments are checked, so even a refused call ends an open recording. A
    // pending rename also happens before the open below can truncate the default file.
    demo_record_end();
    if (!name || !clock || count < 0 || count > DEMO_MAX_RIDERS || (count > 0 && !riders))
        return 0;
    Stream *s = fs_fopen(name, "wb");
    if (!s)
        return 0;
    // The first field comes out as "QL05"; the values follow in the order parse_version_line fills
    // its array.
    fs_printf(s, "QL%02d %d %d %d %d\n", DEMO_VERSION, count, clock->length_ticks, clock->laps, clock->start_tick);
    fs_printf(s, "%s\n", header_text(track_dir));
    for (int i = 0; i < count; i++) {
        const DemoRiderInfo *r = &riders[i];
        char number[DEMO_NUMBER_MAX + 1];
        // Cut to three characters and terminated here, so the caller's text needs no terminator
        // within them.
        memcpy(number, r->number, DEMO_NUMBER_MAX);
        number[DEMO_NUMBER_MAX] = 0;
        // The skins come before the head, as split_rider expects, and the number has a line of its
        // own.
        fs_printf(s, "%s|%s|%s|%s|%s\n%s\n", header_text(r->bike), header_text(r->body), header_text(r->bike_skin),
                  header_text(r->wheel_skin), header_text(r->head), header_text(number));
    }
    fs_flush(s);
    demo_rec_file = s;
    demo_rec_riders = count;
    return 1;
}

int demo_record_frame(const PackedRiderState *states, int count)
{
    if (!demo_rec_file || count != demo_rec_riders || (count > 0 && !states))
        return 0;
    // The whole array goes out in one write, which relies on a PackedRiderState being exactly
    // BIKESTATE_SIZE bytes. A full frame is 40 * 39 = 1560 bytes.
    int size = count * BIKESTATE_SIZE;
    int ok = fs_write(demo_rec_file, states, size) == size;
    // The flush stands first so that it also runs after a short write; either failure gives 0.
    return fs_flush(demo_rec_file) == 0 && ok;
}

int demo_record_frame_history(const int *slots, const PackedRiderState *live, int count, int32_t tick)
{
    // At tick 127 the frame holds history tick 0, so with one call per tick frame k holds tick k.
    // The limit on count protects the local frame array.
    if (!demo_rec_file || tick < HIST_DELAY || count != demo_rec_riders || count > DEMO_MAX_RIDERS)
        return 0;
    PackedRiderState frame[DEMO_MAX_RIDERS];
    for (int i = 0; i < count; i++)
        hist_state_at(slots[i], tick - HIST_DELAY, &frame[i], live ? &live[i] : NULL);
    return demo_record_frame(frame, count);
}

void demo_record_end(void)
{
    // With nothing recording, a save name already set is kept for the recording to come.
    if (!demo_rec_file)
        return;
    // Closed before the rename, because Windows may refuse to rename a file that is still open.
    fs_fclose(demo_rec_file);
    demo_rec_file = NULL;
    demo_rec_riders = 0;
    if (!demo_save_name[0])
        return;
    std::string to = std::string("@demos/") + demo_save_name;
    // Separators are refused so that the result stays directly in the demos folder. The move
    // starts from DEMO_DEFAULT_NAME, so a save name belongs with a recording begun under that
    // name.
    if (strchr(demo_save_name, '/') || strchr(demo_save_name, '\\') || !fs_name_is_safe(to.c_str() + 1))
        msg_print("Replay name refused\n");
    else if (!fs_rename(DEMO_DEFAULT_NAME, to.c_str()))
        msg_printf("Can't rename the replay to '%s'\n", demo_save_name);
    // Cleared after a refusal or a failed rename too, so that the next recording does not inherit
    // the name.
    demo_save_name[0] = 0;
}

int demo_copy_replace(const char *from, const char *to)
{
    const char *home = fs_home_folder();
    if (!from || !to || to[0] != '@' || !fs_name_is_safe(to + 1) || !home)
        return 0;
    Stream *in = fs_fopen(from, "rb");
    if (!in)
        return 0;
    // The copy is built beside the target, so the old replay stays whole until fs_replace swaps
    // the finished file in.
    std::string temp = std::string(to) + ".tmp";
    std::string temp_path = std::string(home) + (temp.c_str() + 1);
    Stream *out = fs_fopen(temp.c_str(), "wb");
    if (!out) {
        fs_fclose(in);
        msg_printf("Can't open '%s'\n", to + 1);
        return 0;
    }
    unsigned char buffer[4096];
    bool ok = true;
    for (;;) {
        int got = fs_read(in, buffer, sizeof buffer);
        if (got <= 0)
            break;
        if (fs_write(out, buffer, got) != got) {
            ok = false;
            break;
        }
    }
    fs_fclose(in);
    // Buffered bytes may fail to reach the disk only at the close, so its result counts as part of
    // the write.
    if (fs_fclose(out) != 0)
        ok = false;
    if (!ok || !fs_replace(temp.c_str(), to)) {
        // std::remove knows nothing of "@" names and needs the full path.
        std::remove(temp_path.c_str());
        msg_printf("Can't write '%s'\n", to + 1);
        return 0;
    }
    return 1;
}

int demo_file_name(char *out, int size, int for_play, const char *playback_path, int time_trial,
                   const char *track_dir)
{
    std::string name;
    // The played and written time-trial names differ, so recording a lap does not overwrite the
    // ghost being played.
    if (for_play && playback_path && playback_path[0])
        name = playback_path;
    else if (time_trial && track_dir && track_dir[0])
        name = std::string("@") + track_dir + (for_play ? "/fastlap.qldemo" : "/lastlap.qldemo");
    else
        name = DEMO_DEFAULT_NAME;
    // An equal length is refused because the terminator needs a byte: the 21 characters of the
    // default name need a size of 22.
    if (!out || size <= 0 || name.size() >= (size_t)size)
        return 0;
    memcpy(out, name.c_str(), name.size() + 1);
    return 1;
}
