// The skins: default and variant textures of the bikes (per graphics prefix, "-alt1" and
// "-alt2"), the wheels and the rider's body and helmet (defaults and "-alt1".."-alt3"),
// painted onto the model builder's texture rectangles. Every variant has one "-" in its
// name, so it is a texture over the plain models.
#pragma once
#include <string>
#include <vector>

#include "tools/databuild/databuild_images.h"

struct DbContext;

// What the skin step makes: data names without the "@" ("tx250-alt1.png").
std::vector<std::string> db_skin_names(void);
// Paints one skin by its name into a canvas; 0 for a name the step does not make.
int db_paint_skin(const std::string &name, DbCanvas *canvas);

int db_step_skins(DbContext *ctx);
