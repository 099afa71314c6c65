// Shared strings that live until exit; equal texts share one copy.
#pragma once

const char *str_intern(const char *text);
// Name without old_suffix plus new_suffix (caller frees), or NULL when it does not end so.
char *str_replace_suffix(const char *name, const char *old_suffix, const char *new_suffix);
