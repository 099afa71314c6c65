// The system-mixer driver: its decibel law, rate control, the kept copy, playback on
// OpenAL's null device and the levels of its mix on OpenAL's loopback device.
#include "platform/kobl_dsound.h"
#include "platform/kobl_log.h"
#include "platform/kobl_time.h"

#include "tests/support/log_capture.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <AL/al.h>
#include <cmath>

#include <vector>

namespace {

TEST(DsLaw, VolumeToDecibels)
{
    struct Case {
        int v, db;
    } cases[] = {
        {0, -10000}, {0x7fff, 0}, {0x4000, -602}, {-1, -10000}, {0x8000, 0}, {100000, 0}, {0x3fff, -603},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kobl_ds_volume_db(c.v), c.db) << c.v;
    // Monotonic over the whole range.
    for (int v = 1; v <= 0x7fff; v++)
        ASSERT_LE(kobl_ds_volume_db(v - 1), kobl_ds_volume_db(v)) << v;
}

TEST(DsLaw, VolumeAndPan)
{
    struct Case {
        int volume, pan, volume_db, pan_db;
    } cases[] = {
        {0x7fff, 0, -603, 0},
        {0x7fff, 0x7fff, 0, 10000},
        {0x7fff, -0x7fff, 0, -10000},
        {0, 0, -10000, 0},
    };
    for (const Case &c : cases) {
        int v = 1, p = 1;
        kobl_ds_volume_pan_db(c.volume, c.pan, &v, &p);
        EXPECT_EQ(v, c.volume_db) << c.volume << " " << c.pan;
        EXPECT_EQ(p, c.pan_db) << c.volume << " " << c.pan;
    }
}

struct Ds : ::testing::Test {
    void *h = nullptr;
    void SetUp() override
    {
        test_log_restart(test_temp_dir("dsound") + "/log.txt");
        unsetenv("KOBL_OPTIONS");
        kobl_options_reset_for_test();
        h = kobl_audio_open(nullptr);
        ASSERT_TRUE(h);
        ASSERT_EQ(kobl_audio_current_driver(), &kobl_dsound_driver);
    }
    void TearDown() override
    {
        if (kobl_audio_current_driver())
            kobl_audio_close(kobl_audio_current_handle());
        kobl_log_reset_for_test();
    }
    // Bounded wait (not a timing check) with a frame's update between looks.
    template <class F> bool wait_until(F done)
    {
        for (int i = 0; i < 500; i++) {
            kobl_audio_update(h);
            if (done())
                return true;
            kobl_sleep(0, 10000);
        }
        return false;
    }
};

TEST_F(Ds, OnlySoundsAtTheOutputRateChangeRate)
{
    std::vector<uint8_t> s(1000, 128);
    Sound *fixed = kobl_sound_create(h, 1000, s.data(), 44100);
    Sound *free_rate = kobl_sound_create(h, 1000, s.data(), 0);
    ASSERT_TRUE(fixed && free_rate);
    EXPECT_EQ(kobl_sound_set_rate(fixed, 22050), 0);
    EXPECT_EQ(kobl_sound_set_rate(free_rate, 44100), 1);
    EXPECT_EQ(kobl_sound_set_rate(free_rate, -5), 0);
    EXPECT_EQ(((DsSound *)fixed)->kept->length, 1000); // kept at its own rate
    kobl_sound_free(fixed);
    kobl_sound_free(free_rate);
}

TEST_F(Ds, WriteWrapsInTheKeptCopy)
{
    std::vector<uint8_t> silence(32768, 128);
    Sound *s = kobl_sound_create(h, 32768, silence.data(), 0);
    ASSERT_TRUE(s);
    std::vector<uint8_t> src(40000);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = (uint8_t)(i * 13 + 1);
    const uint8_t *kept = ((DsSound *)s)->kept->samples;
    ASSERT_EQ(kobl_sound_write(s, 100, src.data(), 32700), 1);
    for (int k = 0; k < 68; k++)
        ASSERT_EQ(kept[32700 + k], src[k]);
    for (int k = 0; k < 32; k++)
        ASSERT_EQ(kept[k], src[68 + k]);
    EXPECT_EQ(kept[32], 128);
    ASSERT_EQ(kobl_sound_write(s, 40000, src.data(), 100), 1);
    for (int k = 0; k < 32768; k++)
        ASSERT_EQ(kept[(7332 + k) % 32768], src[40000 - 32768 + k]);
    ASSERT_EQ(kobl_sound_write(s, 1, src.data(), -1), 1);
    EXPECT_EQ(kept[32767], src[0]);
    kobl_sound_free(s);
}

TEST_F(Ds, LoopingSoundPlaysOnAndAShortOneEnds)
{
    std::vector<uint8_t> tone(3000);
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = (uint8_t)(i % 64 < 32 ? 60 : 196);
    Sound *loop = kobl_sound_create(h, 3000, tone.data(), 0);
    Sound *once = kobl_sound_create(h, 600, tone.data(), 0);
    ASSERT_TRUE(loop && once);
    kobl_sound_set_loop(loop, 1);
    kobl_sound_set_volume(loop, 0x4000);
    kobl_sound_set_pan(loop, 0x7fff);
    EXPECT_EQ(kobl_sound_get_pos(loop), 0);
    EXPECT_EQ(kobl_sound_play(loop), 1);
    EXPECT_EQ(kobl_sound_play(once), 1);
    // The looping sound goes round past its end more than once.
    int laps = 0, last = 0;
    EXPECT_TRUE(wait_until([&] {
        int pos = kobl_sound_get_pos(loop);
        EXPECT_GE(pos, 0);
        EXPECT_LT(pos, 3000);
        if (pos < last)
            laps++;
        last = pos;
        return laps >= 2;
    }));
    EXPECT_TRUE(wait_until([&] { return !((DsSound *)once)->playing; }));
    EXPECT_EQ(kobl_sound_get_pos(once), 0);
    // Played again from the start.
    EXPECT_EQ(kobl_sound_play(once), 1);
    EXPECT_TRUE(((DsSound *)once)->playing);
    EXPECT_EQ(kobl_sound_stop(loop), 1);
    EXPECT_EQ(kobl_sound_get_pos(loop), 0);
    Sound *copy = kobl_sound_clone(loop);
    ASSERT_TRUE(copy);
    EXPECT_EQ(((DsSound *)copy)->kept, ((DsSound *)loop)->kept);
    EXPECT_EQ(((DsSound *)loop)->kept->refcount, 2);
    kobl_sound_free(loop);
    EXPECT_EQ(kobl_sound_play(copy), 1);
    kobl_sound_free(copy);
    kobl_sound_free(once);
}

// The mix as OpenAL Soft renders it through its loopback device: each side at the
// level the volume and pan law gives (a centred sound at full volume at half
// amplitude on both sides), not at OpenAL's own pan law.
TEST(DsMix, EachSideAtTheLawsLevel)
{
    test_log_restart(test_temp_dir("dsmix") + "/log.txt");
    unsetenv("KOBL_OPTIONS");
    kobl_options_reset_for_test();
    const int rate = 22050;  // the rate of a sound made with source rate 0: no resampling
    kobl_ds_loopback_for_test(rate);
    void *h = kobl_audio_open(nullptr);
    kobl_ds_loopback_for_test(0);
    ASSERT_TRUE(h);
    ASSERT_EQ(kobl_audio_current_driver(), &kobl_dsound_driver);
    // A square wave of amplitude 100/128 around the zero level.
    std::vector<uint8_t> tone(8000);
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = (uint8_t)(i % 40 < 20 ? 228 : 28);
    const float amplitude = 100.0f / 128.0f;
    Sound *sound = kobl_sound_create(h, (int)tone.size(), tone.data(), 0);
    ASSERT_TRUE(sound);
    kobl_sound_set_loop(sound, 1);
    ASSERT_EQ(kobl_sound_play(sound), 1);
    const struct {
        int volume, pan;
        float left, right;  // amplitude factors by the law
    } cases[] = {
        {0x7fff, 0, 0.4995f, 0.4995f},
        {0x7fff, 0x7fff, 0.0f, 1.0f},
        {0x7fff, -0x7fff, 1.0f, 0.0f},
        {0x7fff, 0x4000, 0.3745f, 0.7499f},
        {0x4000, -0x4000, 0.3754f, 0.1875f},
        {0, 0, 0.0f, 0.0f},
    };
    std::vector<float> frames(2 * 512);
    for (const auto &c : cases) {
        ASSERT_EQ(kobl_sound_set_volume(sound, c.volume), 1);
        ASSERT_EQ(kobl_sound_set_pan(sound, c.pan), 1);
        double sum[2] = {0, 0};
        int counted = 0;
        for (int chunk = 0; chunk < 8; chunk++) {
            ASSERT_EQ(kobl_ds_render_for_test(h, frames.data(), 512), 1);
            kobl_audio_update(h);
            if (chunk < 2)
                continue;  // the gains settle
            for (int i = 0; i < 512; i++) {
                sum[0] += std::fabs(frames[2 * i]);
                sum[1] += std::fabs(frames[2 * i + 1]);
            }
            counted += 512;
        }
        float left = (float)(sum[0] / counted) / amplitude, right = (float)(sum[1] / counted) / amplitude;
        EXPECT_NEAR(left, c.left, 0.005f) << c.volume << " " << c.pan;
        EXPECT_NEAR(right, c.right, 0.005f) << c.volume << " " << c.pan;
        float law_left, law_right;
        kobl_ds_side_gains(c.volume, c.pan, &law_left, &law_right);
        EXPECT_NEAR(left, law_left, 0.005f) << c.volume << " " << c.pan;
        EXPECT_NEAR(right, law_right, 0.005f) << c.volume << " " << c.pan;
    }
    kobl_sound_free(sound);
    kobl_audio_close(h);
    kobl_log_reset_for_test();
}

// A looping stream at twice the base rate (as the engine sound plays) keeps enough
// queued to last a late frame: 100 ms without an update and it still plays.
TEST_F(Ds, QueueOutlastsASlowFrame)
{
    std::vector<uint8_t> tone(32768);
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = (uint8_t)(i % 50 < 25 ? 90 : 166);
    Sound *s = kobl_sound_create(h, 32768, tone.data(), 0);
    ASSERT_TRUE(s);
    DsSound *d = (DsSound *)s;
    kobl_sound_set_loop(s, 1);
    ASSERT_EQ(kobl_sound_set_rate(s, 44100), 1);
    ASSERT_EQ(kobl_sound_play(s), 1);
    kobl_audio_update(h);
    // Queued playing time: at least the mix-ahead (125 ms) and a slow frame.
    EXPECT_GE(d->queued_samples, 44100 * 250 / 1000 - DS_BLOCK_LENGTH);
    EXPECT_LE(d->queued_samples, 32768 / 2);
    // The position reported is where the queue has taken the samples up to.
    EXPECT_EQ(kobl_sound_get_pos(s), d->feed);
    kobl_sleep(0, 100000);
    ALint state = 0, queued = 0, processed = 0;
    for (ALuint source : d->sources) {
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        EXPECT_EQ(state, AL_PLAYING);
        EXPECT_LT(processed, queued);
    }
    kobl_sound_free(s);
}

TEST_F(Ds, SoundsOutliveTheDriverSafely)
{
    std::vector<uint8_t> s(500, 200);
    Sound *a = kobl_sound_create(h, 500, s.data(), 0);
    ASSERT_TRUE(a);
    kobl_sound_play(a);
    kobl_audio_close(h);
    EXPECT_EQ(kobl_sound_play(a), 0);
    EXPECT_EQ(kobl_sound_get_pos(a), 0);
    EXPECT_EQ(kobl_sound_set_volume(a, 10), 0);
    kobl_sound_free(a);
    // Opens again afterwards.
    h = kobl_audio_open(nullptr);
    EXPECT_TRUE(h);
}

} // namespace
