// The audio interface: driver choice, the readback driver's exact output, the
// mixing-thread driver on SDL's dummy and disk devices, and calls without a driver.
#include "platform/kobl_audio.h"
#include "platform/kobl_log.h"
#include "platform/kobl_time.h"

#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the audio layer with working drivers behind it. The fixture puts a driver that cannot open
// in first place, so kobl_audio_open falls through to the mixing-thread driver, while
// kobl_audio_open_readback gives a driver whose chunks come from kobl_audio_render, so their bytes
// can be compared exactly. The thread driver is watched from outside, through its fragment
// counter, the log file and the disk device's output. One driver is current at a time, and options
// and environment variables must be set before the open they are meant for.
void *fail_open(KoblWindow *)
{
    return nullptr;
}
// Only the open slot is filled. The others may stay null as long as a driver whose open returned
// null never becomes current; DriverChoice checks that none is current after such a failure.
const AudioDriver failing_driver = {fail_open, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr,   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Gives a test a fresh log, no options and the failing driver, all of them process-wide state that
// would otherwise carry over from the test before.
struct Audio : ::testing::Test {
    std::string path;
    void SetUp() override
    {
        path = test_temp_dir("audio") + "/log.txt";
        test_log_restart(path);
        use_options(nullptr);
        // The system-mixer driver is not what these tests are about.
        kobl_audio_set_drivers_for_test(&failing_driver, nullptr);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test body early with its driver still open, so the close
        // happens here, before the driver choice is put back. The check skips tests that have
        // already closed theirs.
        if (kobl_audio_current_driver())
            kobl_audio_close(kobl_audio_current_handle());
        kobl_audio_set_drivers_for_test(nullptr, nullptr);
        use_options(nullptr);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        kobl_log_reset_for_test();
    }
    // Null clears the variable. The reset comes after the environment change so that the next open
    // reads the new text; this lets one test go through several option strings.
    void use_options(const char *text)
    {
        if (text)
            setenv("KOBL_OPTIONS", text, 1);
        else
            unsetenv("KOBL_OPTIONS");
        kobl_options_reset_for_test();
    }
    std::string log() { return test_read_file(path); }
    // Searches everything logged since SetUp, so in a loop of cases a line from an earlier case
    // matches too.
    bool logged(const std::string &line) { return log().find(line) != std::string::npos; }
    // Bounded wait (not a timing check) for the mixing thread to queue fragments.
    bool wait_for_fragments(int count)
    {
        for (int i = 0; i < 1000; i++) {
            // The counter is -1 while no thread driver is open, so a wait for a positive count
            // then runs through all 1000 rounds and returns false. Callers that want new fragments
            // add to a count read beforehand.
            if (kobl_waveout_fragments_written() >= count)
                return true;
            kobl_sleep(0, 10000);
        }
        return false;
    }
    bool wait_for_log(const std::string &line)
    {
        for (int i = 0; i < 1000; i++) {
            if (logged(line))
                return true;
            kobl_sleep(0, 10000);
        }
        return false;
    }
};

std::vector<uint8_t> constant(int n, uint8_t value)
{
    return std::vector<uint8_t>((size_t)n, value);
}

// One render gives 690 frames of two bytes, left then right, with 128 as silence. Both sounds
// advance one sample per frame, so A ends after frame 99 while B goes round its four samples.
TEST_F(Audio, ReadbackMixesAFixtureExactly)
{
    void *h = kobl_audio_open_readback(nullptr, 88320, 690);
    ASSERT_TRUE(h);
    EXPECT_EQ(kobl_audio_current_driver(), &kobl_readback_driver);
    EXPECT_TRUE(logged("Opening readback audio...\n"));
    EXPECT_TRUE(logged("Audio opened!\n"));
    EXPECT_EQ(kobl_audio_update(h), 1);

    // A: 100 samples of 200, centred at full volume (level 15 each side: +33).
    std::vector<uint8_t> a = constant(100, 200);
    Sound *sa = kobl_sound_create(h, 100, a.data(), 0);
    // B: a looping pattern panned hard left (level 31: +122, -123, 0, +68).
    uint8_t b[4] = {255, 0, 128, 200};
    Sound *sb = kobl_sound_create(h, 4, b, 0);
    ASSERT_TRUE(sa && sb);
    kobl_sound_set_loop(sb, 1);
    kobl_sound_set_pan(sb, -0x8000);
    kobl_sound_play(sa);
    kobl_sound_play(sb);

    const uint8_t *chunk = kobl_audio_render(h);
    ASSERT_TRUE(chunk);
    std::vector<uint8_t> got(chunk, chunk + 1380);
    std::vector<uint8_t> want;
    // Left bytes are 128 plus both contributions, clamped to a byte: 128 + 33 + 122 = 283 becomes
    // 255, and 128 + 33 - 123 = 38. Without A they are 128 + 122 = 250 and 128 - 123 = 5.
    const int with_a[4] = {255, 38, 161, 229};
    const int without_a[4] = {250, 5, 128, 196};
    for (int i = 0; i < 690; i++) {
        want.push_back((uint8_t)(i < 100 ? with_a[i % 4] : without_a[i % 4]));
        want.push_back(i < 100 ? 161 : 128);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(kobl_sound_get_pos(sa), 0); // finished and taken out
    EXPECT_EQ(kobl_sound_get_pos(sb), 690 % 4);

    // The loop goes on in the next chunk from where it stopped.
    chunk = kobl_audio_render(h);
    // 690 % 4 = 2, so the left side resumes at b[2] and b[3], giving 128 and 196, then wraps to
    // 250 and 5; the right side stays 128.
    const uint8_t next[8] = {128, 128, 196, 128, 250, 128, 5, 128};
    EXPECT_EQ(std::vector<uint8_t>(chunk, chunk + 8), std::vector<uint8_t>(next, next + 8));

    kobl_sound_free(sa);
    kobl_sound_free(sb);
    kobl_audio_close(h);
    EXPECT_EQ(kobl_audio_current_driver(), nullptr);
}

// A driver that closes orphans its sounds: they stop playing, so a sound kept past the
// close reads position 0 even when the same driver opens again.
TEST_F(Audio, ClosedDriversSoundsStopPlaying)
{
    void *h = kobl_audio_open_readback(nullptr, 22050, 172);
    ASSERT_TRUE(h);
    std::vector<uint8_t> level = constant(1000, 200);
    Sound *s = kobl_sound_create(h, 1000, level.data(), 0);
    ASSERT_TRUE(s);
    kobl_sound_set_loop(s, 1);
    kobl_sound_play(s);
    kobl_audio_render(h);
    kobl_audio_render(h);
    // Two chunks of 172 frames, one sample per frame: 2 * 172 = 344, still short of the loop's end
    // at 1000.
    EXPECT_EQ(kobl_sound_get_pos(s), 344);
    kobl_audio_close(h);
    void *again = kobl_audio_open_readback(nullptr, 22050, 172);
    ASSERT_TRUE(again);
    EXPECT_EQ(kobl_sound_get_pos(s), 0);
    EXPECT_EQ(kobl_readback_driver.get_pos(s), 0);
    kobl_sound_free(s);
    kobl_audio_close(again);
}

// Closing always closes the current driver, whatever handle is given.
TEST_F(Audio, CloseWithAnotherHandleClosesTheCurrentDriver)
{
    const struct {
        bool thread_driver;
    } cases[] = {{false}, {true}};
    for (const auto &c : cases) {
        void *h = c.thread_driver ? kobl_audio_open(nullptr) : kobl_audio_open_readback(nullptr, 88320, 690);
        ASSERT_TRUE(h);
        // The address of a local matches no driver's handle, so a close that compared handles
        // would leave the driver open.
        int stale = 0;
        kobl_audio_close(&stale);
        EXPECT_EQ(kobl_audio_current_driver(), nullptr) << c.thread_driver;
        EXPECT_EQ(kobl_audio_current_handle(), nullptr);
        if (c.thread_driver) {
            EXPECT_TRUE(logged("Audio thread end\n"));
            EXPECT_EQ(kobl_waveout_fragments_written(), -1);
        }
        // And a new driver opens afterwards.
        void *next = kobl_audio_open_readback(nullptr, 88320, 690);
        EXPECT_TRUE(next);
        kobl_audio_close(next);
    }
}

// The mixing-thread driver's fragments hold rate / 64 samples, in the device's
// channel count (stereo here).
TEST_F(Audio, ThreadDriverFragmentIsRateOver64)
{
    // The division drops the remainder: 22050 / 64 = 344.5 gives 344, and 44100 / 64 gives 689.
    // With no options the rate is 22050.
    const struct {
        const char *options;
        int fragment;
    } cases[] = {
        {nullptr, 344},
        {"[sound-rate:8000]", 125},
        {"[sound-rate:44100]", 689},
        {"[sound-rate:48000]", 750},
        {"[sound-rate:1]", 125},  // below the range: 8000
    };
    for (const auto &c : cases) {
        use_options(c.options);
        void *h = kobl_audio_open(nullptr);
        ASSERT_TRUE(h) << (c.options ? c.options : "default");
        int fragment = 0, channels = 0;
        ASSERT_TRUE(kobl_waveout_format_for_test(&fragment, &channels));
        EXPECT_EQ(fragment, c.fragment) << (c.options ? c.options : "default");
        EXPECT_EQ(channels, 2);
        kobl_audio_close(h);
    }
    int fragment = 0, channels = 0;
    EXPECT_FALSE(kobl_waveout_format_for_test(&fragment, &channels));
}

// Zero, negative and oversized values must be refused without a driver becoming current. 1 << 30
// frames of two bytes would be 2^31 bytes, one more than a 32-bit int holds.
TEST_F(Audio, ReadbackRefusesBadSizes)
{
    EXPECT_EQ(kobl_audio_open_readback(nullptr, 0, 690), nullptr);
    EXPECT_EQ(kobl_audio_open_readback(nullptr, 88320, 0), nullptr);
    EXPECT_EQ(kobl_audio_open_readback(nullptr, -88320, 690), nullptr);
    EXPECT_EQ(kobl_audio_open_readback(nullptr, 88320, 1 << 30), nullptr);
    EXPECT_EQ(kobl_audio_current_driver(), nullptr);
}

TEST_F(Audio, CallsWithoutADriverDoNothing)
{
    uint8_t s[4] = {1, 2, 3, 4};
    EXPECT_EQ(kobl_sound_create(nullptr, 4, s, 0), nullptr);
    EXPECT_EQ(kobl_sound_play(nullptr), 0);
    EXPECT_EQ(kobl_sound_set_volume(nullptr, 5), 0);
    kobl_sound_free(nullptr);
    EXPECT_EQ(kobl_audio_render(nullptr), nullptr);
    EXPECT_EQ(kobl_audio_update(nullptr), 0);
    kobl_audio_close(nullptr);
    EXPECT_TRUE(logged("Can't close audio, not open\n"));

    // A sound outliving its driver: every call does nothing, free still releases it.
    void *h = kobl_audio_open_readback(nullptr, 22050, 344);
    ASSERT_TRUE(h);
    Sound *sound = kobl_sound_create(h, 4, s, 0);
    ASSERT_TRUE(sound);
    kobl_sound_play(sound);
    kobl_audio_close(h);
    EXPECT_EQ(kobl_sound_play(sound), 0);
    EXPECT_EQ(kobl_sound_set_rate(sound, 11025), 0);
    EXPECT_EQ(kobl_sound_get_pos(sound), 0);
    EXPECT_EQ(kobl_sound_write(sound, 4, s, 0), 0);
    EXPECT_EQ(kobl_sound_clone(sound), nullptr);
    // Not even once another driver of the same kind is open.
    void *again = kobl_audio_open_readback(nullptr, 22050, 344);
    ASSERT_TRUE(again);
    EXPECT_EQ(kobl_sound_play(sound), 0);
    kobl_audio_render(again);
    kobl_sound_free(sound);
    // A handle that is not the open driver's still closes the open driver.
    int not_a_handle = 0;
    kobl_audio_close(&not_a_handle);
    EXPECT_EQ(kobl_audio_current_handle(), nullptr);
}

TEST_F(Audio, DriverChoice)
{
    struct Case {
        const char *options;
        bool opens;
    } cases[] = {
        {nullptr, true},                       // the first driver fails, the thread driver opens
        {"[dsnd:off]", true},                  // straight to the thread driver
        {"[waveout:off]", false},              // the first driver fails and nothing else is tried
        {"[dsnd:off][waveout:off]", false},
    };
    for (const Case &c : cases) {
        use_options(c.options);
        void *h = kobl_audio_open(nullptr);
        EXPECT_EQ(h != nullptr, c.opens) << (c.options ? c.options : "no options");
        if (h) {
            EXPECT_EQ(kobl_audio_current_driver(), &kobl_waveout_driver);
            kobl_audio_close(h);
        } else {
            EXPECT_EQ(kobl_audio_current_driver(), nullptr);
        }
    }
}

TEST_F(Audio, SecondOpenChangesNothing)
{
    void *h = kobl_audio_open(nullptr);
    ASSERT_TRUE(h);
    EXPECT_EQ(kobl_audio_open(nullptr), nullptr);
    EXPECT_EQ(kobl_audio_current_handle(), h);
    EXPECT_EQ(kobl_audio_current_driver(), &kobl_waveout_driver);
    // The driver's own open refuses as well, so going round kobl_audio_open gives no second handle
    // either.
    EXPECT_EQ(kobl_waveout_driver.open(nullptr), nullptr);
    EXPECT_TRUE(logged("Audio already open\n"));
    kobl_audio_close(h);
}

TEST_F(Audio, ReadbackClosesTheOpenDriverFirst)
{
    void *h = kobl_audio_open(nullptr);
    ASSERT_TRUE(h);
    // This call closes h, which must not be used afterwards, so the test closes only r.
    void *r = kobl_audio_open_readback(nullptr, 88320, 690);
    ASSERT_TRUE(r);
    EXPECT_TRUE(logged("Closing audio\n"));
    EXPECT_TRUE(logged("Audio thread end\n"));
    EXPECT_EQ(kobl_audio_current_driver(), &kobl_readback_driver);
    EXPECT_EQ(kobl_waveout_fragments_written(), -1);
    kobl_audio_close(r);
}

TEST_F(Audio, ThreadDriverPlaysAndCloses)
{
    void *h = kobl_audio_open(nullptr);
    ASSERT_TRUE(h);
    std::string text = log();
    // The 16 is not the output's channel count, which ThreadDriverFragmentIsRateOver64 finds to be
    // 2. The 125 is 8 fragments of 1000 / 64 ms.
    for (const char *line : {"Opening waveOut audio...\n", "Found a ", "Waveout rate: 22050\n",
                             "Waveout channels: 16\n", "Waveout mixahead: 125\n", "Audio opened!\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(kobl_audio_update(h), 1);
    EXPECT_EQ(kobl_audio_render(h), nullptr);

    std::vector<uint8_t> tone(32768);
    // A square wave: 50 samples at 68, then 50 at 188, so one period is 100 samples.
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = (uint8_t)(128 + ((i / 50) % 2 ? 60 : -60));
    Sound *s = kobl_sound_create(h, (int)tone.size(), tone.data(), 0);
    ASSERT_TRUE(s);
    kobl_sound_set_loop(s, 1);
    kobl_sound_set_volume(s, 0x6000);
    kobl_sound_play(s);
    int before = kobl_waveout_fragments_written();
    ASSERT_TRUE(wait_for_fragments(before + 20));
    // Streaming behind the play position, as the engine sound does.
    int pos = kobl_sound_get_pos(s);
    EXPECT_GE(pos, 0);
    EXPECT_LT(pos, 32768);
    // pos can be as high as 32767, so the 1000 samples may run past the end of the buffer; the
    // write must report 1 even then.
    EXPECT_EQ(kobl_sound_write(s, 1000, tone.data(), pos), 1);
    kobl_sound_set_rate(s, 30000);
    kobl_sound_set_pan(s, 0x4000);
    Sound *c = kobl_sound_clone(s);
    ASSERT_TRUE(c);
    kobl_sound_play(c);
    ASSERT_TRUE(wait_for_fragments(kobl_waveout_fragments_written() + 5));
    kobl_sound_free(c);
    kobl_sound_free(s);
    kobl_audio_close(h);
    EXPECT_TRUE(logged("Audio thread end\n"));
    EXPECT_EQ(kobl_audio_current_driver(), nullptr);
}

// A fragment lasts about 1000 / 64 = 15.625 ms, and the mixahead is held between 1 and 32 of them:
// 32 give 500, and 1 gives 15 once the fraction is dropped.
TEST_F(Audio, MixaheadIsClampedToTheQueue)
{
    struct Case {
        const char *options;
        const char *line;
    } cases[] = {
        {"[sound-mixahead:1000]", "Waveout mixahead: 500\n"}, // 32 fragments
        {"[sound-mixahead:5]", "Waveout mixahead: 15\n"},     // 1 fragment
        {"[sound-mixahead:125]", "Waveout mixahead: 125\n"},  // 8 fragments
        {"[sound-rate:44100][sound-channels:4]", "Waveout channels: 4\n"},
    };
    for (const Case &c : cases) {
        use_options(c.options);
        void *h = kobl_audio_open(nullptr);
        ASSERT_TRUE(h) << c.options;
        EXPECT_TRUE(logged(c.line)) << c.options;
        ASSERT_TRUE(wait_for_fragments(3));
        kobl_audio_close(h);
    }
    EXPECT_TRUE(logged("Waveout rate: 44100\n"));
}

TEST_F(Audio, StalledDeviceTimesOutAndStillCloses)
{
    void *h = kobl_audio_open(nullptr);
    ASSERT_TRUE(h);
    // Eight fragments are the default mixahead of 125 ms, so a full queue's worth has been written
    // before the pause.
    ASSERT_TRUE(wait_for_fragments(8));
    kobl_waveout_pause_for_test(1);
    // The thread must give up on a fragment that does not finish; if it waited for ever, the close
    // below could not see it end.
    EXPECT_TRUE(wait_for_log("Audio thread: Timeout on fragment "));
    kobl_audio_close(h);
    EXPECT_TRUE(logged("Audio thread end\n"));
}

TEST_F(Audio, DiskDeviceCarriesTheMixUnchanged)
{
    std::string file = test_temp_dir("audio-disk") + "/out.raw";
    // SDL takes both variables from the environment when audio starts, so they must be set before
    // kobl_audio_open.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    void *h = kobl_audio_open(nullptr);
    ASSERT_TRUE(h);
    std::vector<uint8_t> level = constant(1000, 200);
    Sound *s = kobl_sound_create(h, 1000, level.data(), 0);
    ASSERT_TRUE(s);
    kobl_sound_set_loop(s, 1);
    kobl_sound_play(s);
    ASSERT_TRUE(wait_for_fragments(kobl_waveout_fragments_written() + 30));
    kobl_sound_free(s);
    kobl_audio_close(h);
    unsetenv("SDL_DISKAUDIOFILE");

    // Silence before the sound starts, then 200 centred at full volume: 161 on both sides.
    std::string bytes = test_read_file(file);
    ASSERT_GT(bytes.size(), 1000u);
    size_t loud = 0, other = 0;
    for (unsigned char b : bytes) {
        if (b == 161)
            loud++;
        else if (b != 128)
            other++;
    }
    // 30 fragments of 344 stereo frames are 20640 bytes, so a limit of 1000 leaves ample room for
    // leading silence and for fragments still queued at the close.
    EXPECT_GT(loud, 1000u);
    // Any value besides 128 and 161 would mean that the samples were changed on their way to the
    // device, by a format conversion for example.
    EXPECT_EQ(other, 0u);
}

// Left comes first in each output frame: a sound panned hard left is heard only in
// the even bytes.
TEST_F(Audio, DiskDeviceKeepsLeftAndRightApart)
{
    std::string file = test_temp_dir("audio-disk-pan") + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    void *h = kobl_audio_open(nullptr);
    ASSERT_TRUE(h);
    std::vector<uint8_t> level = constant(1000, 200);
    Sound *s = kobl_sound_create(h, 1000, level.data(), 0);
    ASSERT_TRUE(s);
    kobl_sound_set_loop(s, 1);
    kobl_sound_set_pan(s, -0x8000);
    kobl_sound_play(s);
    ASSERT_TRUE(wait_for_fragments(kobl_waveout_fragments_written() + 30));
    kobl_sound_free(s);
    kobl_audio_close(h);
    unsetenv("SDL_DISKAUDIOFILE");

    std::string bytes = test_read_file(file);
    ASSERT_GT(bytes.size(), 1000u);
    size_t left_loud = 0, right_loud = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Adds 1 for each byte that is not silence. The cast matters where plain char is signed:
        // 128 would read as -128 there and silence would count as loud.
        left_loud += (unsigned char)bytes[i] != 128;
        right_loud += (unsigned char)bytes[i + 1] != 128;
    }
    EXPECT_GT(left_loud, 1000u);
    EXPECT_EQ(right_loud, 0u);
}

} // namespace
