// The engine sounds the builder ships: each class finds its description in the game
// data, its table loads, and the synthesis at higher rpm fires faster and sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "assets/msg.h"
#include "sim/engsnd.h"
#include "tests/support/data_folders.h"
#include "tests/support/paths.h"

TEST(DatabuildSounds, EachClassLoadsItsShippedSound)
{
    test_use_data_folders(test_data_dir(), test_temp_dir("dbsounds") + "/home");
    msg_reset();
    static EngineSound es;
    static uint8_t out[ENGSND_RATE];
    const char *classes[] = {"250f", "125", "50"};
    for (const char *c : classes) {
        engsnd_start(&es, c, nullptr);
        ASSERT_TRUE(es.desc.sound_table) << c;
        EXPECT_EQ(es.desc.sound_table->rows, 3) << c;
        EXPECT_EQ(es.desc.sound_table->columns, 2) << c;
        EXPECT_GT(es.desc.tap_gain[0], -1.0f) << c;
        EXPECT_LT(es.desc.tap_gain[0], 0.0f) << c;  // the file's pipe, not the silenced taps
        int counts[2];
        double level = 0;
        const float rpms[2] = {3000, 9000};
        for (int i = 0; i < 2; i++) {
            es.prev_rpm = rpms[i];
            engsnd_synth(&es, rpms[i], 10.0f, 1.0f, ENGSND_RATE / 2, out);
            int before = es.firing_count;
            engsnd_synth(&es, rpms[i], 10.0f, 1.0f, ENGSND_RATE, out);
            counts[i] = es.firing_count - before;
            for (int k = 0; k < ENGSND_RATE; k++)
                level += std::fabs(out[k] - 127.0);
        }
        EXPECT_GT(counts[1], counts[0] * 2) << c;
        EXPECT_GT(level / (2 * ENGSND_RATE), 2.0) << c;
    }
    for (int i = 0; i < MESSAGE_LINES; i++)
        EXPECT_STREQ(message_ring[i], "") << i;  // nothing reported
}
