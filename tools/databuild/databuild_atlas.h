// Where each surface of the bike, wheel and rider models sits in its texture: the model
// builder maps onto these rectangles and the skin painter paints them. File uvs: u to
// the right, v up from the image's bottom row.
#pragma once

#include "tools/databuild/databuild_meshkit.h"

// Bike texture (every part of a bike's graphics prefix), 256 x 256.
const DbUvRect ATLAS_PLASTIC = {0.0f, 0.5f, 0.5f, 1.0f};     // tank, plastics in the main colour
const DbUvRect ATLAS_FRAME = {0.5f, 0.75f, 0.75f, 1.0f};     // frame paint
const DbUvRect ATLAS_ENGINE = {0.75f, 0.75f, 1.0f, 1.0f};    // engine cases and fins
const DbUvRect ATLAS_SEAT = {0.5f, 0.5f, 0.75f, 0.75f};      // seat cover
const DbUvRect ATLAS_ALLOY = {0.75f, 0.5f, 1.0f, 0.75f};     // swingarm, clamps, fork bottoms
const DbUvRect ATLAS_DARK = {0.0f, 0.25f, 0.25f, 0.5f};      // grips, pegs, rubber, black parts
const DbUvRect ATLAS_CHROME = {0.25f, 0.25f, 0.5f, 0.5f};    // pipe and fork tubes under their shine
const DbUvRect ATLAS_BACKING = {0.5f, 0.25f, 0.75f, 0.5f};   // number plate backgrounds
const DbUvRect ATLAS_BAR = {0.75f, 0.25f, 1.0f, 0.5f};       // handlebar and silencer
const DbUvRect ATLAS_SHROUD = {0.0f, 0.0f, 0.5f, 0.25f};     // radiator shrouds with the maker's label
const DbUvRect ATLAS_FENDER = {0.5f, 0.0f, 1.0f, 0.25f};     // fenders and side panels

// Wheels texture, 256 x 256.
const DbUvRect WHEEL_TYRE = {0.0f, 0.0f, 0.5f, 1.0f};  // u across the tread, v around
const DbUvRect WHEEL_RIM = {0.5f, 0.0f, 0.75f, 0.5f};
const DbUvRect WHEEL_HUB = {0.75f, 0.0f, 1.0f, 0.5f};
const DbUvRect WHEEL_SPOKE = {0.5f, 0.5f, 0.75f, 1.0f};
const DbUvRect WHEEL_DISC = {0.75f, 0.5f, 1.0f, 1.0f};

// Rider body texture, 256 x 256.
const DbUvRect BODY_JERSEY = {0.0f, 0.5f, 0.5f, 1.0f};  // torso: u round from the back's middle
const DbUvRect BODY_SLEEVE = {0.5f, 0.5f, 1.0f, 1.0f};  // arms: v from shoulder to wrist
const DbUvRect BODY_PANTS = {0.0f, 0.25f, 0.5f, 0.5f};  // thighs
const DbUvRect BODY_BOOT = {0.5f, 0.0f, 1.0f, 0.5f};    // shins and feet
const DbUvRect BODY_GLOVE = {0.0f, 0.0f, 0.25f, 0.25f};
const DbUvRect BODY_NECK = {0.25f, 0.0f, 0.5f, 0.25f};

// Helmet texture, 128 x 128.
const DbUvRect HEAD_SHELL = {0.0f, 0.25f, 1.0f, 1.0f};  // u round from the back, v up
const DbUvRect HEAD_GOGGLE = {0.0f, 0.0f, 0.5f, 0.25f};
const DbUvRect HEAD_CHIN = {0.5f, 0.0f, 1.0f, 0.25f};

// Number plates take the whole number texture.
const DbUvRect PLATE_FULL = {0.0f, 0.0f, 1.0f, 1.0f};
