// GL function lookup through SDL (the window layer has loaded the GL library).
#include "platform/kobl_gl_proc.h"

#include <SDL2/SDL.h>

void *kobl_gl_get_proc(const char *name)
{
    if (!name || !*name)
        return nullptr;
    return SDL_GL_GetProcAddress(name);
}
