// The window's input devices: the list, ids and names, button names and codes.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "platform/kobl_input.h"
#include "platform/kobl_log.h"
#include "platform/kobl_util.h"
#include "platform/kobl_window_internal.h"

// Keeps a window's devices in a linked list and turns names into button codes and axis handles. A
// device is allocated in one block with its name behind it, then added to the window, which owns
// it until kobl_close_devices. Looking up a button activates its device, and kobl_poll_devices
// polls the active ones; axis handles share a device through open_count, so the first opens it and
// the last closes it. Handles point at their device and must be closed before the window's devices
// are.
KoblDevice *kobl_device_alloc(const char *name)
{
    size_t length = strlen(name);
    KoblDevice *device = (KoblDevice *)calloc(1, sizeof(KoblDevice) + length + 1);
    if (!device)
        return nullptr;
    char *text = (char *)(device + 1);
    memcpy(text, name, length + 1);
    device->name = text;
    return device;
}

void kobl_device_free(KoblDevice *device)
{
    free(device);
}

KoblDevice *kobl_device_list(KoblWindow *window)
{
    return window ? window->devices : nullptr;
}

// New devices go to the front, so of two with the same name kobl_device_find returns the one added
// last.
void kobl_device_add(KoblWindow *window, KoblDevice *device)
{
    device->window = window;
    device->next = window->devices;
    window->devices = device;
}

KoblDevice *kobl_device_find(KoblWindow *window, const char *name)
{
    for (KoblDevice *d = kobl_device_list(window); d; d = d->next)
        if (strcmp(d->name, name) == 0)
            return d;
    return nullptr;
}

void kobl_poll_devices(KoblWindow *window)
{
    for (KoblDevice *d = kobl_device_list(window); d; d = d->next)
        if (d->active && d->poll)
            d->poll(d);
}

void kobl_close_devices(KoblWindow *window)
{
    for (KoblDevice *d = window->devices; d; d = d->next)
        if (d->open_count > 0 && d->close) {
            d->close(d);
            d->open_count = 0;
        }
    KoblDevice *d = window->devices;
    // Emptied before the devices are destroyed, so that a lookup made by destroy finds no
    // half-freed entry.
    window->devices = nullptr;
    while (d) {
        KoblDevice *next = d->next;
        if (d->destroy)
            d->destroy(d);
        else
            kobl_device_free(d);
        d = next;
    }
}

static int id_taken(KoblWindow *window, int32_t id)
{
    for (KoblDevice *d = kobl_device_list(window); d; d = d->next)
        if (d->id == id)
            return 1;
    return 0;
}

// The id is a 15-bit slot shifted up by 16, which leaves the low bits free for the button number.
// For "ab1", even is 97 + 49 = 146 and odd is 98, so the slot is 146 + 256 * 98 = 25234 (0x6292)
// and the id 0x62920000.
int32_t kobl_device_id(KoblWindow *window, const char *name)
{
    uint16_t even = 0;
    uint8_t odd = 0;
    for (size_t i = 0; name[i]; i++) {
        // Taken as signed on every platform, so that bytes from 0x80 up give the same id
        // everywhere.
        int byte = (signed char)name[i];
        if (i % 2 == 0)
            even = (uint16_t)(even + byte);
        else
            odd = (uint8_t)(odd + byte);
    }
    uint32_t slot = ((uint32_t)even + 256u * odd) & 0x7fffu;
    for (int tries = 0; tries < 65535; tries++) {
        int32_t id = (int32_t)(slot << 16);
        // 0 is kept for failure, so slot 0 is passed over; a taken slot moves on to the next one
        // and wraps round.
        if (id != 0 && !id_taken(window, id))
            return id;
        slot = (slot + 1) & 0x7fffu;
    }
    return 0;
}

void kobl_device_unique_name(KoblWindow *window, const char *instance, char *out, int size)
{
    if (size <= 0)
        return;
    int n = 0;
    // Spaces and dots end the device part in kobl_parse_device_item, so a name must not contain
    // them: "USB Pad v1.0" becomes "USBPadv10".
    for (const char *p = instance; *p && n < size - 1; p++)
        if (*p != ' ' && *p != '.')
            out[n++] = *p;
    out[n] = 0;
    // Room for the suffix: "#" and up to five digits.
    int base_length = n < size - 7 ? n : (size - 7 > 0 ? size - 7 : 0);
    // The first device keeps the plain name, the next gets "#2". Each try cuts back to the base,
    // so suffixes do not pile up.
    for (int suffix = 2; kobl_device_find(window, out) && suffix < 100000; suffix++) {
        out[base_length] = 0;
        snprintf(out + base_length, (size_t)(size - base_length), "#%d", suffix);
    }
}

void kobl_add_axis_name(KoblWindow *window, const char *name)
{
    // Interned strings with equal text share one pointer, so the loop below can compare addresses.
    const char *text = kobl_intern(name);
    if (!text)
        return;
    const char **items = (const char **)window->axis_list.items;
    for (int i = 0; i < window->axis_list.count; i++)
        if (items[i] == text)
            return;
    kobl_array_append(&window->axis_list, &text);
}

const char *const *kobl_get_axis_names(KoblWindow *window)
{
    // An empty list ended by null, so callers can walk the result without testing it first.
    static const char *const none[] = {nullptr};
    return window && window->axis_names ? window->axis_names : none;
}

const char *kobl_button_name(KoblDevice *device, int button)
{
    char text[1100];
    // Cutting the name at 1000 characters leaves room for the rest. The text has the "<device>
    // button <n>" form that kobl_button_code_from_name reads back.
    snprintf(text, sizeof text, "%.1000s button %d", device->name, button & 0xff);
    return kobl_intern(text);
}

// "<device>.<kind>[<n>" or "<device> <word> <n>"; the number must be a plain
// decimal that fits an int. 1 with the device name and number, else 0.
int kobl_parse_device_item(const char *name, const char *kind, const char *word, char *device, int *number)
{
    char format[32];
    int end = -1;
    snprintf(format, sizeof format, "%%63[^.].%s[%%n", kind);
    // sscanf counts the device name even if the text after it does not match; only a changed end
    // proves that the whole pattern did. "Pad.key[3" gives "Pad" and end 8, where the digits
    // start. device must hold 64 bytes.
    if (sscanf(name, format, device, &end) < 1 || end < 0) {
        end = -1;
        snprintf(format, sizeof format, "%%63s %s%%n", word);
        if (sscanf(name, format, device, &end) < 1 || end < 0)
            return 0;
    }
    const char *digits = name + end;
    char *stop;
    // strtol sets errno on overflow but does not clear it. The INT limits matter where long is
    // wider than int.
    errno = 0;
    long value = strtol(digits, &stop, 10);
    if (stop == digits || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return 0;
    *number = (int)value;
    return 1;
}

int kobl_button_code_from_name(KoblWindow *window, uint32_t *code, const char *name)
{
    *code = 0;
    if (!name)
        return 0;
    name = kobl_alias_lookup(name);
    // Keyboard names come first, so a device item is parsed only when no key matches.
    if (kobl_key_code_from_name(code, name))
        return 1;
    char device_name[64];
    int button;
    if (!kobl_parse_device_item(name, "key", "button", device_name, &button))
        return 0;
    KoblDevice *device = kobl_device_find(window, device_name);
    if (!device || button < 0 || button > 255 || button >= device->button_count)
        return 0;
    // A failed activation still yields the code, but kobl_poll_devices then passes the device
    // over.
    device->active = device->activate ? (device->activate(device) ? 1 : 0) : 1;
    *code = (uint32_t)device->id + (uint32_t)button;
    return 1;
}

AxisHandle *kobl_axis_open(KoblWindow *window, const char *name)
{
    if (!name)
        return nullptr;
    name = kobl_alias_lookup(name);
    char device_name[64];
    int axis;
    if (!kobl_parse_device_item(name, "axis", "axis", device_name, &axis))
        return nullptr;
    KoblDevice *device = kobl_device_find(window, device_name);
    if (!device || axis < 0 || axis >= device->axis_count)
        return nullptr;
    AxisHandle *handle = (AxisHandle *)calloc(1, sizeof(AxisHandle));
    if (!handle)
        return nullptr;
    handle->device = device;
    handle->axis = axis;
    // Only the first handle opens the device. The handle is allocated beforehand, so a failure
    // here has just that to undo.
    if (device->open_count == 0 && device->open && !device->open(device)) {
        free(handle);
        return nullptr;
    }
    device->open_count++;
    return handle;
}

int kobl_axis_read(AxisHandle *handle)
{
    if (!handle || !handle->device->read_axis)
        return 0;
    return handle->device->read_axis(handle->device, handle->axis);
}

void kobl_axis_close(AxisHandle *handle)
{
    if (!handle)
        return;
    KoblDevice *device = handle->device;
    if (device->open_count > 0) {
        device->open_count--;
        if (device->open_count == 0 && device->close)
            device->close(device);
    }
    free(handle);
}
