/*
 * Decides view changes and what a step runs from the arguments alone, keeping no state. The order
 * of the tests matters, as each function lets some conditions outrank others.
 */
#include "frontend/views.h"

int view_fixup(int view, int track_loaded, int has_viewed_rider, int viewed_local)
{
    if (track_loaded && view == VIEW_TITLE)
        view = VIEW_ON_BIKE;
    if (has_viewed_rider && viewed_local && view != VIEW_EDITOR && view != VIEW_ON_BIKE && view != VIEW_CHASE)
        view = VIEW_ON_BIKE;
    // These two tests come last to override the earlier ones, and a missing track outranks a
    // missing rider.
    if (!has_viewed_rider)
        view = VIEW_FREE;
    if (!track_loaded)
        view = VIEW_TITLE;
    return view;
}

int view_after_tab(int view, int editor_enabled)
{
    switch (view) {
    case VIEW_ON_BIKE:
        return editor_enabled ? VIEW_EDITOR : VIEW_CHASE;
    case VIEW_DOZER:
        return VIEW_ON_BIKE;
    case VIEW_EDITOR:
        return VIEW_CHASE;
    case VIEW_CHASE:
        return VIEW_FREE;
    case VIEW_FREE:
        return VIEW_ON_BIKE;
    default:
        return view;
    }
}

int view_pick_bike(const int *order, int count, int viewed_slot, int direction)
{
    if (count <= 0)
        return viewed_slot;
    // A slot that isn't in the order leaves i at count, so either direction then picks the last
    // bike.
    int i = 0;
    while (i < count && order[i] != viewed_slot)
        i++;
    int pick = direction < 0 ? i - 1 : i + 1;
    if (pick < 0)
        pick = 0;
    if (pick > count - 1)
        pick = count - 1;
    return order[pick];
}

int view_step_gate(int view, int menu_open, int viewed_local, int online)
{
    // Tested before the editor, so an offline menu freezes that view too.
    if (menu_open && viewed_local && !online)
        return STEP_FROZEN;
    if (view == VIEW_EDITOR)
        return STEP_EDITOR;
    if (menu_open || view == VIEW_TITLE)
        return STEP_NET_ONLY;
    if (!viewed_local)
        return STEP_SPECTATOR;
    return STEP_CONTROLS;
}
