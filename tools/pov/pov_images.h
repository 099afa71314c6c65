// The images a scene written by the editor's POV-Ray export names, written beside it
// from the game data: loose files or members of the ".saf" archives, found the way the
// game finds them ("@name": the home folder, then the data folder and its index).
#pragma once
#include <string>
#include <vector>

// Each name of an `image_map { <type> "<name>"}` of the scene text, once, in the order
// of first use.
std::vector<std::string> pov_image_names(const std::string &scene);
// Writes every image the scene file names into the scene file's folder (sub-folders of
// a name made). The number written, or -1 when the scene cannot be read, a name is not
// a plain data name, an image is missing or cannot be written, or the height image
// "terrain.png" is not beside the scene; each fault is told on standard error.
int pov_images_extract(const char *scene_path);
