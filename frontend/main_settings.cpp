/*
 * Moves settings from the option records to the globals that use them, in two steps around
 * command-line parsing. The detail values are first derived into CmdlineOptions, where parsing can
 * replace them, and the parsed result is then copied to its owners. Because of that order, options
 * given by the player win over the saved records.
 */
#include "frontend/main_settings.h"

#include "assets/model.h"
#include "assets/tex.h"
#include "ui/options.h"
#include "race/lines.h"
#include "platform/kobl_log.h"
#include "terrain/dirt.h"
#include "terrain/ground_soft.h"
#include "terrain/terrain.h"
#include "terrain/terrain_lod.h"
#include "terrain/track.h"

const RenderDetailValues render_detail_defaults = {50, 9, 2, 50, 9, 250};

RenderDetailValues render_detail_from_options(void)
{
    // The initialiser is positional, so its order must follow the fields of RenderDetailValues.
    // The texture dimension passes its choice index, not a size.
    return RenderDetailValues{opt_ground_detail.value,       opt_ground_texture_detail.value,
                              opt_ground_texture_dim.index,  opt_model_detail.value,
                              opt_model_texture_detail.value, opt_roost_density.value};
}

void main_derive_render_settings(CmdlineOptions *opts, const RenderDetailValues *values)
{
    RenderDetailSettings s;
    render_detail_derive(values, &s);
    opts->ground_lod_tolerance = s.ground_lod_tolerance;
    opts->ground_texture_skip = s.ground_texture_skip;
    opts->lod_scale = s.lod_scale;
    opts->lod_bias = s.lod_bias;
    opts->model_texture_skip = s.model_texture_skip;
    opts->roost_frequency = s.roost_frequency;
    ground_texture_size = s.ground_texture_size;
}

void main_apply_options(const CmdlineOptions *opts)
{
    verbosity = opts->verbosity;
    model_texture_skip = opts->model_texture_skip;
    ground_lod_tolerance = opts->ground_lod_tolerance;
    ground_texture_skip = opts->ground_texture_skip;
    lod_scale = opts->lod_scale;
    lod_bias = opts->lod_bias;
    no_vertex_arrays = opts->no_vertex_arrays;
    track_dir = opts->track_dir;
    // The flag can only be cleared here; on a machine without MMX nothing is logged.
    if (opts->nommx && cpu_has_mmx) {
        kobl_log("Ignoring MMX\n");
        cpu_has_mmx = 0;
    }
    roost_frequency = opts->roost_frequency;
    erode_factor = opts->erode_factor;
    learn_lines = opts->learn_lines;
}
