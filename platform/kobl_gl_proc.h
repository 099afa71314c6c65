// OpenGL entry points by name, for the extension loader.
#pragma once

// The address of the named GL function of the current context's driver, or NULL.
// A non-NULL address does not mean the driver supports the function: callers
// use it only when the extension that provides it is listed.
void *kobl_gl_get_proc(const char *name);
