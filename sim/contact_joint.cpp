// Contact joints: softness from spring and damper, and the one joint constructor.
#include <cstring>

#include "sim/bike.h"
#include "sim/contacts.h"
#include "terrain/race_clock.h"

// Turns a spring k and damper c into ODE's ERP and CFM for one step, then builds the contact joint
// that uses them. With h * k = 300 and c = 100, erp is 0.75 and cfm 0.0025. When no softness
// results, the joint constructor returns null before the observer runs.
int contact_soft_params(float k, float c, float *erp, float *cfm)
{
    k = k > 0 ? k : 0;  // NaN goes to 0
    c = c > 0 ? c : 0;
    float h = (float)SIM_STEP;
    float hk = h * k;
    float den = hk + c;
    // Zero spring and damper, or an infinite sum, gives no usable softness.
    if (!(den > 0) || !(den <= 3.0e38f)) {
        *erp = 0;
        *cfm = 0;
        return 0;
    }
    *erp = hk / den;
    *cfm = 1.0f / den;
    return 1;
}

void (*contact_observer)(const dContact *contact, dBodyID first, dBodyID second);

dJointID contact_add_joint(dJointGroupID group, dBodyID first, dBodyID second, int mode, float mu, float mu2,
                           float k, float c, const float pos[3], const float normal[3], float depth,
                           const float fdir1[3])
{
    if (!first)
        return nullptr;
    dContact contact;
    memset(&contact, 0, sizeof contact);
    float erp, cfm;
    if (!contact_soft_params(k, c, &erp, &cfm))
        return nullptr;
    contact.surface.mode = mode;
    contact.surface.mu = mu > 0 ? mu : 0;
    if (mode & dContactMu2)
        contact.surface.mu2 = mu2 > 0 ? mu2 : 0;
    contact.surface.soft_erp = erp;
    contact.surface.soft_cfm = cfm;
    for (int k3 = 0; k3 < 3; k3++) {
        contact.geom.pos[k3] = pos[k3];
        contact.geom.normal[k3] = normal[k3];
        // Callers pass a null fdir1 when the mode lacks this flag.
        if (mode & dContactFDir1)
            contact.fdir1[k3] = fdir1[k3];
    }
    contact.geom.depth = depth;
    // Runs before the group and world checks, so it also sees contacts that get no joint.
    if (contact_observer)
        contact_observer(&contact, first, second);
    dWorldID world = bike_get_world();
    if (!group || !world)
        return nullptr;
    dJointID j = dJointCreateContact(world, group, &contact);
    // A null second body attaches first to the static world.
    dJointAttach(j, first, second);
    return j;
}
