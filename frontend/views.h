// View modes of the frame loop and the rules that move between them.
#pragma once

enum ViewMode {
    VIEW_ON_BIKE = 0,
    VIEW_DOZER = 1,   // nothing selects it
    VIEW_EDITOR = 2,
    VIEW_CHASE = 3,
    VIEW_FREE = 4,
    VIEW_TITLE = 5,
};

// The fix-ups at the start of each pass.
int view_fixup(int view, int track_loaded, int has_viewed_rider, int viewed_local);

// Tab: the next view. VIEW_EDITOR -> VIEW_CHASE also drops the bikes (the caller's job).
int view_after_tab(int view, int editor_enabled);

// Previous (-1) / Next (+1) bike over the running order; returns the new viewed slot.
int view_pick_bike(const int *order, int count, int viewed_slot, int direction);

// What the rest of a fixed step does after the channels are summed.
enum StepGate {
    STEP_FROZEN,      // menu over a local rider offline: the step ends
    STEP_EDITOR,      // ed_update, then offline the step ends
    STEP_NET_ONLY,    // go on at the network step
    STEP_SPECTATOR,   // cameras take the channels, then the network step
    STEP_CONTROLS,    // time trial check and rider controls, then the network step
};
int view_step_gate(int view, int menu_open, int viewed_local, int online);
