// The audio interface: sounds of unsigned 8-bit mono samples (128 = zero level)
// played through one current driver, a table of sixteen operations. Drivers: the
// system mixer (OpenAL, two sources per sound, one per side), the software mixer
// on an audio thread (an SDL device), and readback (the software mixer run on
// demand, for recording).
#pragma once
#include <cstdint>

struct KoblWindow;
struct AudioDriver;

// The first member of every driver's sound record: the table that made it.
struct Sound {
    const AudioDriver *driver;
};

struct AudioDriver {
    void *(*open)(KoblWindow *window);
    void *(*open_readback)(KoblWindow *window, int rate, int chunk);
    void (*close)(void *handle);
    int (*update)(void *handle);
    const uint8_t *(*render)(void *handle);
    Sound *(*create)(void *handle, int count, const uint8_t *samples, int source_rate);
    Sound *(*clone)(Sound *sound);
    void (*free)(Sound *sound);
    int (*play)(Sound *sound);
    int (*stop)(Sound *sound);
    int (*set_rate)(Sound *sound, int hz);
    int (*set_volume)(Sound *sound, int volume);
    int (*set_pan)(Sound *sound, int pan);
    int (*set_loop)(Sound *sound, int flag);
    int (*get_pos)(Sound *sound);
    int (*write)(Sound *sound, int count, const uint8_t *samples, int position);
};

extern const AudioDriver kobl_dsound_driver;
extern const AudioDriver kobl_waveout_driver;
extern const AudioDriver kobl_readback_driver;

// With option "dsnd" the system mixer is tried, then with "waveout" the audio
// thread. NULL when a driver is already current or neither opens.
void *kobl_audio_open(KoblWindow *window);
// Readback at rate with chunks of chunk samples; closes any other driver first.
void *kobl_audio_open_readback(KoblWindow *window, int rate, int chunk);
// Closes the current driver when handle is its handle.
void kobl_audio_close(void *handle);
int kobl_audio_update(void *handle);
// The next chunk (readback: chunk x 2 bytes, 8-bit unsigned stereo), else NULL.
const uint8_t *kobl_audio_render(void *handle);
// The current driver's handle, NULL when none is open.
void *kobl_audio_current_handle(void);
const AudioDriver *kobl_audio_current_driver(void);

// Sound calls go to the current driver; with none, or for a sound of a driver
// that has closed since, they do nothing (free still releases the record).
Sound *kobl_sound_create(void *handle, int count, const uint8_t *samples, int source_rate);
Sound *kobl_sound_clone(Sound *sound);
void kobl_sound_free(Sound *sound);
int kobl_sound_play(Sound *sound);
int kobl_sound_stop(Sound *sound);
int kobl_sound_set_rate(Sound *sound, int hz);
int kobl_sound_set_volume(Sound *sound, int volume);
int kobl_sound_set_pan(Sound *sound, int pan);
int kobl_sound_set_loop(Sound *sound, int flag);
int kobl_sound_get_pos(Sound *sound);
int kobl_sound_write(Sound *sound, int count, const uint8_t *samples, int position);

// Fragments the mixing thread has queued so far, -1 when it is not open.
int kobl_waveout_fragments_written(void);
// Test seam: holds the device still, as a device that stops taking fragments.
void kobl_waveout_pause_for_test(int paused);
// Test seam: the open mixing-thread driver's fragment length and channel count; 0 when closed.
int kobl_waveout_format_for_test(int *fragment, int *channels);

// Test seam: the drivers kobl_audio_open tries (NULL restores the built-in ones).
void kobl_audio_set_drivers_for_test(const AudioDriver *first, const AudioDriver *second);
