// The mixing-thread driver: the software mixer on an audio thread of its own,
// queuing 8-bit fragments of rate / 64 samples into an SDL audio device and
// keeping "sound-mixahead" milliseconds of them queued. Every sound operation
// takes the mixer lock the thread mixes under.
#include <SDL2/SDL.h>

#include "platform/kobl_audio.h"
#include "platform/kobl_log.h"
#include "platform/kobl_mixer.h"
#include "platform/kobl_time.h"
#include "platform/kobl_util.h"
#include "platform/kobl_window_internal.h"

#include <atomic>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Runs the software mixer on its own thread and feeds an SDL device. wo_open builds this record,
// starts audio_thread and then publishes the record in open_driver and its mutex in mixer_lock.
// The thread mixes a fragment under the lock, queues it outside the lock and waits while enough is
// queued. Sound calls go to the same mixer inside a Locked scope. wo_close sets stop, joins the
// thread, clears the two globals and only then frees everything.
struct WaveOut {
    SDL_AudioDeviceID device;
    KoblMixer mixer;
    KoblMutex *lock;
    std::thread thread;
    std::atomic<int> stop;
    int keep;           // fragments kept queued
    int fragment_bytes; // one fragment of output
    std::atomic<int> written; // fragments handed to the device
    std::atomic<int> timeouts;
};

// Null while closed. It allows one open driver at a time, and wo_create and wo_close refuse any
// other handle.
WaveOut *open_driver;
KoblMutex *mixer_lock; // stays NULL while closed, so late frees of orphaned sounds need no lock

constexpr int WAIT_STEP_US = 15000;
constexpr int WAIT_LIMIT_US = 1000000;

// Waits until fewer than keep fragments are queued, checking every 15 ms and the stop
// request each time; a device that stops taking fragments is cleared after a second.
void wait_for_room(WaveOut *w)
{
    // With keep 8 and 688 bytes a fragment the limit is 4816 bytes, so the wait ends once seven
    // fragments or fewer are left.
    Uint32 limit = (Uint32)((w->keep - 1) * w->fragment_bytes);
    int waited = 0;
    while (!w->stop.load() && SDL_GetQueuedAudioSize(w->device) > limit) {
        kobl_sleep(0, WAIT_STEP_US);
        waited += WAIT_STEP_US;
        // Reached after 67 steps of 15 ms, as 66 make only 990 ms.
        if (waited >= WAIT_LIMIT_US) {
            SDL_ClearQueuedAudio(w->device);
            w->timeouts++;
            kobl_log("Audio thread: Timeout on fragment %d\n", w->written.load());
            waited = 0;
        }
    }
}

void audio_thread(WaveOut *w)
{
    kobl_log("Audio thread begin\n");
    while (!w->stop.load()) {
        // The lock covers the mixing but not the queuing, so a sound call waits for one fragment's
        // mixing at most, not for the device.
        kobl_mutex_lock(w->lock);
        kobl_mix_fragment(&w->mixer);
        kobl_mutex_unlock(w->lock);
        // Only this thread mixes, so the output stays put until the next fragment.
        if (SDL_QueueAudio(w->device, w->mixer.output, (Uint32)w->fragment_bytes) != 0) {
            kobl_log("Audio thread: Write error\n");
            // The fragment that failed is dropped and a new one is mixed; the pause keeps a
            // failing device from making this loop spin.
            kobl_sleep(0, WAIT_STEP_US);
            continue;
        }
        w->written++;
        // The first keep fragments go out without a wait, which fills the queue at the start.
        if (w->written >= w->keep)
            wait_for_room(w);
    }
    kobl_log("Audio thread end\n");
}

// Two output channels unless the system reports a mono default device.
int device_channels(void)
{
    char *name = nullptr;
    SDL_AudioSpec format;
    if (SDL_GetDefaultAudioInfo(&name, &format, 0) != 0)
        return 2;
    SDL_free(name);
    return format.channels == 1 ? 1 : 2;
}

// Also undoes a wo_open that stopped halfway, when device may still be 0. The audio thread must
// have ended or not been started, because it uses the mixer, the lock and w itself.
void release(WaveOut *w)
{
    if (w->device) {
        SDL_ClearQueuedAudio(w->device);
        SDL_CloseAudioDevice(w->device);
    }
    kobl_mix_release(&w->mixer);
    kobl_mutex_close(w->lock);
    kobl_sdl_quit(SDL_INIT_AUDIO);
    delete w;
}

void *wo_open(KoblWindow *)
{
    kobl_log("Opening waveOut audio...\n");
    if (open_driver) {
        kobl_log("Audio already open\n");
        return nullptr;
    }
    if (!kobl_sdl_init(SDL_INIT_AUDIO)) {
        kobl_log("No audio device\n");
        return nullptr;
    }
    int devices = SDL_GetNumAudioDevices(0);
    // SDL gives a negative count when it cannot list the devices, though the default one may still
    // open, so only 0 ends here.
    if (devices == 0) {
        kobl_log("No audio device\n");
        kobl_sdl_quit(SDL_INIT_AUDIO);
        return nullptr;
    }
    const char *name = devices > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
    if (!name)
        name = SDL_GetCurrentAudioDriver();
    kobl_log("Found a %s\n", name ? name : "sound device");

    int voices = kobl_option_int("sound-channels", 16);
    int rate = kobl_option_int("sound-rate", 22050);
    // At 22050 Hz this is 344 samples, about 15.6 ms.
    int fragment = rate / 64;
    // There are 64 fragments to a second, so 125 ms gives 125 * 64 / 1000 = 8. The upper limit of
    // 32 is half a second.
    int keep = kobl_option_int("sound-mixahead", 125) * 64 / 1000;
    keep = keep < 1 ? 1 : keep > 32 ? 32 : keep;
    int channels = device_channels();

    WaveOut *w = new (std::nothrow) WaveOut;
    if (!w) {
        kobl_log("malloc() failed\n");
        kobl_sdl_quit(SDL_INIT_AUDIO);
        return nullptr;
    }
    w->device = 0;
    w->lock = nullptr;
    w->stop = 0;
    w->keep = keep;
    // One byte per sample and channel: 344 * 2 = 688 in stereo.
    w->fragment_bytes = fragment * channels;
    w->written = 0;
    w->timeouts = 0;
    kobl_mix_init(&w->mixer, 0, 0, 0, 0, nullptr); // empty, so release is safe

    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    // Unsigned 8-bit, like the fragments the thread queues. The callback stays null from want{},
    // and SDL_QueueAudio works only on a device opened without one.
    want.format = AUDIO_U8;
    want.channels = (Uint8)channels;
    want.samples = (Uint16)fragment;
    // No allowed changes: SDL converts to whatever the device plays.
    w->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!w->device) {
        kobl_log("SDL: %s\n", SDL_GetError());
        kobl_log("Can't open waveOut\n");
        release(w);
        return nullptr;
    }
    kobl_log("Waveout rate: %d\n", rate);
    kobl_log("Waveout channels: %d\n", voices);
    kobl_log("Waveout mixahead: %d\n", keep * 1000 / 64);
    if (!kobl_mix_init(&w->mixer, rate, channels == 2, fragment, voices, &kobl_waveout_driver)) {
        kobl_log("malloc() failed\n");
        release(w);
        return nullptr;
    }
    w->lock = kobl_mutex_create();
    if (!w->lock) {
        kobl_log("Can't create mutex\n");
        release(w);
        return nullptr;
    }
    // SDL opens a device paused, so it has to be started here.
    SDL_PauseAudioDevice(w->device, 0);
    try {
        w->thread = std::thread(audio_thread, w);
    } catch (const std::system_error &) {
        kobl_log("Can't create thread\n");
        release(w);
        return nullptr;
    }
    // The running thread reaches everything through w, so these can be set after it has started.
    mixer_lock = w->lock;
    open_driver = w;
    kobl_log("Audio opened!\n");
    return w;
}

void *wo_open_readback(KoblWindow *, int, int)
{
    return nullptr;
}

void wo_close(void *handle)
{
    WaveOut *w = (WaveOut *)handle;
    if (!w || w != open_driver) {
        kobl_log("Can't close audio, not open\n");
        return;
    }
    kobl_log("Closing audio\n");
    // The thread sees this at its next check, at most one 15 ms step into a wait. It is joined
    // without holding the mixer lock, which it may need to finish its last fragment.
    w->stop = 1;
    if (w->thread.joinable())
        w->thread.join();
    // Cleared before release closes the mutex, so that a later sound call does not pick up a
    // closed one.
    open_driver = nullptr;
    mixer_lock = nullptr;
    release(w);
}

int wo_update(void *)
{
    return 1;
}

const uint8_t *wo_render(void *)
{
    return nullptr;
}

MixVoice *voice_of(Sound *sound)
{
    return (MixVoice *)sound;
}

// The mixer lock around one mixer call.
struct Locked {
    // Kept from the constructor, so that the destructor unlocks the same mutex that was locked. In
    // the wrappers it runs after the mixer call has produced the result.
    KoblMutex *lock;
    Locked() : lock(mixer_lock) { kobl_mutex_lock(lock); }
    ~Locked() { kobl_mutex_unlock(lock); }
};

Sound *wo_create(void *handle, int count, const uint8_t *samples, int source_rate)
{
    WaveOut *w = (WaveOut *)handle;
    if (!w || w != open_driver)
        return nullptr;
    Locked held;
    MixVoice *v = kobl_mix_create(&w->mixer, count, samples, source_rate);
    return v ? &v->sound : nullptr;
}

Sound *wo_clone(Sound *sound)
{
    Locked held;
    MixVoice *v = kobl_mix_clone(voice_of(sound));
    return v ? &v->sound : nullptr;
}

void wo_free(Sound *sound)
{
    Locked held;
    kobl_mix_free(voice_of(sound));
}

int wo_play(Sound *sound)
{
    Locked held;
    return kobl_mix_play(voice_of(sound));
}

int wo_stop(Sound *sound)
{
    Locked held;
    return kobl_mix_stop(voice_of(sound));
}

int wo_set_rate(Sound *sound, int hz)
{
    Locked held;
    return kobl_mix_set_rate(voice_of(sound), hz);
}

int wo_set_volume(Sound *sound, int volume)
{
    Locked held;
    return kobl_mix_set_volume(voice_of(sound), volume);
}

int wo_set_pan(Sound *sound, int pan)
{
    Locked held;
    return kobl_mix_set_pan(voice_of(sound), pan);
}

int wo_set_loop(Sound *sound, int flag)
{
    Locked held;
    return kobl_mix_set_loop(voice_of(sound), flag);
}

int wo_get_pos(Sound *sound)
{
    Locked held;
    return kobl_mix_get_pos(voice_of(sound));
}

int wo_write(Sound *sound, int count, const uint8_t *samples, int position)
{
    Locked held;
    return kobl_mix_write(voice_of(sound), count, samples, position);
}

} // namespace

const AudioDriver kobl_waveout_driver = {
    wo_open,    wo_open_readback, wo_close,   wo_update,     wo_render,     wo_create,  wo_clone,
    wo_free,    wo_play,          wo_stop,    wo_set_rate,   wo_set_volume, wo_set_pan, wo_set_loop,
    wo_get_pos, wo_write,
};

// -1 tells a closed driver from an open one that has written nothing yet.
int kobl_waveout_fragments_written(void)
{
    return open_driver ? open_driver->written.load() : -1;
}

// A paused device takes nothing from its queue, so a long enough pause makes wait_for_room time
// out.
void kobl_waveout_pause_for_test(int paused)
{
    if (open_driver)
        SDL_PauseAudioDevice(open_driver->device, paused);
}

// While closed this returns 0 and leaves both outputs untouched.
int kobl_waveout_format_for_test(int *fragment, int *channels)
{
    if (!open_driver)
        return 0;
    *fragment = open_driver->mixer.fragment_length;
    *channels = open_driver->mixer.stereo ? 2 : 1;
    return 1;
}
