// The audio interface: the one current driver and every sound call through it.
#include "platform/kobl_audio.h"

#include "platform/kobl_log.h"

namespace {
// Routes audio calls to the one driver that is open. Opening records a driver table and its handle
// together, and closing clears both. Calls that take a handle compare it with the current one,
// while most calls on a sound go through live, which compares the sound's driver with the current
// one. A call that fails its check returns null or 0 without reaching a driver.
const AudioDriver *current_driver;
void *current_handle;
const AudioDriver *first_choice = &kobl_dsound_driver;
const AudioDriver *second_choice = &kobl_waveout_driver;

// A sound of the open driver; a sound made before the driver last closed is not.
const AudioDriver *live(const Sound *sound)
{
    if (!sound || !current_driver || sound->driver != current_driver)
        return nullptr;
    return current_driver;
}

// Records the driver once its open has returned a handle, so a failed try leaves the state as it
// was and the next choice can follow.
bool try_open(const AudioDriver *driver, KoblWindow *window)
{
    if (!driver || !driver->open)
        return false;
    void *handle = driver->open(window);
    if (!handle)
        return false;
    current_driver = driver;
    current_handle = handle;
    return true;
}
} // namespace

void *kobl_audio_open(KoblWindow *window)
{
    if (current_driver)
        return nullptr;
    // An option that is off skips its driver without trying to open it.
    if (kobl_option_bool("dsnd", 1) && try_open(first_choice, window))
        return current_handle;
    if (kobl_option_bool("waveout", 1) && try_open(second_choice, window))
        return current_handle;
    return nullptr;
}

// The old driver is closed before the new one opens, so if readback then fails, no driver is
// current.
void *kobl_audio_open_readback(KoblWindow *window, int rate, int chunk)
{
    if (current_driver)
        kobl_audio_close(current_handle);
    void *handle = kobl_readback_driver.open_readback(window, rate, chunk);
    if (!handle)
        return nullptr;
    current_driver = &kobl_readback_driver;
    current_handle = handle;
    return handle;
}

void kobl_audio_close(void *handle)
{
    if (!current_driver) {
        kobl_log("Can't close audio, not open\n");
        return;
    }
    // Always the current driver: a stale handle must not leave it open.
    if (handle != current_handle)
        kobl_log("Closing the current audio driver (another handle was given)\n");
    const AudioDriver *driver = current_driver;
    void *open_handle = current_handle;
    // Cleared before the driver's close runs, so calls that arrive during it find no current
    // driver. The locals keep what close needs.
    current_driver = nullptr;
    current_handle = nullptr;
    driver->close(open_handle);
}

int kobl_audio_update(void *handle)
{
    // The driver test is needed beside the handle test: with nothing open the current handle is
    // null, and a null handle would match it.
    if (!current_driver || handle != current_handle)
        return 0;
    return current_driver->update(handle);
}

const uint8_t *kobl_audio_render(void *handle)
{
    if (!current_driver || handle != current_handle)
        return nullptr;
    return current_driver->render(handle);
}

void *kobl_audio_current_handle(void)
{
    return current_handle;
}

const AudioDriver *kobl_audio_current_driver(void)
{
    return current_driver;
}

void kobl_audio_set_drivers_for_test(const AudioDriver *first, const AudioDriver *second)
{
    // Takes effect at the next kobl_audio_open; a driver already open stays current.
    first_choice = first ? first : &kobl_dsound_driver;
    second_choice = second ? second : &kobl_waveout_driver;
}

Sound *kobl_sound_create(void *handle, int count, const uint8_t *samples, int source_rate)
{
    if (!current_driver || handle != current_handle)
        return nullptr;
    return current_driver->create(handle, count, samples, source_rate);
}

Sound *kobl_sound_clone(Sound *sound)
{
    const AudioDriver *d = live(sound);
    return d ? d->clone(sound) : nullptr;
}

// Goes by the sound's own driver rather than live, so a sound can still be released after that
// driver has stopped being the current one.
void kobl_sound_free(Sound *sound)
{
    // A driver orphans its sounds when it closes, so its own free stays safe.
    if (sound && sound->driver)
        sound->driver->free(sound);
}

int kobl_sound_play(Sound *sound)
{
    // As in the other calls on a sound, 0 is returned when the sound is null or its driver isn't
    // current.
    const AudioDriver *d = live(sound);
    return d ? d->play(sound) : 0;
}

int kobl_sound_stop(Sound *sound)
{
    const AudioDriver *d = live(sound);
    return d ? d->stop(sound) : 0;
}

int kobl_sound_set_rate(Sound *sound, int hz)
{
    const AudioDriver *d = live(sound);
    return d ? d->set_rate(sound, hz) : 0;
}

int kobl_sound_set_volume(Sound *sound, int volume)
{
    const AudioDriver *d = live(sound);
    return d ? d->set_volume(sound, volume) : 0;
}

int kobl_sound_set_pan(Sound *sound, int pan)
{
    const AudioDriver *d = live(sound);
    return d ? d->set_pan(sound, pan) : 0;
}

int kobl_sound_set_loop(Sound *sound, int flag)
{
    const AudioDriver *d = live(sound);
    return d ? d->set_loop(sound, flag) : 0;
}

int kobl_sound_get_pos(Sound *sound)
{
    // The 0 for a sound that isn't live can't be told from a driver's own answer of 0.
    const AudioDriver *d = live(sound);
    return d ? d->get_pos(sound) : 0;
}

int kobl_sound_write(Sound *sound, int count, const uint8_t *samples, int position)
{
    const AudioDriver *d = live(sound);
    return d ? d->write(sound, count, samples, position) : 0;
}
