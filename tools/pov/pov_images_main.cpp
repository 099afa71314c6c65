// pov_images: writes the images a track.pov of the editor's POV-Ray export names
// beside it, from the game data, so that the ray tracer finds them.
//
//   pov_images [--data DIR] TRACK.POV
//
// DIR is the game's data folder (zzzz.saf and the track folders); without it QL_HOME,
// else the build's data folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/pov/pov_images.h"

static int usage(void)
{
    std::fprintf(stderr, "usage: pov_images [--data DIR] TRACK.POV\n");
    return 1;
}

int main(int argc, char **argv)
{
    const char *scene = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            setenv("QL_HOME", argv[++i], 1);
        else if (argv[i][0] == '-' || scene)
            return usage();
        else
            scene = argv[i];
    }
    if (!scene)
        return usage();
#ifdef POV_IMAGES_DEFAULT_DATA
    setenv("QL_HOME", POV_IMAGES_DEFAULT_DATA, 0);
#endif
    int written = pov_images_extract(scene);
    if (written < 0)
        return 1;
    std::printf("pov_images: %d image(s) written beside %s\n", written, scene);
    return 0;
}
