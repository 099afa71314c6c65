// Hands the framebuffer-object entry points to the terrain's ground textures.
#pragma once

// After gl_init_extensions: fills groundtex_gl from the loaded entry points (only
// while the framebuffer flag is set) and installs the terrain's texture hooks.
void render_install_ground_gl(void);
