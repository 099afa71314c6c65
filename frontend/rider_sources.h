// What the rider and the track read from the front end's option records: the
// player's bike setup, the finish test's view of the race, and the terrain
// rendering method. Installed once at start-up.
#pragma once

struct BikeSetup;

// The setup menus' option records as a BikeSetup.
void main_bike_setup(BikeSetup *setup);
// Installs main_bike_setup and the race's finish view in rider_settings_hooks.
void main_install_rider_sources(void);
// track_render_method from "Terrain Rendering Method" (1 "Software" .. 3 "Hardware/Direct").
void main_sync_render_method(void);
