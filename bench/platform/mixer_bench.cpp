// Cost of the software mixer: forty looping engine streams (one per rider slot)
// at twice the output rate, stereo at 22050 Hz with the default limit of 16 voices,
// mixed fragment by fragment as the audio thread does.
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/kobl_mixer.h"

int main()
{
    const int rate = 22050, fragment = rate / 64, streams = 40;
    KoblMixer m;
    if (!kobl_mix_init(&m, rate, 1, fragment, 16, nullptr))
        return 1;
    std::vector<uint8_t> wave(32768);
    for (size_t i = 0; i < wave.size(); i++)
        wave[i] = (uint8_t)(128 + ((i * 37) % 200) - 100);
    std::vector<MixVoice *> voices;
    for (int i = 0; i < streams; i++) {
        MixVoice *v = kobl_mix_create(&m, (int)wave.size(), wave.data(), 0);
        if (!v)
            return 1;
        kobl_mix_set_loop(v, 1);
        kobl_mix_set_rate(v, 44100 + i * 97);
        kobl_mix_set_volume(v, 0x7fff - i * 700);
        kobl_mix_set_pan(v, (i * 3000) % 0xffff - 0x8000);
        kobl_mix_play(v);
        voices.push_back(v);
    }
    const int fragments = 20000;
    auto t0 = std::chrono::steady_clock::now();
    unsigned sum = 0;
    for (int f = 0; f < fragments; f++) {
        kobl_mix_fragment(&m);
        sum += m.output[f % fragment];
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double audio = (double)fragments * fragment / rate;
    std::printf("%d streams, %d fragments of %d: %.3f us per fragment, %.0fx real time (check %u)\n", streams,
                fragments, fragment, s * 1e6 / fragments, audio / s, sum);
    for (MixVoice *v : voices)
        kobl_mix_free(v);
    kobl_mix_release(&m);
    return 0;
}
