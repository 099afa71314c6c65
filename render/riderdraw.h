// Drawing of bikes and riders. The rider's feet are placed by a pure function the
// simulation also uses (through its hooks) to seed the loose limb points at a crash.
#pragma once

struct Rider;

// World positions of the drawn feet: the pegs (raised, moved back and apart while
// crashed), put down on the ground by foot_down when dabbing, drawn towards the
// loose limb points while crashed. Weights (how far each foot is planted, 0..1) are
// written when asked for.
void riderdraw_foot_points(const Rider *rider, float left[3], float *left_weight, float right[3],
                           float *right_weight);
