// Platform options from KOBL_OPTIONS: items "[name:value]" anywhere in the text.
#include "platform/kobl_log.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

// Answers option queries by searching one cached copy of the environment text, which the first
// query reads and later ones reuse. Both public getters go through find_value and return the
// caller's default when the item is absent or unreadable.
unsigned char kobl_option_flags;

namespace {
std::string option_text;
bool option_text_read;

// Integer options the layer sizes buffers and arithmetic by.
struct OptionRange {
    const char *name;
    int min;
    int max;
};
// Options not listed here are held to the range of int only.
const OptionRange option_ranges[] = {
    {"sound-rate", 8000, 192000},
    {"sound-channels", 1, 256},
    {"sound-mixahead", 1, 1000},
};

// The text right after "[name:", or NULL when the item is absent.
const char *find_value(const char *name)
{
    if (!option_text_read) {
        const char *env = std::getenv("KOBL_OPTIONS");
        option_text = env ? env : "";
        option_text_read = true;
    }
    // The bracket and colon are part of the key, so asking for "rate" does not match
    // "[sound-rate:". The first match in the text wins.
    std::string key = "[" + std::string(name).substr(0, 60) + ":";
    size_t at = option_text.find(key);
    if (at == std::string::npos)
        return nullptr;
    // Points into option_text, so it is good only until that string changes.
    return option_text.c_str() + at + key.size();
}

bool starts_with(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}
} // namespace

int kobl_option_bool(const char *name, int def)
{
    const char *value = find_value(name);
    if (!value)
        return def;
    // The closing bracket must match too, so "[fullscreen:yesterday]" is not taken for yes. Case
    // matters.
    if (starts_with(value, "yes]") || starts_with(value, "on]"))
        return 1;
    if (starts_with(value, "no]") || starts_with(value, "off]"))
        return 0;
    kobl_log("unrecognized setting for %s\n", name);
    return def;
}

int kobl_option_int(const char *name, int def)
{
    const char *value = find_value(name);
    if (!value)
        return def;
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(value, &end, 10);
    // No digits at all gives the default; digits followed by other text still count, so "12abc]"
    // reads as 12.
    if (end == value) {
        kobl_log("unrecognized setting for %s\n", name);
        return def;
    }
    long lo = INT_MIN, hi = INT_MAX;
    for (const OptionRange &r : option_ranges) {
        if (std::strcmp(r.name, name) == 0) {
            lo = r.min;
            hi = r.max;
        }
    }
    // Clamps instead of rejecting: sound-rate 400000 becomes 192000. The default is returned
    // earlier and is not clamped.
    if (n < lo || n > hi) {
        long clamped = n < lo ? lo : hi;
        kobl_log("%s %ld out of range, using %ld\n", name, n, clamped);
        n = clamped;
    }
    return (int)n;
}

void kobl_options_reset_for_test(void)
{
    option_text.clear();
    option_text_read = false;
}
