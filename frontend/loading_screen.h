// The loading screen that stands in for the world while a track loads or a
// session starts: black, the title picture, the status text and the build label.
#pragma once

// Draws it over the whole window (the caller ends the frame). The projection must
// be the scene's (scene_set_projection) with the gui view set.
void gui_loading_screen(const char *text);
