// The game's formatted reading. Differs from the runtime's scanf on purpose: a
// literal that does not match gives -1 even after stored fields, "%x" takes no "0x",
// scan sets that store nothing end the call, and "%f" is the game's own conversion
// (a lone "." reads as 0).
#include <cassert>
#include <cstdarg>
#include <cstdint>

#include "assets/stream.h"

namespace {

// Reads fields from a Stream under a pattern, much like fscanf. fs_scanf walks the pattern and
// passes numbers to scan_integer and scan_decimal, which report through Outcome whether a value
// was found, the text did not fit or the input ended. Characters pass through scan_get and
// scan_unget, which keep one look-ahead character in the stream and the count for "%n". Since just
// one character can be put back, a longer prefix that fails stays consumed. Negative codes stand
// apart from characters: -1 is the end of the input and -2 a used-up width.
enum { NO_WIDTH = 1000000, EXPONENT_CLAMP = 100000 };

struct Scan {
    Stream *s;
    int consumed; // characters consumed by this call, look-ahead excluded
};

int scan_get(Scan *sc)
{
    int c = fs_getc(sc->s);
    if (c >= 0)
        sc->consumed++;
    return c;
}

// Takes the last character back, at most one between two reads. Negative codes are ignored, so
// callers may pass whatever ended their loop.
void scan_unget(Scan *sc, int c)
{
    if (c < 0)
        return;
    sc->s->lookahead = c;
    sc->consumed--;
}

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips whitespace; the first other character stays as look-ahead. 0 at the end.
int skip_space(Scan *sc)
{
    int c;
    do
        c = scan_get(sc);
    while (is_space(c));
    if (c < 0)
        return 0;
    scan_unget(sc, c);
    return 1;
}

// 99 lies above the bases in use, so other characters end a number, as do letters too high for the
// base.
int digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

enum Outcome { OK, MATCH_FAIL, INPUT_END };

// Integer conversions d, i, o, x. Width 0 means none.
Outcome scan_integer(Scan *sc, int base, int width, int32_t *value)
{
    if (!skip_space(sc))
        return INPUT_END;
    int left = width > 0 ? width : INT32_MAX;
    bool negative = false;
    bool digits = false;
    int c = scan_get(sc);
    if (c == '+' || c == '-') {
        negative = c == '-';
        left--;
        // -2 rather than -1: the width ran out, and no further character may be taken from the
        // stream.
        c = left > 0 ? scan_get(sc) : -2;
        if (c == -1)
            return INPUT_END;
    }
    // A leading 0 picks octal and "0x" hexadecimal: "017" gives 15, "0x1F" gives 31, "19" stays
    // decimal.
    if (base == 0) {
        base = 10;
        if (c == '0' && left > 0) {
            // The 0 is itself a digit, so a lone "0" is a value and not a failed match.
            digits = true;
            left--;
            c = left > 0 ? scan_get(sc) : -2;
            if (c == 'x' || c == 'X') {
                base = 16;
                left--;
                c = left > 0 ? scan_get(sc) : -2;
            } else {
                base = 8;
            }
        }
    }
    // Unsigned arithmetic wraps without undefined behaviour; "4294967295" is stored as -1.
    uint32_t acc = 0;
    while (c >= 0 && left > 0 && digit_value(c) < base) {
        acc = acc * (uint32_t)base + (uint32_t)digit_value(c);
        digits = true;
        left--;
        c = left > 0 ? scan_get(sc) : -2;
    }
    if (c >= 0)
        scan_unget(sc, c);
    if (!digits)
        return MATCH_FAIL;
    *value = (int32_t)(negative ? 0u - acc : acc);
    return OK;
}

// The game's decimal number: extended-precision mantissa, decimal exponent, scaled
// by the powers 10^(2^k).
Outcome scan_decimal(Scan *sc, int width, long double *value)
{
    static const long double powers[13] = {1e1L, 1e2L, 1e4L, 1e8L, 1e16L, 1e32L, 1e64L,
                                            1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};
    if (!skip_space(sc))
        return INPUT_END;
    int left = width > 0 ? width : INT32_MAX;
    auto next = [&]() { return left-- > 0 ? scan_get(sc) : -2; };
    int c = next();
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        c = next();
        if (c == -1)
            return INPUT_END;
    }
    long double mantissa = 0;
    int exponent = 0;
    bool seen = false, point = false;
    for (;; c = next()) {
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10 + (c - '0');
            // Digits after the point go into the mantissa and lower the exponent: "12.5e1" gives
            // 125 with -1, and the "e1" brings that back to 0.
            if (point && exponent > -EXPONENT_CLAMP)
                exponent--;
            seen = true;
        } else if (c == '.' && !point) {
            point = true;
            seen = true;
        } else {
            break;
        }
    }
    // The "e" is consumed even without digits behind it, so "3e" reads as 3.
    if (c == 'e' || c == 'E') {
        c = next();
        bool eneg = false;
        if (c == '-' || c == '+') {
            eneg = c == '-';
            c = next();
        }
        int e = 0;
        while (c >= '0' && c <= '9') {
            // Stops growing at the clamp, so e stays below 1000000 and can't overflow.
            if (e < EXPONENT_CLAMP)
                e = e * 10 + (c - '0');
            c = next();
        }
        exponent += eneg ? -e : e;
    }
    if (c >= 0)
        scan_unget(sc, c);
    if (!seen)
        return MATCH_FAIL;
    int p = exponent < 0 ? -exponent : exponent;
    long double t = 1;
    // Leaves p below 4096, so that its bits pick the powers: 5 is 4 + 1 and gives 1e4 * 1e1.
    while (p > 4095) {
        t *= powers[12];
        p -= 4096;
    }
    for (int k = 12; k >= 0; k--)
        if (p & (1 << k))
            t *= powers[k];
    // For "1.25" the mantissa is 125 and t is 100, so v is 1/100 * 125. A far negative exponent
    // makes t infinite and v 0.
    long double v = exponent >= 0 ? mantissa * t : (1 / t) * mantissa;
    *value = negative ? -v : v;
    return OK;
}

// Scan-set membership over the set text [begin, end).
bool in_set(const unsigned char *begin, const unsigned char *end, bool invert, int c)
{
    bool found = false;
    for (const unsigned char *p = begin; p < end && !found; p++) {
        // A "-" between two characters makes a range and takes three places of the set. In "a-"
        // nothing follows it, so it stands for itself.
        if (p + 2 < end && p[1] == '-') {
            found = c >= p[0] && c <= p[2];
            p += 2;
        } else {
            found = c == p[0];
        }
    }
    return found != invert;
}

// Takes the list by pointer, so the caller's position moves on with the stored value.
void store_int(va_list *ap, int half, int32_t v)
{
    if (half)
        *va_arg(*ap, int16_t *) = (int16_t)v;
    else
        *va_arg(*ap, int32_t *) = v;
}

} // namespace

int fs_scanf(Stream *stream, const char *pattern, ...)
{
    va_list ap;
    va_start(ap, pattern);
    Scan sc = {stream, 0};
    int result = 0;
    const unsigned char *p = (const unsigned char *)pattern;
    // Ends the call at the end of the input: the result, or -1 when nothing was stored.
#define INPUT_ENDED() \
    do { \
        va_end(ap); \
        return result ? result : -1; \
    } while (0)
#define FINISH(value) \
    do { \
        va_end(ap); \
        return (value); \
    } while (0)

    for (;;) {
        int pc = *p++;
        if (pc == 0)
            FINISH(result);
        // Matches any amount of whitespace, including none, and the end of the input is no failure
        // here.
        if (is_space(pc)) {
            skip_space(&sc);
            continue;
        }
        if (pc != '%') {
            int c = scan_get(&sc);
            if (c != pc) {
                scan_unget(&sc, c);
                FINISH(-1);
            }
            continue;
        }
        int width = 0, suppress = 0, half = 0, longs = 0;
        for (;; p++) {
            if (*p >= '0' && *p <= '9') {
                // The cap keeps a long run of digits from overflowing width.
                if (width < NO_WIDTH)
                    width = width * 10 + (*p - '0');
            } else if (*p == '*') {
                suppress = 1;
            } else if (*p == 'h') {
                half = 1;
            } else if (*p == 'l') {
                longs++;
            } else if (*p == 'L' || *p == 'q') {
                longs = 2;
            } else {
                break;
            }
        }
        int conv = *p;
        // The final zero is not stepped over, so p stays within the pattern.
        if (conv)
            p++;
        switch (conv) {
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X': {
            int base = conv == 'd' ? 10 : conv == 'i' ? 0 : conv == 'o' ? 8 : 16;
            int32_t v = 0;
            Outcome o = scan_integer(&sc, base, width, &v);
            if (o == INPUT_END)
                INPUT_ENDED();
            // Unlike a failed literal, a failed number returns the count of fields stored so far.
            if (o == MATCH_FAIL)
                FINISH(result);
            if (!suppress) {
                store_int(&ap, half, v);
                result++;
            }
            break;
        }
        case 'f': {
            long double v = 0;
            Outcome o = scan_decimal(&sc, width, &v);
            if (o == INPUT_END)
                INPUT_ENDED();
            if (o == MATCH_FAIL)
                FINISH(result);
            if (!suppress) {
                // The letters before "f" must fit the argument: none for float, "l" for double,
                // "L" for long double.
                if (longs >= 2)
                    *va_arg(ap, long double *) = v;
                else if (longs == 1)
                    *va_arg(ap, double *) = (double)v;
                else
                    *va_arg(ap, float *) = (float)v;
                result++;
            }
            break;
        }
        case 's': {
            assert((width > 0 || suppress) && "every stored %s names a width");
            int limit = width > 0 ? width : NO_WIDTH;
            if (!skip_space(&sc))
                INPUT_ENDED();
            // The buffer needs room for width characters and the final zero.
            char *out = suppress ? NULL : va_arg(ap, char *);
            int n = 0;
            int c;
            // The limit is tested first, so the character after a full field is not taken from the
            // stream.
            while (n < limit && (c = scan_get(&sc)) >= 0) {
                if (is_space(c)) {
                    scan_unget(&sc, c);
                    break;
                }
                if (out)
                    out[n] = (char)c;
                n++;
            }
            if (out) {
                out[n] = '\0';
                result++;
            }
            break;
        }
        case 'c': {
            int limit = width > 0 ? width : 1;
            char *out = suppress ? NULL : va_arg(ap, char *);
            // "%c" skips no whitespace and writes no final zero. If the input ends early, the
            // characters read so far are already in out but the field is not counted.
            for (int n = 0; n < limit; n++) {
                int c = scan_get(&sc);
                if (c < 0)
                    INPUT_ENDED();
                if (out)
                    out[n] = (char)c;
            }
            if (out)
                result++;
            break;
        }
        case '[': {
            assert((width > 0 || suppress) && "every stored %[ names a width");
            bool invert = false;
            if (*p == '^') {
                invert = true;
                p++;
            }
            const unsigned char *set = p;
            if (*p)
                p++; // the first character is always a member, even ']'
            while (*p && *p != ']')
                p++;
            if (!*p)
                FINISH(result);
            const unsigned char *set_end = p++;
            int limit = width > 0 ? width : NO_WIDTH;
            char *out = suppress ? NULL : va_arg(ap, char *);
            int n = 0;
            int c = -1;
            while (n < limit && (c = scan_get(&sc)) >= 0) {
                if (!in_set(set, set_end, invert, c)) {
                    scan_unget(&sc, c);
                    break;
                }
                if (out)
                    out[n] = (char)c;
                n++;
            }
            // An empty field at the end of the input gives -1 if nothing was stored; one stopped
            // by a character outside the set returns result, even 0.
            if (n == 0 && c < 0)
                INPUT_ENDED();
            if (out)
                out[n] = '\0';
            // A suppressed set ends the call even after a match: "%*[a-z]%d" does not get to "%d".
            if (n == 0 || suppress)
                FINISH(result);
            result++;
            break;
        }
        case 'n':
            // Not counted as a field; a character that was read and put back is not in the number.
            if (!suppress)
                store_int(&ap, half, sc.consumed);
            break;
        case '%': {
            int c = scan_get(&sc);
            if (c != '%') {
                scan_unget(&sc, c);
                FINISH(-1);
            }
            break;
        }
        default: // unknown letter (e, g, u, ...) or the pattern's end
            FINISH(result);
        }
    }
#undef INPUT_ENDED
#undef FINISH
}
