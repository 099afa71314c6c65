// The log file: named on the first call, every line stamped with the clock.
#include "platform/kobl_log.h"
#include "platform/kobl_time.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {
// Writes time-stamped lines to one file, which the first message opens. kobl_log formats its text
// before taking log_lock, lets the first call pick a name for open_log, then passes the text to
// write_line, which drops it when no file is open. open_log and write_line take no lock
// themselves, so the caller must hold log_lock; the clock also runs under it and so must not log.
FILE *log_file;
bool log_first_done;
bool log_handler_registered;
int (*log_clock)(int *, int *) = kobl_time_now;
// Guards the first-call state and the file pointer against the window and audio threads.
std::mutex log_lock;

const char NAMING_PREFIX[] = "KOBL_LOGFILE=";

std::string format_text(const char *format, va_list args)
{
    // The first pass uses up its va_list, so it gets a copy and args stays good for a second pass
    // over long text.
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if ((size_t)n < sizeof small)
        return std::string(small, (size_t)n);
    std::string text((size_t)n, '\0');
    std::vsnprintf(text.data(), (size_t)n + 1, format, args);
    return text;
}

void write_line(const char *text)
{
    if (!log_file)
        return;
    int seconds = 0, microseconds = 0;
    log_clock(&seconds, &microseconds);
    if (seconds < 0)
        seconds = 0;
    if (microseconds < 0)
        microseconds = 0;
    // 3725 seconds and 450000 microseconds print as "[1:02:05.45] "; hours do not wrap at 24.
    std::fprintf(log_file, "[%d:%02d:%02d.%02d] %s", seconds / 3600, seconds / 60 % 60, seconds % 60,
                 microseconds / 10000, text);
    std::fflush(log_file);
}

void open_log(const char *name)
{
    const char *mode = "w";
    if (std::strncmp(name, ">>", 2) == 0) {
        mode = "a";
        name += 2;
    } else if (name[0] == '>') {
        name += 1;
    }
    log_file = std::fopen(name, mode);
    // The flag survives a close and a reset, so reopening does not register the exit handler
    // twice.
    if (log_file && !log_handler_registered) {
        log_handler_registered = true;
        std::atexit(kobl_log_close);
    }
    std::string opened = "Logfile \"" + std::string(name) + "\" opened\n";
    write_line(opened.c_str());
    write_line("KOBL 0.31\n");
}
} // namespace

int kobl_log(const char *format, ...)
{
    if (!format)
        return 0;
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);

    std::lock_guard<std::mutex> hold(log_lock);
    if (!log_first_done) {
        log_first_done = true;
        // Judged on the format, so a first message whose argument merely starts with the prefix is
        // still logged.
        bool naming = std::strncmp(format, NAMING_PREFIX, sizeof NAMING_PREFIX - 1) == 0;
        // The name comes from the formatted text, so a path holding '%' is never a format.
        std::string name;
        const char *env = std::getenv("KOBL_LOGFILE");
        if (env && env[0])
            name = env;
        else if (naming && text.compare(0, sizeof NAMING_PREFIX - 1, NAMING_PREFIX) == 0)
            name = text.substr(sizeof NAMING_PREFIX - 1);
        if (!name.empty())
            open_log(name.c_str());
        // The naming message is dropped even when the environment supplied the name.
        if (naming)
            return 1;
    }
    write_line(text.c_str());
    return 1;
}

void kobl_log_close(void)
{
    std::lock_guard<std::mutex> hold(log_lock);
    if (log_file) {
        std::fclose(log_file);
        log_file = nullptr;
    }
}

void kobl_log_set_clock(int (*clock)(int *seconds, int *microseconds))
{
    std::lock_guard<std::mutex> hold(log_lock);
    log_clock = clock ? clock : kobl_time_now;
}

void kobl_log_reset_for_test(void)
{
    // Must come before the lock: kobl_log_close takes log_lock itself, and std::mutex is not
    // recursive.
    kobl_log_close();
    std::lock_guard<std::mutex> hold(log_lock);
    log_first_done = false;
}
