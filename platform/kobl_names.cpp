// Name aliases, interned names and the loose name comparison of key and device names.
#include "platform/kobl_log.h"
#include "platform/kobl_util.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {
// Keeps two process-wide linked lists, one of aliases and one of interned texts, and compares
// names loosely without using either. Each record and its texts share one malloc block that is
// never freed, so returned pointers into a list stay valid for the life of the process. The lists
// take no lock, so a call that adds must not overlap another call.
struct Alias {
    Alias *next;
    char *name;
    char *target; // both texts follow the record
};
Alias *alias_list;

struct Interned {
    Interned *next;
    char *text; // follows the record
};
Interned *intern_list;

// Takes an unsigned char because isspace and tolower are undefined for negative values other than
// EOF.
int name_char(unsigned char c)
{
    if (std::isspace(c) || c == '_')
        return ' ';
    return std::tolower(c);
}
} // namespace

// Follows one step only: with a to b and b to c, looking up a gives b. Without an alias the
// caller's own pointer comes back.
const char *kobl_alias_lookup(const char *name)
{
    if (!name)
        return name;
    for (Alias *a = alias_list; a; a = a->next) {
        if (std::strcmp(a->name, name) == 0)
            return a->target;
    }
    return name;
}

int kobl_alias_add(const char *alias, const char *target)
{
    if (!alias || !target)
        return 0;
    for (Alias *a = alias_list; a; a = a->next) {
        if (std::strcmp(a->name, alias) == 0) {
            kobl_log("Second alias for '%s' ('%s') ignored\n", alias, target);
            return 0;
        }
    }
    size_t alias_len = std::strlen(alias) + 1, target_len = std::strlen(target) + 1;
    Alias *a = (Alias *)std::malloc(sizeof(Alias) + alias_len + target_len);
    if (!a) {
        kobl_log("Can't alias %s to %s -- out of memory\n", alias, target);
        return 0;
    }
    a->name = (char *)(a + 1);
    // For alias "fire" alias_len is 5 with its terminator, so the target starts 5 bytes after the
    // name.
    a->target = a->name + alias_len;
    std::memcpy(a->name, alias, alias_len);
    std::memcpy(a->target, target, target_len);
    a->next = alias_list;
    alias_list = a;
    return 1;
}

const char *kobl_intern(const char *text)
{
    if (!text)
        return nullptr;
    // The list is kept in strcmp order, so the search can stop at the first greater text, and link
    // is then the pointer to patch for the insertion. Equal texts give the same pointer.
    Interned **link = &intern_list;
    while (*link) {
        int c = std::strcmp((*link)->text, text);
        if (c == 0)
            return (*link)->text;
        if (c > 0)
            break;
        link = &(*link)->next;
    }
    size_t len = std::strlen(text);
    Interned *n = (Interned *)std::malloc(sizeof(Interned) + len + 1);
    if (!n)
        return nullptr;
    n->text = (char *)(n + 1);
    std::memcpy(n->text, text, len + 1);
    n->next = *link;
    *link = n;
    return n->text;
}

int kobl_name_compare(const char *a, const char *b)
{
    const unsigned char *p = (const unsigned char *)a, *q = (const unsigned char *)b;
    while (*p && *q) {
        int x = name_char(*p), y = name_char(*q);
        if (x != y)
            return x - y;
        p++;
        q++;
    }
    // At least one name has ended here, so the longer one sorts later: "a" against "ab" gives 0 -
    // 98 = -98.
    return (int)*p - (int)*q;
}
