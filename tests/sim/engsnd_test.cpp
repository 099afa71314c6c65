#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/stream.h"
#include "platform/kobl_audio.h"
#include "platform/kobl_dsound.h"
#include "sim/engsnd.h"
#include "tests/support/data_folders.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"

namespace {

std::string data_dir;

bool message_seen(const char *text)
{
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (strstr(message_ring[i], text))
            return true;
    return false;
}

// Raw 16-bit little-endian samples.
std::string raw16(const std::vector<int> &values)
{
    std::string s;
    for (int v : values) {
        s.push_back((char)(v & 0xff));
        s.push_back((char)((v >> 8) & 0xff));
    }
    return s;
}

void put(const std::string &name, const std::string &bytes)
{
    ASSERT_TRUE(test_write_file(data_dir + "/" + name.substr(name[0] == '@'), bytes));
}

class EngineSoundTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string root = test_temp_dir("engsnd");
        data_dir = root + "/data";
        test_use_data_folders(data_dir, root + "/home");
        put("@one.raw", raw16(std::vector<int>(400, 16384)));
        put("@two.raw", raw16(std::vector<int>(400, -8192)));
        put("@tiny.raw", raw16({32767, 32767, 32767}));
    }
    void SetUp() override { msg_reset(); }

    // Loaded tables stay for the program's lifetime, as in the game.
    SoundTable *read_table(const std::string &name, const std::string &text)
    {
        put(name, text);
        return engsnd_table_load(name.c_str());
    }

    // An engine sound with a built-in description, a silent pipe and the given table.
    void quiet_engine(EngineSound *es, SoundTable *table)
    {
        engsnd_start(es, "250f", nullptr);
        engsnd_pipe_setup(&es->desc, 1.0f, 1.0f, 0.0f, 0, 15);
        if (table) {
            es->desc.sound_table = table;
            for (auto &v : es->voices)
                v = EngineVoice{&table->cells[0], 0.0f, 0, 0};
        }
    }
};

// Counts firings over a second at a steady rpm.
int firings_in_second(EngineSound *es, float rpm)
{
    static uint8_t out[ENGSND_RING];
    int before = es->firing_count;
    es->prev_rpm = rpm;
    for (int i = 0; i < 5; i++)
        engsnd_synth(es, rpm, 0.0f, 1.0f, ENGSND_RATE / 5, out);
    return es->firing_count - before;
}

double rms(const uint8_t *b, int n)
{
    double sum = 0;
    for (int i = 0; i < n; i++)
        sum += (b[i] - 127.0) * (b[i] - 127.0);
    return std::sqrt(sum / n);
}

} // namespace

TEST_F(EngineSoundTest, PipeSetup)
{
    EngineSoundDesc d = *engsnd_builtin("250f");
    // One tap (first == last) carries the whole gain; the others keep theirs.
    float before = d.tap_gain[3];
    engsnd_pipe_setup(&d, 5.0f, 1.0f, -0.5f, 7, 7);
    EXPECT_FLOAT_EQ(d.tap_gain[7], -0.5f);
    EXPECT_EQ(d.tap_delay[7], 32768 - (int)std::trunc(5.0f / SOUND_SPEED * 44100.0f * 2.0f));
    EXPECT_FLOAT_EQ(d.tap_gain[3], before);
    // last below first means first alone; out-of-range taps are clamped.
    engsnd_pipe_setup(&d, 2.0f, 1.0f, 0.25f, 40, -3);
    EXPECT_FLOAT_EQ(d.tap_gain[15], 0.25f);
    // Full spread: gain shared, delays shrinking from L.
    engsnd_pipe_setup(&d, 5.0f, 0.9182072f, -0.85f, 0, 15);
    for (int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ(d.tap_gain[i], -0.85f / 16);
    EXPECT_EQ(d.tap_delay[0], 32768 - (int)std::trunc(5.0f / SOUND_SPEED * 44100.0f * 2.0f));
    EXPECT_GT(d.tap_delay[15], d.tap_delay[0]);
    // Lengths beyond the ring or negative stay inside it; NaN changes nothing.
    const float lengths[] = {1.0e6f, 1.0e30f, -50.0f, 0.0f};
    for (float l : lengths) {
        engsnd_pipe_setup(&d, l, l, 1.0f, 0, 15);
        for (int i = 0; i < 16; i++) {
            EXPECT_GE(d.tap_delay[i], 0) << l;
            EXPECT_LE(d.tap_delay[i], ENGSND_MASK) << l;
        }
    }
    EngineSoundDesc copy = d;
    engsnd_pipe_setup(&d, NAN, 1.0f, 1.0f, 0, 15);
    EXPECT_EQ(memcmp(&copy, &d, sizeof(d)), 0);
}

TEST_F(EngineSoundTest, BraapCandidates)
{
    struct Case {
        const char *name;
        std::vector<std::string> want;
    } cases[] = {
        {"bikes/bike-red-x.png", {"@bike-red-x.braap", "@bike-red.braap", "@bike.braap"}},
        {"@bike-red.png", {"@bike-red.braap", "@bike.braap"}},
        {"bike.png", {"@bike.braap"}},
        {"a.b/bike", {}},
        {"bike", {}},
    };
    for (const Case &c : cases) {
        int n = 0;
        char **got = engsnd_braap_candidates(c.name, &n);
        std::vector<std::string> names;
        for (int i = 0; i < n; i++) {
            names.push_back(got[i]);
            free(got[i]);
        }
        free(got);
        EXPECT_EQ(names, c.want) << c.name;
    }
}

TEST_F(EngineSoundTest, ReadsTable)
{
    SoundTable *t = read_table("@good.tab", "SOUNDTABLE 2 2\n1000 8000\n0 1\n"
                                           "-1 1 @one.raw\n"
                                           "3 -2 7 -1 4 @two.raw\n"
                                           "-1 2 @one.raw\n"
                                           "-1 1 @two.raw\n");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->rows, 2);
    EXPECT_EQ(t->columns, 2);
    EXPECT_FLOAT_EQ(t->cells[2].rpm, 8000.0f);
    EXPECT_FLOAT_EQ(t->cells[1].load, 1.0f);
    EXPECT_EQ(t->cells[0].length, 400);
    EXPECT_FLOAT_EQ(t->cells[0].samples[0], 0.5f);
    EXPECT_FLOAT_EQ(t->cells[1].samples[0], -0.25f);
    EXPECT_EQ(t->cells[0].samples, t->cells[2].samples);  // shared
    ASSERT_EQ(t->cells[1].remap_count, 3);
    EXPECT_EQ(t->cells[1].segments, 4);
    EXPECT_EQ(t->cells[1].remap[0], 3);
    EXPECT_EQ(t->cells[1].remap[1], 2);  // reduced into 0..3
    EXPECT_EQ(t->cells[1].remap[2], 3);
}

TEST_F(EngineSoundTest, RefusesMalformedTables)
{
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"SOUNDTABLE 0 1\n", "Bad sound table size"},
        {"SOUNDTABLE 1 -4\n", "Bad sound table size"},
        {"SOUNDTABLE 100000 100000\n", "Bad sound table size"},
        {"SOUNDTABLE 2\n", "Bad sound table size"},
        {"NOTATABLE 1 1\n", "Bad sound table size"},
        {"SOUNDTABLE 1 1\n0\n", "Bad sound table key"},
        {"SOUNDTABLE 1 1\n0 0\n3 x -1 1 @one.raw\n", "(0, 0) Bad remap entry"},
        {"SOUNDTABLE 1 1\n0 0\n3 4\n", "(0, 0) Bad remap entry"},
        {"SOUNDTABLE 1 2\n0 0 1\n-1 1 @one.raw\n-1 1 @missing.raw\n", "(0, 1) Error reading '@missing.raw'"},
        {"SOUNDTABLE 1 1\n0 0\n-1 1\n", "(0, 0) Error reading"},
        {"SOUNDTABLE 1 1\n0 0\n-1 1 /etc/hostname\n", "(0, 0) Error reading '/etc/hostname'"},
        {"SOUNDTABLE 1 1\n0 0\n-1 1 @../one.raw\n", "(0, 0) Error reading '@../one.raw'"},
        {"SOUNDTABLE 1 1\n0 0\n-1 0 @one.raw\n", "(0, 0) Bad segment count"},
        {"SOUNDTABLE 1 1\n0 0\n-1 -3 @one.raw\n", "(0, 0) Bad segment count"},
        {"SOUNDTABLE 1 1\n0 0\n-1 401 @one.raw\n", "(0, 0) Bad segment count"},
        {"SOUNDTABLE 1 1\n0 0\n-1 1e30 @one.raw\n", "(0, 0) Bad segment count"},
    };
    int i = 0;
    for (const Case &c : cases) {
        msg_reset();
        std::string name = "@bad" + std::to_string(i++) + ".tab";
        EXPECT_EQ(read_table(name, c.text), nullptr) << c.text;
        EXPECT_TRUE(message_seen(c.message)) << c.text;
    }
}

TEST_F(EngineSoundTest, ReadsBraap)
{
    put("@ok.tab", "SOUNDTABLE 1 1\n0 0\n-1 1 @one.raw\n");
    put("@test.braap", "# a comment line\n"
                      "  minrpm 1500 # trailing comment\n"
                      "lowtorque -1\nhightorque 3\n"
                      "bias 10 -10 5\n"
                      "scale 1 1.5\n"
                      "biasx 1 2 3 4\n"
                      "pipe 2.0\n"
                      "pipe 3.0 1.0 -0.5 4 4\n"
                      "soundtable  @ok.tab  \n"
                      "soundtable @nothere.tab\n"
                      "nonsense line\n");
    EngineSoundDesc d = *engsnd_builtin("125");
    engsnd_pipe_setup(&d, 1.0f, 1.0f, 0.0f, 0, 15);
    Stream *s = fs_fopen("@test.braap", "r");
    ASSERT_TRUE(s);
    engsnd_desc_read(&d, s);
    fs_fclose(s);
    EXPECT_FLOAT_EQ(d.min_rpm, 1500.0f);
    EXPECT_FLOAT_EQ(d.low_torque, -1.0f);
    EXPECT_FLOAT_EQ(d.high_torque, 3.0f);
    ASSERT_EQ(d.bias_count, 3);
    EXPECT_FLOAT_EQ(d.bias[1], -10.0f);
    ASSERT_EQ(d.scale_count, 2);
    EXPECT_FLOAT_EQ(d.scale[1], 1.5f);
    // "pipe 2.0" kept the other defaults: gain -0.85 over 16 taps; the second pipe set tap 4 alone.
    EXPECT_FLOAT_EQ(d.tap_gain[0], -0.85f / 16);
    EXPECT_FLOAT_EQ(d.tap_gain[4], -0.5f);
    ASSERT_TRUE(d.sound_table);
    EXPECT_STREQ(d.sound_table->name, "@ok.tab");  // a failed table keeps the previous one
    EXPECT_TRUE(message_seen("Error reading '@nothere.tab'"));
    // Loaded tables are shared by name.
    EXPECT_EQ(engsnd_table_load("@ok.tab"), d.sound_table);
}

// A ".braap" may name either built-in table; neither is an error.
TEST_F(EngineSoundTest, BraapNamesABuiltInTable)
{
    const struct {
        const char *line;
        const char *builtin_class;
    } cases[] = {
        {"soundtable default_four_stroke\n", "250f"},
        {"soundtable   default_two_stroke \n", "125"},
    };
    for (const auto &c : cases) {
        msg_reset();
        put("@builtin.braap", c.line);
        EngineSoundDesc d = *engsnd_builtin("50");
        d.sound_table = nullptr;
        Stream *s = fs_fopen("@builtin.braap", "r");
        ASSERT_TRUE(s);
        engsnd_desc_read(&d, s);
        fs_fclose(s);
        EXPECT_EQ(d.sound_table, engsnd_builtin(c.builtin_class)->sound_table) << c.line;
        EXPECT_FALSE(message_seen("Error reading")) << c.line;
    }
}

TEST_F(EngineSoundTest, StartFindsFileBySkinThenClass)
{
    put("@ok2.tab", "SOUNDTABLE 1 1\n0 0\n-1 1 @two.raw\n");
    put("@bike.braap", "minrpm 2222\n");
    put("home/default125.braap", "");  // not in the home folder: class default must not be found here
    EngineSound *es = &engine_sounds[0];
    engsnd_start(es, "125", "skins/bike-blue.png");  // tries @bike-blue.braap, then @bike.braap
    EXPECT_FLOAT_EQ(es->desc.min_rpm, 2222.0f);
    // A file silences the built-in pipe before its own lines.
    for (int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ(es->desc.tap_gain[i], 0.0f);
    // Nothing found: the class's built-in description stays.
    engsnd_start(es, "50", "skins/other.png");
    EXPECT_FLOAT_EQ(es->desc.high_torque, 1.5f);
    EXPECT_FLOAT_EQ(es->desc.tap_gain[0], -0.75f / 16);
    EXPECT_EQ(es->write_pos, 11025);
    EXPECT_FLOAT_EQ(es->prev_rpm, 1000.0f);
    EXPECT_EQ(es->sound, nullptr);  // no audio driver
}

TEST_F(EngineSoundTest, FiringRateFollowsRpm)
{
    static EngineSound es;
    quiet_engine(&es, nullptr);
    struct Case {
        float rpm, min_rpm, fpr;
        int want;
    } cases[] = {
        {6000, 1000, 0.5f, 50}, {12000, 1000, 0.5f, 100}, {0, 1000, 0.5f, 8},
        {0, 300, 0.5f, 5},      {6000, 1000, 1.0f, 100},  {1e9f, 1000, 1.0f, 16667},  // rpm held to 1e6
    };
    for (const Case &c : cases) {
        es.desc.min_rpm = c.min_rpm;
        es.desc.firings_per_rev = c.fpr;
        firings_in_second(&es, c.rpm);  // settle the rate
        int got = firings_in_second(&es, c.rpm);
        EXPECT_NEAR(got, c.want, 1) << c.rpm << " " << c.min_rpm;
    }
    EXPECT_NEAR(es.firing_rate, 1.0e6f / 60.0f, 1.0f);
}

TEST_F(EngineSoundTest, LevelFollowsThrottleAndLoad)
{
    static EngineSound es;
    static uint8_t out[ENGSND_RATE];
    quiet_engine(&es, nullptr);  // built-in four-stroke: gains 0.5 / 1.0, torque -2.5..2.5
    double level[2][2];
    for (int th = 0; th < 2; th++)
        for (int ld = 0; ld < 2; ld++) {
            es.prev_rpm = 6000;
            engsnd_synth(&es, 6000, ld ? 2.5f : -2.5f, (float)th, 4410, out);
            engsnd_synth(&es, 6000, ld ? 2.5f : -2.5f, (float)th, ENGSND_RATE, out);
            level[th][ld] = rms(out, ENGSND_RATE);
        }
    EXPECT_NEAR(level[1][1] / level[0][1], 2.0, 0.15);  // open / closed gain
    EXPECT_NEAR(level[1][1] / level[1][0], 4.0, 0.4);   // full / quarter-amplitude waveform
    EXPECT_FLOAT_EQ(engsnd_load(&es.desc, 0.0f), 0.5f);
}

TEST_F(EngineSoundTest, BlendsCellsWithoutDividingByZero)
{
    static EngineSound es;
    static uint8_t out[8820];
    // One row, one column: voice 3 carries everything.
    SoundTable *one = read_table("@single.tab", "SOUNDTABLE 1 1\n5000\n0.5\n-1 1 @one.raw\n");
    ASSERT_TRUE(one);
    quiet_engine(&es, one);
    engsnd_synth(&es, 3000, 0.0f, 1.0f, 8820, out);
    EXPECT_FLOAT_EQ(es.voices[3].gain, es.gain);
    EXPECT_FLOAT_EQ(es.voices[0].gain, 0.0f);
    // Equal rpm keys, equal load keys and equal torque keys: finite output.
    SoundTable *flat = read_table("@flat.tab", "SOUNDTABLE 2 2\n4000 4000\n1 1\n"
                                              "-1 1 @one.raw\n-1 1 @two.raw\n-1 1 @one.raw\n-1 1 @two.raw\n");
    ASSERT_TRUE(flat);
    quiet_engine(&es, flat);
    es.desc.low_torque = es.desc.high_torque = 1.0f;
    const float rpms[] = {0, 3999, 4000, 4001, 90000};
    for (float rpm : rpms) {
        engsnd_synth(&es, rpm, 1.0f, 1.0f, 8820, out);
        for (auto &v : es.voices)
            EXPECT_TRUE(std::isfinite(v.gain)) << rpm;
        for (float r : es.ring)
            ASSERT_TRUE(std::isfinite(r));
    }
    EXPECT_FLOAT_EQ(engsnd_load(&es.desc, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(engsnd_load(&es.desc, 1.5f), 1.0f);
}

TEST_F(EngineSoundTest, GuardsHostileValues)
{
    static EngineSound es;
    static uint8_t out[8820];
    // A three-sample recording played at a low firing rate: the voice stops at its end.
    SoundTable *tiny = read_table("@tiny.tab", "SOUNDTABLE 1 1\n0\n0\n0 1 2 -1 3 @tiny.raw\n");
    ASSERT_TRUE(tiny);
    quiet_engine(&es, tiny);
    es.desc.min_rpm = 0;
    engsnd_synth(&es, 0, 0, 1, 8820, out);
    for (auto &v : es.voices)
        EXPECT_LE(v.phase, 3u * 1024u);
    // A voice whose step runs past the end of its sample between firings stays inside it.
    es.firing_phase = 0;
    es.firing_rate = 5;
    es.voices[0] = EngineVoice{&tiny->cells[0], 1.0f, 2 * 1024, 0xfffff000u};
    engsnd_synth(&es, 0, 0, 1, 100, out);
    EXPECT_EQ(es.voices[0].phase, 3u * 1024u);
    // NaN and huge inputs still give valid bytes; a loud ring is held to the byte range.
    const float bad[] = {NAN, INFINITY, -INFINITY, 1e30f};
    for (float x : bad) {
        engsnd_synth(&es, x, x, x, 8820, out);
        for (float r : es.ring)
            ASSERT_TRUE(r >= -16.0f && r <= 16.0f);
    }
    // A runaway pipe (gain 40 per pass) saturates instead of growing without bound:
    // the ring stays at +-16 and the bytes pin to their ends.
    engsnd_pipe_setup(&es.desc, 1.0f, 1.0f, 40.0f, 0, 15);
    engsnd_synth(&es, 8000, 0, 1, 8820, out);
    engsnd_synth(&es, 8000, 0, 1, 8820, out);
    int pinned = 0;
    for (float r : es.ring) {
        ASSERT_TRUE(std::isfinite(r));
        ASSERT_TRUE(r >= -16.0f && r <= 16.0f);
        pinned += std::fabs(r) == 16.0f;
    }
    EXPECT_GT(pinned, 1000);
    int ends = 0;
    for (int i = 0; i < 8820; i++)
        ends += out[i] == 0 || out[i] == 255;
    EXPECT_GT(ends, 4000);
    // Silence is the 127 level.
    quiet_engine(&es, nullptr);
    es.desc.gain_closed = es.desc.gain_open = 0.0f;
    engsnd_synth(&es, 8000, 0, 1, 8820, out);
    for (int i = 0; i < 8820; i++)
        ASSERT_EQ(out[i], 127);
}

TEST_F(EngineSoundTest, PlacesTheSound)
{
    EngineListener at_origin = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    const float still[3] = {0, 0, 0};
    struct Case {
        float pos[3], vel[3];
        int rate_sign;  // against 44100
        int volume;
        int pan_sign;
    } cases[] = {
        {{0, 0, -10}, {0, 0, 100}, +1, -1, 0},  // approaching: higher
        {{0, 0, -10}, {0, 0, -100}, -1, -1, 0}, // leaving: lower
        {{0, 0, -49}, {0, 0, 0}, 0, 16383, 0},  // 49 ft: half
        {{0, 0, -1}, {0, 0, 0}, 0, 32767, 0},
        {{10, 0, 0}, {0, 0, 0}, 0, -1, +1},     // on the right
        {{-10, 0, 0}, {0, 0, 0}, 0, -1, -1},
        {{0, 0, 0}, {0, 0, 5000}, 0, 32767, 0}, // at the listener: no Doppler, no pan
    };
    for (const Case &c : cases) {
        EngsndPlacement p = engsnd_place(c.pos, c.vel, &at_origin, 1.0f, 1.0f);
        EXPECT_EQ(p.rate > 44100 ? 1 : p.rate < 44100 ? -1 : 0, c.rate_sign) << c.pos[0] << " " << c.pos[2];
        if (c.volume >= 0) {
            EXPECT_NEAR(p.volume, c.volume, 1);
        }
        EXPECT_EQ(p.pan > 0 ? 1 : p.pan < 0 ? -1 : 0, c.pan_sign);
    }
    // Faster than sound towards the listener, NaN positions: clamped rates and volumes.
    const float far[3] = {0, 0, -100};
    const float supersonic[3] = {0, 0, 5000};
    EXPECT_EQ(engsnd_place(far, supersonic, &at_origin, 1, 1).rate, (int)(0.125f * 44100));
    const float nan3[3] = {NAN, NAN, NAN};
    EngsndPlacement p = engsnd_place(nan3, still, &at_origin, 1, 1);
    EXPECT_GE(p.rate, 100);
    EXPECT_GE(p.volume, 0);
    EXPECT_EQ(engsnd_place(far, still, &at_origin, 1, 0).volume, 0);  // presence 0
}

// The stream is made at the output rate and plays at the synthesis rate through its
// playback rate, so at every output rate the engine synthesises what is played, no
// more and no less, and every chunk after the lead carries sound.
TEST_F(EngineSoundTest, StreamFollowsTheSynthesisRateAtEveryOutputRate)
{
    const int rates[] = {22050, 44100, 88320};
    for (int rate : rates) {
        SCOPED_TRACE(rate);
        int chunk = rate / 128;
        void *h = kobl_audio_open_readback(nullptr, rate, chunk);
        ASSERT_TRUE(h);
        EngineSound *es = &engine_sounds[2];
        engsnd_start(es, "250f", nullptr);
        ASSERT_TRUE(es->sound);
        engsnd_listener = EngineListener{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
        const float pos[3] = {0, 0, -2}, vel[3] = {0, 0, 0};
        // One frame: four steps of output, then the frame's mix.
        const double per_frame = 44100.0 * 4 * chunk / rate;
        int silent_chunks = 0, frames_checked = 0;
        for (int frame = 0; frame < 64; frame++) {
            int before = es->write_pos;
            engsnd_mix_values(es, 7000, 2.5f, 1.0f, pos, vel, 1.0f);
            int written = (es->write_pos - before + ENGSND_RING) % ENGSND_RING;
            int play = kobl_sound_get_pos(es->sound);
            EXPECT_GE(play, 0);
            EXPECT_LT(play, ENGSND_RING);
            if (frame >= 16) {
                EXPECT_NEAR(written, per_frame, 2.0) << "frame " << frame;
                frames_checked++;
            }
            for (int k = 0; k < 4; k++) {
                const uint8_t *out = kobl_audio_render(h);
                ASSERT_TRUE(out);
                bool silent = true;
                for (int i = 0; i < 2 * chunk && silent; i++)
                    silent = out[i] == 128;
                if (frame >= 16)
                    silent_chunks += silent;
            }
        }
        EXPECT_EQ(frames_checked, 48);
        EXPECT_EQ(silent_chunks, 0);
        engsnd_free(es);
        kobl_audio_close(h);
    }
}

// On the system-mixer driver the stream's rate can change (Doppler): at rest it plays
// the 44100 synthesis at twice the stream's base rate, approaching higher still.
TEST_F(EngineSoundTest, SystemMixerStreamTakesTheDopplerRate)
{
    kobl_audio_set_drivers_for_test(&kobl_dsound_driver, &kobl_dsound_driver);
    void *h = kobl_audio_open(nullptr);
    kobl_audio_set_drivers_for_test(nullptr, nullptr);
    ASSERT_TRUE(h);
    ASSERT_EQ(kobl_audio_current_driver(), &kobl_dsound_driver);
    EngineSound *es = &engine_sounds[3];
    engsnd_start(es, "250f", nullptr);
    ASSERT_TRUE(es->sound);
    DsSound *stream = (DsSound *)es->sound;
    EXPECT_EQ(stream->rate_control, 1);
    engsnd_listener = EngineListener{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    const float pos[3] = {0, 0, -20}, still[3] = {0, 0, 0}, closing[3] = {0, 0, 100};
    engsnd_mix_values(es, 7000, 2.5f, 1.0f, pos, still, 1.0f);
    EXPECT_NEAR(stream->pitch, 44100.0f / stream->base_rate, 1e-3);
    engsnd_mix_values(es, 7000, 2.5f, 1.0f, pos, closing, 1.0f);
    EXPECT_GT(stream->pitch, 44100.0f / stream->base_rate * 1.05f);
    engsnd_free(es);
    kobl_audio_close(h);
}

TEST_F(EngineSoundTest, MixesThroughReadback)
{
    void *h = kobl_audio_open_readback(nullptr, 44100, 4410);
    ASSERT_TRUE(h);
    EngineSound *es = &engine_sounds[1];
    engsnd_start(es, "250f", nullptr);
    ASSERT_TRUE(es->sound);
    engsnd_listener = EngineListener{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    const float pos[3] = {0, 0, -2}, vel[3] = {0, 0, 0};
    double loud = 0;
    for (int frame = 0; frame < 20; frame++) {
        engsnd_mix_values(es, 7000, 2.5f, 1.0f, pos, vel, 1.0f);
        const uint8_t *chunk = kobl_audio_render(h);
        ASSERT_TRUE(chunk);
        double sum = 0;
        for (int i = 0; i < 4410 * 2; i++)
            sum += std::fabs(chunk[i] - 128.0);
        if (frame >= 5)
            loud += sum;
    }
    EXPECT_GT(loud, 1000.0);  // the engine is heard once the lead has played
    engsnd_free(es);
    kobl_audio_close(h);
}
