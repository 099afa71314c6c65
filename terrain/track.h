// The loaded track's folder.
#pragma once

// Data name of the track folder without "@" (for example "rabbithill"); NULL when
// no track is chosen. Track files are read and saved as "@" + track_dir + "/" + name.
extern const char *track_dir;
