// The software mixer: level tables, levels from volume and pan, resampling, the
// voice limit, zero crossings, rate stepping, looping, writing and orphaned voices.
#include "platform/kobl_mixer.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Runs the software mixer one fragment at a time and compares output bytes, positions and flags
// with values worked out from its level table. A test creates voices with make(), starts them with
// kobl_mix_play and calls kobl_mix_fragment, which fills m.output and moves the voices on. Volume,
// stop and restart requests show their effect in the fragments that follow, often at a zero
// crossing. The fixture shares one mixer and a list of voices to free, voices before mixer. Many
// tests reopen it in mono, where a voice sounds through a single node and positions are easy to
// count.
struct Mixer : ::testing::Test {
    KoblMixer m;
    std::vector<MixVoice *> voices;
    void open(int rate, int stereo, int fragment, int limit)
    {
        ASSERT_EQ(kobl_mix_init(&m, rate, stereo, fragment, limit, nullptr), 1);
    }
    void SetUp() override { open(22050, 1, 64, 16); }
    void TearDown() override
    {
        for (MixVoice *v : voices)
            kobl_mix_free(v);
        kobl_mix_release(&m);
    }
    // The fixture frees what this returns, so a test that frees such a voice itself must first
    // take it out of voices. A source_rate of 0 means the samples are already at the mixer's rate.
    MixVoice *make(const std::vector<uint8_t> &samples, int source_rate = 0)
    {
        MixVoice *v = kobl_mix_create(&m, (int)samples.size(), samples.data(), source_rate);
        if (v)
            voices.push_back(v);
        return v;
    }
    // Frees every listed voice, so pointers obtained before this call are dead afterwards.
    void reopen(int rate, int stereo, int fragment, int limit)
    {
        for (MixVoice *v : voices)
            kobl_mix_free(v);
        // Without this TearDown would free the same voices a second time.
        voices.clear();
        kobl_mix_release(&m);
        open(rate, stereo, fragment, limit);
    }
    // Output byte of a mono mixer, or of one side of a stereo one.
    int out(int i, int side = 0) const { return m.stereo ? m.output[2 * i + side] : m.output[i]; }
};

std::vector<uint8_t> constant(int n, uint8_t value)
{
    return std::vector<uint8_t>((size_t)n, value);
}

TEST(MixerTables, LevelsMapSampleBytes)
{
    // Byte 128 is the zero level, and the table gives a signed offset from it. The ends differ
    // slightly: at level 31, 255 gives 122 and 0 gives -123. One step away from 128 still rounds
    // to 0.
    struct Case {
        int level, u, expected;
    } cases[] = {
        {31, 255, 122}, {31, 0, -123}, {1, 255, 3},  {31, 129, 0},   {31, 127, 0},
        {16, 200, 35},  {16, 56, -35}, {15, 200, 33}, {0, 255, 0},   {31, 1, -122},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kobl_mix_table(c.level, c.u), c.expected) << "level " << c.level << " byte " << c.u;
    for (int level = 0; level < 32; level++)
        EXPECT_EQ(kobl_mix_table(level, 128), 0) << level;
}

TEST_F(Mixer, VolumeAndPanSetBothLevels)
{
    // Full volume in the centre gives 15 on each side, and a hard pan gives 31 on one. Values out
    // of range are clamped: 40000 acts as 0x7fff, -5 as 0. In mono the pan stays at -0x8000, so
    // the one node receives the whole volume.
    struct Case {
        int stereo, volume, pan, left, right;
    } cases[] = {
        {1, 0x7fff, 0, 15, 15},      {1, 0x7fff, -0x8000, 31, 0}, {1, 0, 0, 0, 0},
        {1, 0x7fff, 0x7fff, 0, 31},  {1, 40000, 100000, 0, 31},   {1, -5, 0, 0, 0},
        {1, 0x7fff, -100000, 31, 0}, {0, 0x7fff, 0x7fff, 31, 0},  {0, 0x4000, 0, 15, 0},
    };
    for (const Case &c : cases) {
        reopen(22050, c.stereo, 64, 16);
        MixVoice *v = make(constant(10, 200));
        ASSERT_TRUE(v);
        kobl_mix_set_pan(v, c.pan);
        kobl_mix_set_volume(v, c.volume);
        EXPECT_EQ(v->node[0].level, c.left) << c.volume << " " << c.pan;
        if (c.stereo)
            EXPECT_EQ(v->node[1].level, c.right) << c.volume << " " << c.pan;
        else
            EXPECT_EQ(v->pan, -0x8000);
    }
}

TEST_F(Mixer, NewSoundIsStoppedCentredAndFull)
{
    MixVoice *v = make(constant(10, 200));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->volume, 0x7fff);
    EXPECT_EQ(v->pan, 0);
    // Equality, not a bit test: a new voice is neither linked nor looping nor waiting to restart.
    EXPECT_EQ(v->flags, MIX_STEREO);
    EXPECT_EQ(v->playback_rate, 22050);
    EXPECT_EQ(kobl_mix_get_pos(v), 0);
}

TEST_F(Mixer, CreationResamplesByNearestNeighbour)
{
    std::vector<uint8_t> ramp(1000);
    for (int i = 0; i < 1000; i++)
        ramp[i] = (uint8_t)(i * 7);
    // 11025 to 22050 Hz doubles the length, so each source sample appears twice.
    MixVoice *up = make(ramp, 11025);
    ASSERT_TRUE(up);
    ASSERT_EQ(up->buffer->length, 2000);
    for (int i = 0; i < 2000; i++)
        ASSERT_EQ(up->buffer->samples[i], ramp[i / 2]) << i;

    std::vector<uint8_t> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Twice the output rate halves the length: 10 samples become 0, 2, 4, 6, 8.
    MixVoice *down = make(ten, 44100);
    ASSERT_TRUE(down);
    ASSERT_EQ(down->buffer->length, 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(down->buffer->samples[i], 2 * i);

    MixVoice *odd = make(ten, 33075); // 10 * 22050 / 33075 = 6 (truncated)
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->buffer->length, 6);
    // The step comes from the two lengths, 10 / 6, giving source samples 0, 1, 3, 5, 6, 8. The
    // rate ratio of 1.5 would give 0, 1, 3, 4, 6, 7.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(odd->buffer->samples[i], i * 10 / 6) << i;

    MixVoice *same = make(ten, 0);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->buffer->length, 10);

    // A sound shorter than one output sample still has one.
    MixVoice *tiny = make({42}, 192000);
    // 1 * 22050 / 192000 truncates to 0, and the length is raised to 1.
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->buffer->length, 1);
}

TEST_F(Mixer, CreationRefusesBadInput)
{
    uint8_t s[4] = {1, 2, 3, 4};
    // Zero and negative counts, null samples, a negative rate and a null mixer are each answered
    // with null.
    EXPECT_EQ(kobl_mix_create(&m, 0, s, 0), nullptr);
    EXPECT_EQ(kobl_mix_create(&m, -5, s, 0), nullptr);
    EXPECT_EQ(kobl_mix_create(&m, 4, nullptr, 0), nullptr);
    EXPECT_EQ(kobl_mix_create(&m, 4, s, -22050), nullptr);
    // A million samples at 1 Hz would be 22 billion output samples: refused, no overflow.
    std::vector<uint8_t> big(1000000, 128);
    EXPECT_EQ(kobl_mix_create(&m, (int)big.size(), big.data(), 1), nullptr);
    EXPECT_EQ(kobl_mix_create(nullptr, 4, s, 0), nullptr);
}

TEST_F(Mixer, VoiceLimitKeepsTheLoudest)
{
    // The limit counts nodes, and a stereo voice has two, so 2 leaves room for one voice.
    reopen(22050, 1, 64, 2);
    MixVoice *quiet = make(constant(1000, 200));
    MixVoice *loud = make(constant(1000, 200));
    MixVoice *middle = make(constant(1000, 200));
    ASSERT_TRUE(quiet && loud && middle);
    kobl_mix_set_volume(quiet, 0x2000);
    kobl_mix_set_volume(middle, 0x5000);
    // The loudest is started in the middle, so neither first nor last come can explain the choice.
    for (MixVoice *v : {quiet, loud, middle})
        kobl_mix_play(v);
    kobl_mix_fragment(&m);
    // Centred at full volume the level is 15, so byte 200 is heard as 128 + 33 = 161.
    int heard = 128 + kobl_mix_table(loud->node[0].level, 200);
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(out(i, 0), heard) << i;
        ASSERT_EQ(out(i, 1), heard) << i;
    }
    // Voices left out of the mix still advance, so they are at the right place when they become
    // audible again.
    for (MixVoice *v : {quiet, loud, middle})
        EXPECT_EQ(kobl_mix_get_pos(v), 64);

    // With room for all three (six nodes) their sum is heard.
    reopen(22050, 1, 64, 6);
    int left = 128, right = 128;
    for (int volume : {0x2000, 0x7fff, 0x5000}) {
        MixVoice *v = make(constant(1000, 200));
        kobl_mix_set_volume(v, volume);
        kobl_mix_play(v);
        left += kobl_mix_table(v->node[0].level, 200);
        right += kobl_mix_table(v->node[1].level, 200);
    }
    kobl_mix_fragment(&m);
    EXPECT_EQ(out(10, 0), left);
    EXPECT_EQ(out(10, 1), right);
    EXPECT_NE(left, right); // 0x2000 centred: left 3, right 4
}

TEST_F(Mixer, SilencedVoiceRunsToItsZeroCrossing)
{
    reopen(22050, 0, 16, 16);
    // A square wave: 8 samples above the zero level, 8 below, looping.
    std::vector<uint8_t> square = constant(8, 200);
    square.insert(square.end(), 8, 56);
    MixVoice *v = make(square);
    ASSERT_TRUE(v);
    kobl_mix_set_loop(v, 1);
    kobl_mix_play(v);
    m.fragment_length = 4; // a short first fragment into the same buffers
    kobl_mix_fragment(&m);
    m.fragment_length = 16;
    int loud = 128 + kobl_mix_table(31, 200);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(out(i), loud) << i;
    // The voice stands at position 4. The old level holds for positions 4 to 7, and position 8
    // lies below the zero level, so silence starts at output sample 4.
    kobl_mix_set_volume(v, 0);
    kobl_mix_fragment(&m);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(out(i), loud) << i; // positions 4..7 are still above zero
    for (int i = 4; i < 16; i++)
        EXPECT_EQ(out(i), 128) << i;
    EXPECT_EQ(kobl_mix_get_pos(v), 4); // silent but advancing: (4 + 4 + 12) mod 16
}

TEST_F(Mixer, SilencingWithoutCrossingEndsWithTheFragment)
{
    reopen(22050, 0, 16, 16);
    // Samples that stay at 200 never cross the zero level.
    MixVoice *v = make(constant(100, 200));
    kobl_mix_set_loop(v, 1);
    kobl_mix_play(v);
    kobl_mix_fragment(&m);
    kobl_mix_set_volume(v, 0);
    kobl_mix_fragment(&m);
    int loud = 128 + kobl_mix_table(31, 200);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(out(i), loud) << i;
    // The old level lasted through one whole fragment after the change; from here on the voice is
    // silent.
    kobl_mix_fragment(&m);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(out(i), 128) << i;
}

TEST_F(Mixer, DoubleRateFinishesInHalfTheSamples)
{
    reopen(22050, 0, 80, 16);
    MixVoice *v = make(constant(100, 200));
    // Twice the mixer's rate steps two samples at a time, so 100 samples last for 50 outputs.
    kobl_mix_set_rate(v, 44100);
    kobl_mix_play(v);
    kobl_mix_fragment(&m);
    int loud = 128 + kobl_mix_table(31, 200);
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(out(i), loud) << i;
    for (int i = 50; i < 80; i++)
        EXPECT_EQ(out(i), 128) << i;
    // A voice that reaches its end is unlinked, rewound and has its finished mark cleared within
    // the same fragment.
    EXPECT_FALSE(v->flags & MIX_LINKED);
    EXPECT_FALSE(v->flags & MIX_FINISHED);
    EXPECT_EQ(kobl_mix_get_pos(v), 0);
    // It may be played again.
    kobl_mix_play(v);
    kobl_mix_fragment(&m);
    EXPECT_EQ(out(0), loud);

    // At its own rate it is still playing after the same fragment.
    MixVoice *w = make(constant(100, 200));
    kobl_mix_play(w);
    kobl_mix_fragment(&m);
    EXPECT_TRUE(w->flags & MIX_LINKED);
    EXPECT_EQ(kobl_mix_get_pos(w), 80);
}

TEST_F(Mixer, FractionalRateSteps)
{
    reopen(22050, 0, 60, 16);
    std::vector<uint8_t> ramp(200);
    // The values run from 28 to 227 without repeating, so a wrong index shows, except where the
    // level table rounds two neighbours alike.
    for (int i = 0; i < 200; i++)
        ramp[i] = (uint8_t)(28 + i);
    MixVoice *v = make(ramp);
    kobl_mix_set_rate(v, 33075); // 1.5 samples per output sample
    kobl_mix_play(v);
    kobl_mix_fragment(&m);
    // Output i plays sample i * 3 / 2: 0, 1, 3, 4, 6. The fraction has to be carried from one
    // output sample to the next.
    for (int i = 0; i < 60; i++)
        ASSERT_EQ(out(i), 128 + kobl_mix_table(31, ramp[i * 3 / 2])) << i;
    EXPECT_EQ(kobl_mix_get_pos(v), 90);
}

TEST_F(Mixer, LoopingAndLargeSteps)
{
    reopen(22050, 0, 25, 16);
    std::vector<uint8_t> ten;
    for (int i = 0; i < 10; i++)
        ten.push_back((uint8_t)(150 + 10 * i));
    // The three looping cases all end at 5: 25, 625 and 175 steps, each modulo 10.
    struct Case {
        int speed, loop; // playback rate in output rates
        int end_pos;
        bool linked;
    } cases[] = {
        {1, 1, 5, true},   // wraps at the end of the buffer
        {25, 1, 5, true},  // a step larger than the buffer wraps by modulo: 0, 5, 0, 5, ...
        {7, 1, 5, true},   // 0, 7, 4, 1, 8, ...
        {25, 0, 0, false}, // one sample, then finished
        {1, 0, 0, false},  // 10 samples, then finished
    };
    for (const Case &c : cases) {
        MixVoice *v = make(ten);
        kobl_mix_set_rate(v, 22050 * c.speed);
        kobl_mix_set_loop(v, c.loop);
        kobl_mix_play(v);
        kobl_mix_fragment(&m);
        // Without a loop the voice lasts 10 / speed outputs, rounded up: 1 for speed 25, 10 for
        // speed 1.
        int heard = c.loop ? 25 : (10 + c.speed - 1) / c.speed;
        for (int i = 0; i < 25; i++) {
            int expected = i < heard ? 128 + kobl_mix_table(31, ten[(i * c.speed) % 10]) : 128;
            ASSERT_EQ(out(i), expected) << "speed " << c.speed << " sample " << i;
        }
        EXPECT_EQ(v->node[0].position, c.end_pos) << c.speed;
        EXPECT_EQ((v->flags & MIX_LINKED) != 0, c.linked) << c.speed;
        // The voice must be gone before the next case, or it would be mixed into that output. The
        // samples lie above the zero level, so a looping voice sounds on until its fragment ends.
        kobl_mix_stop(v);
        kobl_mix_fragment(&m);
        kobl_mix_fragment(&m);
        EXPECT_FALSE(v->flags & MIX_LINKED);
    }
}

TEST_F(Mixer, InaudibleVoicesAdvanceByModulo)
{
    reopen(22050, 0, 25, 16);
    MixVoice *v = make(constant(10, 200));
    kobl_mix_set_volume(v, 0);
    kobl_mix_set_loop(v, 1);
    kobl_mix_set_rate(v, 22050 * 3);
    kobl_mix_play(v);
    kobl_mix_fragment(&m);
    EXPECT_EQ(kobl_mix_get_pos(v), 75 % 10);
    // From position 5 another 75 steps run past the end, and the voice must finish although it is
    // not heard.
    kobl_mix_set_loop(v, 0);
    kobl_mix_fragment(&m);
    EXPECT_FALSE(v->flags & MIX_LINKED);
    for (int i = 0; i < 25; i++)
        EXPECT_EQ(out(i), 128);
}

TEST_F(Mixer, RatesAreCheckedAndWide)
{
    reopen(22050, 0, 64, 16);
    MixVoice *v = make(constant(10, 200));
    EXPECT_EQ(kobl_mix_set_rate(v, -44100), 0);
    EXPECT_EQ(v->playback_rate, 22050);
    kobl_mix_set_loop(v, 1);
    // The largest rate neither overflows nor leaves the buffer, heard or not.
    EXPECT_EQ(kobl_mix_set_rate(v, INT_MAX), 1);
    kobl_mix_play(v);
    // Heard and silent voices are both tried, as the position must stay in range either way.
    for (int volume : {0x7fff, 0}) {
        kobl_mix_set_volume(v, volume);
        kobl_mix_fragment(&m);
        EXPECT_GE(v->node[0].position, 0);
        EXPECT_LT(v->node[0].position, 10);
    }
    // Rate 0 holds the voice on one sample.
    kobl_mix_set_rate(v, 0);
    kobl_mix_set_volume(v, 0x7fff);
    int held = v->node[0].position;
    kobl_mix_fragment(&m);
    kobl_mix_fragment(&m);
    EXPECT_EQ(v->node[0].position, held);
}

TEST_F(Mixer, WriteWrapsAndKeepsTheLastSamples)
{
    MixVoice *v = make(constant(32768, 128));
    ASSERT_TRUE(v);
    std::vector<uint8_t> src(40000);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = (uint8_t)(i * 31 + 7);
    // Of 40000 samples the last 32768 fit. The first 7232 fall away, so the oldest one kept lands
    // at 100 + 7232 = 7332.
    ASSERT_EQ(kobl_mix_write(v, 40000, src.data(), 100), 1);
    // Taken once for all cases below, so writes have to change the samples in place.
    const uint8_t *data = v->buffer->samples;
    for (int k = 0; k < 32768; k++)
        ASSERT_EQ(data[(7332 + k) % 32768], src[40000 - 32768 + k]) << k;

    struct Case {
        int count, position, first_at;
    } cases[] = {
        {100, 32700, 32700}, // 68 at the end, 32 at the start
        {10, -1, 32767},     // true modulo
        {10, -32769, 32767},
        {5, 65536 + 3, 3},
        {0, 12, 12},
    };
    for (const Case &c : cases) {
        // Filling with 128 first makes it possible to count the bytes a write has touched.
        std::vector<uint8_t> fill(32768, 128);
        kobl_mix_write(v, 32768, fill.data(), 0);
        ASSERT_EQ(kobl_mix_write(v, c.count, src.data(), c.position), 1);
        for (int k = 0; k < c.count; k++)
            ASSERT_EQ(data[(c.first_at + k) % 32768], src[k]) << c.position << " " << k;
        int touched = 0;
        for (int k = 0; k < 32768; k++)
            touched += data[k] != 128;
        // A source byte that is itself 128 looks untouched, so only the others are expected in the
        // count.
        int differing = 0;
        for (int k = 0; k < c.count; k++)
            differing += src[k] != 128;
        EXPECT_EQ(touched, differing) << c.position;
    }
    // A negative count or null data is refused with 0, while the zero count above is accepted with
    // 1.
    EXPECT_EQ(kobl_mix_write(v, -1, src.data(), 0), 0);
    EXPECT_EQ(kobl_mix_write(v, 4, nullptr, 0), 0);
}

TEST_F(Mixer, PositionPlayRestartAndStop)
{
    reopen(22050, 0, 16, 16);
    MixVoice *v = make(constant(100, 200));
    EXPECT_EQ(kobl_mix_get_pos(v), 0);
    kobl_mix_play(v);
    EXPECT_EQ(kobl_mix_get_pos(v), 0); // restart pending
    kobl_mix_fragment(&m);
    kobl_mix_fragment(&m);
    EXPECT_EQ(kobl_mix_get_pos(v), 32);
    // Playing again starts over once the old pass reaches a zero crossing (none here).
    kobl_mix_play(v);
    // A pending restart is reported as position 0 even while the old pass is still sounding.
    EXPECT_EQ(kobl_mix_get_pos(v), 0);
    // This fragment goes to the end of the old pass, so the new one has not advanced yet.
    kobl_mix_fragment(&m);
    EXPECT_EQ(kobl_mix_get_pos(v), 0);
    kobl_mix_fragment(&m);
    EXPECT_EQ(kobl_mix_get_pos(v), 16);
    kobl_mix_stop(v);
    kobl_mix_fragment(&m);
    EXPECT_FALSE(v->flags & MIX_LINKED);
    EXPECT_EQ(kobl_mix_get_pos(v), 0);
    // Nodes are kept in lists by level; a stopped voice must not remain in one.
    for (int level = 0; level < 32; level++)
        EXPECT_EQ(m.lists[0][level], nullptr);
}

TEST_F(Mixer, RestartIsKeptWhenTheOldPassEnds)
{
    reopen(22050, 0, 16, 16);
    MixVoice *v = make(constant(20, 200));
    kobl_mix_play(v);
    kobl_mix_fragment(&m); // position 16 of 20
    kobl_mix_play(v);
    kobl_mix_fragment(&m); // the old pass ends at 20 before any crossing
    // Reaching the end would normally unlink the voice, but the waiting restart keeps it linked.
    EXPECT_TRUE(v->flags & MIX_LINKED);
    kobl_mix_fragment(&m);
    int loud = 128 + kobl_mix_table(31, 200);
    EXPECT_EQ(out(0), loud);
}

TEST_F(Mixer, ClonesShareSamplesAndFreeSafely)
{
    MixVoice *v = make(constant(50, 200));
    kobl_mix_set_loop(v, 1);
    kobl_mix_set_volume(v, 0x1234);
    kobl_mix_play(v);
    kobl_mix_fragment(&m);
    MixVoice *c = kobl_mix_clone(v);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->buffer, v->buffer);
    EXPECT_EQ(v->buffer->refcount, 2);
    EXPECT_EQ(c->flags & (MIX_LINKED | MIX_RESTART | MIX_FINISHED), 0);
    EXPECT_TRUE(c->flags & MIX_LOOP);
    EXPECT_EQ(c->volume, 0x1234);
    // A clone has not sounded yet, so it starts from silence and not from its source's level.
    EXPECT_EQ(c->node[0].last_level, 0);
    uint8_t s[3] = {1, 2, 3};
    // Both voices use one buffer, so a write through the clone shows in the original.
    kobl_mix_write(c, 3, s, 0);
    EXPECT_EQ(v->buffer->samples[1], 2);
    // The voice is freed by hand below, so the fixture must forget it. The clone was not made by
    // make() and is not in the list.
    voices.erase(voices.begin());
    kobl_mix_free(v);
    // Freeing one voice gives up its share; the samples stay for the clone.
    EXPECT_EQ(c->buffer->refcount, 1);
    kobl_mix_play(c);
    kobl_mix_fragment(&m);
    // The clone is still playing here, so freeing has to take its nodes out of the level lists.
    kobl_mix_free(c);
    for (int level = 0; level < 32; level++)
        EXPECT_EQ(m.lists[0][level], nullptr);
}

TEST_F(Mixer, OutputClampsAtBothEnds)
{
    reopen(22050, 0, 8, 16);
    for (int i = 0; i < 4; i++) {
        // Four voices at level 31: 128 + 4 * 122 = 616 is held at 255, and with zero bytes 128 - 4
        // * 123 = -364 is held at 0.
        make(constant(100, 255));
        kobl_mix_play(voices.back());
    }
    kobl_mix_fragment(&m);
    EXPECT_EQ(out(0), 255);
    for (MixVoice *v : voices)
        kobl_mix_write(v, 100, constant(100, 0).data(), 0);
    kobl_mix_fragment(&m);
    EXPECT_EQ(out(0), 0);
}

TEST_F(Mixer, ReleaseOrphansVoices)
{
    MixVoice *v = make(constant(50, 200));
    kobl_mix_play(v);
    kobl_mix_fragment(&m);
    // The voice outlives its mixer: it is unlinked and loses its mixer pointer, after which play
    // gives 0 and clone gives null.
    kobl_mix_release(&m);
    EXPECT_EQ(v->mixer, nullptr);
    EXPECT_FALSE(v->node[0].prev_link);
    EXPECT_EQ(kobl_mix_play(v), 0);
    EXPECT_EQ(kobl_mix_clone(v), nullptr);
    kobl_mix_set_volume(v, 100);
    kobl_mix_fragment(&m); // a released mixer mixes nothing
    // Gives TearDown an open mixer to release; the orphaned voice is still in the list and is
    // freed there.
    open(22050, 1, 64, 16);
}

} // namespace
