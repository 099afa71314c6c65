// Allocation that never returns empty, and the fatal-error exit behind it.
#include "assets/mem.h"
#include "platform/kobl_log.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

void (*mem_close_audio_hook)(void);
void (*mem_close_window_hook)(void);

void *mem_alloc(size_t size)
{
    void *block = std::malloc(size ? size : 1);
    if (!block)
        mem_fatal("Error", "Out of virtual memory");
    return block;
}

void *mem_realloc(void *block, size_t size)
{
    void *grown = std::realloc(block, size ? size : 1);
    if (!grown)
        mem_fatal("Error", "Out of virtual memory");
    return grown;
}

static void write_stderr(const char *text)
{
    size_t len = std::strlen(text);
    while (len > 0) {
        ssize_t n = write(2, text, len);
        if (n <= 0)
            return;
        text += n;
        len -= (size_t)n;
    }
}

void mem_fatal(const char *title, const char *text)
{
    // A failure inside a close hook, the box or an exit handler ends the process at once.
    static std::atomic<int> entered;
    if (entered.fetch_add(1) != 0) {
        write_stderr(title ? title : "");
        write_stderr(": ");
        write_stderr(text ? text : "");
        write_stderr("\n");
        _exit(1);
    }
    if (mem_close_audio_hook)
        mem_close_audio_hook();
    if (mem_close_window_hook)
        mem_close_window_hook();
    kobl_message_box(title ? title : "Error", "%s", text ? text : "");
    std::exit(1);
}
