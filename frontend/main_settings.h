// The settings main hands to their owners: the render settings derived from the
// option records before the command line, and the parsed options afterwards.
#pragma once

#include "frontend/cmdline.h"

// "Ground Geometric Detail" 50, "Ground Texture Levels" 9, "Ground Texture
// Resolution" 128x128, "Model Geometric Detail" 50, "Model Texture Detail" 9,
// "Roost Density" 250: the option records' defaults.
extern const RenderDetailValues render_detail_defaults;
// The detail values the option records hold now.
RenderDetailValues render_detail_from_options(void);

// The derived settings go into opts (the command line may override them);
// ground_texture_size, which no option overrides, goes to the terrain at once.
void main_derive_render_settings(CmdlineOptions *opts, const RenderDetailValues *values);

// After parsing: every parsed setting whose owner is in the game takes its value
// (verbosity, model_texture_skip, ground_lod_tolerance, track_dir, roost_frequency,
// erode_factor).
void main_apply_options(const CmdlineOptions *opts);
