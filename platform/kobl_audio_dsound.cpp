// The system-mixer driver: not available on this platform yet, so its open fails
// and the audio interface goes on with the mixing-thread driver.
#include "platform/kobl_audio.h"

namespace {
void *ds_open(KoblWindow *)
{
    return nullptr;
}
} // namespace

const AudioDriver kobl_dsound_driver = {ds_open, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
