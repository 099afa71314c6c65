/*
 * Numbers screenshots: the first call scans the names, later calls count on from *next without
 * looking at them.
 */
#include "frontend/screenshot.h"

#include <cctype>
#include <climits>
#include <cstring>

int screenshot_next = 0;

namespace {

// Reads "screenshot%u" at the start of a name: the number once it is read.
int read_number(const char *name, long long *out)
{
    if (std::strncmp(name, "screenshot", 10) != 0)
        return 0;
    const char *p = name + 10;
    while (std::isspace((unsigned char)*p))
        p++;
    if (*p == '+')
        p++;
    if (!std::isdigit((unsigned char)*p))
        return 0;
    long long v = 0;
    // Stops growing at INT_MAX, so a long run of digits can't overflow; the rest are only skipped.
    for (; std::isdigit((unsigned char)*p); p++)
        if (v < INT_MAX)
            v = v * 10 + (*p - '0');
    *out = v;
    return 1;
}

} // namespace

int screenshot_number(const char *const *names, int *next)
{
    if (*next > 0) {
        int number = *next;
        if (*next < INT_MAX)
            (*next)++;
        return number;
    }
    long long max = 0;
    for (const char *const *p = names; p && *p; p++) {
        long long v;
        if (read_number(*p, &v) && v > max)
            max = v;
    }
    // Keeps number and number + 1 within int: the largest results are INT_MAX - 1 and INT_MAX.
    if (max >= INT_MAX - 1)
        max = INT_MAX - 2;
    int number = (int)max + 1;
    *next = number + 1;
    return number;
}
