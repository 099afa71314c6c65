// The appearance variant lists: for each of Riding Gear, Helmet, Bike Graphics and
// Wheel Graphics the variant names (the choice's values) and their data names.
// Entry 0 is "default" with no file.
#pragma once

#include "platform/kobl_util.h"

extern GrowArray gear_body_names, gear_body_files;   // "rider_body-"
extern GrowArray gear_head_names, gear_head_files;   // "rider_head-"
extern GrowArray gear_bike_names, gear_bike_files;   // the chosen bike's prefix
extern GrowArray gear_wheel_names, gear_wheel_files; // "wheels-"

// Rebuilds one pair from the data names: every ".png" (not "_norm.png" or
// "_spec.png") whose base name begins with prefix; the name is the base name
// without the prefix and ".png", the file "@" + data name. Both hold interned texts.
void gear_list_variants(GrowArray *files, GrowArray *names, const char *prefix);
// The four lists into the four appearance choices (indexes kept).
void gear_lists_build(void);
// Bike Graphics for the selected bike, its index back to 0 ("default").
void gear_bike_rebuild(void);
