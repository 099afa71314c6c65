// The 22 built-in bike models.
#include <array>

#include "sim/bikeinfo.h"

// Builds the BikeInfo record of each model at compile time from one compact row per model. A row
// in bike_rows holds only what differs: masses, gearing, engine figures, pointers to two torque
// curves and file names. bike_make copies a row into a fresh record and adds the geometry,
// suspension and rider values common to all models, bike_make_all does this for each row, and
// bike_table publishes pointers to the results. Row order, record index and table index must stay
// the same. Nothing here is written at run time, so the data can be shared freely.
const float rider_point_table[RIDER_POINT_COUNT][3] = {
    {-1.456f, 0.875f, 0.01f},  // left elbow
    {1.456f, 0.875f, 0.01f},   // right elbow
    {-0.556f, 0.875f, 0.01f},  // left shoulder
    {0.556f, 0.875f, 0.01f},   // right shoulder
    {-0.269f, -2.208f, 0.01f}, // left knee
    {0.269f, -2.208f, 0.01f},  // right knee
    {-0.269f, -0.88f, 0.01f},  // left hip
    {0.269f, -0.88f, 0.01f},   // right hip
    {0.0f, -0.88f, 0.01f},     // pelvis
};

namespace {

// Engine torque in lbf.ft, entry k at k x 500 rpm.
constexpr float open_tx250_2009[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.4f, 7.9f, 9.4f, 10.8f, 12.3f, 13.8f, 15.3f, 16.3f, 17.76f, 19.1f, 19.9f, 20.27f, 20.39f, 20.23f, 19.99f, 19.21f, 18.69f, 18.23f, 17.21f, 16.61f, 15.92f, 15.21f, 13.97f, 0.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
// Index times 500 gives the speed, so the peak of 19.79 at index 16 is at 8000 rpm. Torque drops
// from 13.58 at 13500 rpm to 0 at 14000 rpm and is negative beyond, so the engine then drags even
// at full throttle. Count the entries when editing: a list shorter than 50 still compiles and its
// tail is silently filled with zeros.
constexpr float open_vx250f_2009[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.5f, 8.1f, 9.7f, 11.3f, 12.9f, 14.54f, 13.72f, 16.03f, 17.62f, 18.9f, 19.62f, 19.79f, 19.55f, 19.28f, 18.89f, 18.52f, 18.04f, 17.24f, 16.68f, 16.16f, 15.49f, 14.61f, 13.58f, 0.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
constexpr float open_sz250_2009[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.4f, 7.9f, 9.3f, 10.8f, 12.2f, 13.75f, 13.68f, 16.18f, 17.42f, 18.45f, 19.49f, 20.15f, 20.24f, 19.8f, 19.18f, 18.55f, 17.97f, 17.42f, 16.85f, 15.97f, 15.27f, 14.45f, 13.23f, 0.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
constexpr float open_bz250f_2009[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.4f, 7.9f, 9.4f, 10.8f, 12.3f, 13.83f, 15.13f, 16.52f, 18.15f, 19.3f, 19.83f, 20.0f, 20.07f, 19.92f, 19.61f, 19.2f, 18.72f, 18.06f, 17.17f, 16.99f, 16.31f, 15.48f, 14.44f, 0.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
// The 2008 and 2007 curves of this class reach 0 at index 27, or 13500 rpm, one entry sooner than
// the 2009 ones.
constexpr float open_tx250_2008[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.2f, 7.5f, 8.7f, 10.0f, 11.2f, 12.5f, 14.3f, 14.2f, 15.2f, 16.4f, 17.9f, 18.5f, 18.8f, 19.0f, 19.1f, 18.3f, 17.9f, 17.4f, 16.7f, 15.6f, 14.8f, 13.9f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
constexpr float open_vx250f_2008[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.3f, 7.7f, 9.1f, 10.4f, 11.8f, 13.2f, 13.8f, 14.8f, 16.1f, 17.4f, 18.5f, 18.8f, 19.0f, 18.8f, 18.7f, 18.3f, 17.9f, 17.0f, 16.3f, 15.1f, 14.3f, 13.2f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
constexpr float open_sz250_2008[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.3f, 7.7f, 9.0f, 10.4f, 11.7f, 13.1f, 14.8f, 15.2f, 16.3f, 17.2f, 18.4f, 19.0f, 19.3f, 18.9f, 18.4f, 17.9f, 17.4f, 16.6f, 16.2f, 15.5f, 14.7f, 14.0f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
constexpr float open_bz250f_2008[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.1f, 7.3f, 8.5f, 9.6f, 10.8f, 12.0f, 12.7f, 13.7f, 15.4f, 17.5f, 18.6f, 18.9f, 19.0f, 18.9f, 18.3f, 18.1f, 17.7f, 16.8f, 15.8f, 14.9f, 14.0f, 13.0f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
// Power ends earlier here than in the 250f curves: 12.7364 at 12000 rpm, the row's shift-up speed,
// then 2.10085 at 12500 rpm and 0 at 13000 rpm.
constexpr float open_tx125[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.7f, 6.4f, 7.2f, 7.9f, 8.6f, 9.4538f, 10.2177f, 10.3292f, 10.6658f, 11.4046f, 12.465f, 13.2616f, 14.1498f, 14.7643f, 15.8116f, 15.9664f, 15.9064f, 15.7563f, 15.117f, 12.7364f, 2.10085f, 0.0f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
constexpr float open_vx125[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.8f, 6.7f, 7.6f, 8.4f, 9.3f, 10.1891f, 10.0268f, 10.1541f, 11.3122f, 12.0048f, 12.325f, 13.0646f, 14.6441f, 15.8731f, 16.8068f, 16.5967f, 16.4566f, 16.1861f, 14.2492f, 10.2416f, 5.50421f, 0.0f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
// This curve still gives 4.2795 at 13500 rpm and turns negative at 14000 rpm, later than the other
// 125 curves, which are at 0 by 13000 rpm. Its row has a matching higher rpm_limit of 13750.
constexpr float open_sz125[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.6f, 6.3f, 7.0f, 7.6f, 8.3f, 9.03364f, 10.1223f, 9.80394f, 9.69621f, 11.2545f, 11.9048f, 12.1455f, 13.2848f, 14.5308f, 15.2035f, 16.229f, 16.5066f, 16.4725f, 16.4414f, 15.3187f, 12.6051f, 10.5042f, 4.2795f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
constexpr float open_bz125[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.0f, 7.1f, 8.2f, 9.3f, 10.4f, 11.5546f, 10.7907f, 10.5042f, 12.1203f, 13.1303f, 13.6555f, 13.7868f, 14.2734f, 14.881f, 15.3693f, 15.8614f, 15.7063f, 15.6608f, 15.1626f, 13.6555f, 5.04203f, 0.0f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
constexpr float open_125sx[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.3f, 5.7f, 6.1f, 6.5f, 6.9f, 7.3f, 7.7f, 8.14077f, 10.585f, 11.6297f, 13.0953f, 14.1151f, 15.0149f, 15.4646f, 16.3092f, 17.0168f, 17.407f, 16.8545f, 15.6193f, 13.2616f, 10.5042f, 0.0f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
constexpr float open_tx250_2007[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.3f, 7.7f, 9.1f, 10.5f, 11.8f, 13.2f, 14.6f, 16.0f, 16.8f, 17.6f, 18.6f, 19.0f, 19.0f, 19.0f, 18.5f, 18.0f, 17.5f, 16.9f, 16.1f, 15.4f, 14.7f, 13.6f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
constexpr float open_vx250f_2007[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.2f, 7.5f, 8.8f, 10.1f, 11.3f, 12.6f, 13.9f, 15.2f, 16.8f, 18.4f, 19.3f, 19.6f, 19.5f, 19.4f, 19.2f, 18.6f, 17.7f, 17.1f, 16.1f, 15.2f, 14.1f, 13.4f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
constexpr float open_sz250_2007[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.5f, 8.0f, 9.5f, 11.0f, 12.5f, 14.0f, 15.6f, 16.2f, 17.3f, 18.0f, 19.0f, 19.9f, 19.9f, 19.5f, 18.7f, 18.2f, 17.5f, 17.0f, 16.3f, 15.6f, 14.7f, 14.0f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
// Two rows point at this curve, bz250f(2007) and bz250f_se(2006), so an edit changes both models.
constexpr float open_bz250f_2007[BIKE_TORQUE_POINTS] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 15.0f, 17.4f, 18.2f, 18.3f, 18.3f, 17.7f, 17.6f, 17.2f, 16.7f, 16.1f, 15.3f, 14.5f, 13.4f, 12.7f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f};
// Shared by the four m50 rows. The peak is 4.31226 at index 19, or 9500 rpm, and the drag beyond
// 13500 rpm grows in steps of 0.5 where the larger engines use 1.
constexpr float open_50[BIKE_TORQUE_POINTS] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.10084f, 1.90986f, 1.7507f, 2.02004f, 2.10085f, 2.31093f, 2.82301f, 3.5838f, 4.14333f, 4.31226f, 3.729f, 3.60145f, 3.77197f, 3.5623f, 2.66982f, 1.68068f, 0.808017f, 0.0f, -0.5f, -0.5f, -1.0f, -1.0f, -1.5f, -1.5f, -2.0f, -2.0f, -2.5f, -2.5f, -3.0f, -3.0f, -3.5f, -3.5f, -4.0f, -4.0f, -4.5f, -4.5f, -5.0f, -5.0f, -5.5f, -5.5f};
// With the throttle closed the torque is positive below 1500 rpm, 0 at index 3 (1500 rpm) and
// negative above. That sign change makes 1500 rpm a stable idle: a slower engine is pushed up and
// a faster one is braked. Keep the crossing when changing the values.
constexpr float closed_125[BIKE_TORQUE_POINTS] = {2.0f, 2.0f, 1.0f, 0.0f, -1.0f, -1.2f, -1.4f, -1.6f, -1.8f, -2.0f, -2.25f, -2.5f, -2.75f, -3.0f, -3.33f, -3.67f, -4.0f, -5.0f, -6.0f, -7.0f, -8.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f, -12.0f, -12.0f, -13.0f, -13.0f, -14.0f, -14.0f, -15.0f, -15.0f, -16.0f, -16.0f, -17.0f, -17.0f, -18.0f, -18.0f, -19.0f, -19.0f, -20.0f, -20.0f, -21.0f, -21.0f, -22.0f, -22.0f, -23.0f, -23.0f};
// Same idle crossing at 1500 rpm as closed_125, but stronger engine braking through the middle
// range: -7 against -4 at 8000 rpm. The two curves agree again from index 21, or 10500 rpm,
// upwards.
constexpr float closed_250f[BIKE_TORQUE_POINTS] = {2.0f, 2.0f, 1.0f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f, -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f, -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f, -12.0f, -12.0f, -13.0f, -13.0f, -14.0f, -14.0f, -15.0f, -15.0f, -16.0f, -16.0f, -17.0f, -17.0f, -18.0f, -18.0f, -19.0f, -19.0f, -20.0f, -20.0f, -21.0f, -21.0f, -22.0f, -22.0f, -23.0f, -23.0f};
// From index 4 on, each entry is half of the closed_125 one, for example -1.665 against -3.33 at
// 7000 rpm. The first four are not halved, so the idle crossing stays at 1500 rpm.
constexpr float closed_50[BIKE_TORQUE_POINTS] = {2.0f, 2.0f, 1.0f, 0.0f, -0.5f, -0.6f, -0.7f, -0.8f, -0.9f, -1.0f, -1.125f, -1.25f, -1.375f, -1.5f, -1.665f, -1.835f, -2.0f, -2.5f, -3.0f, -3.5f, -4.0f, -4.5f, -5.0f, -5.0f, -5.5f, -5.5f, -6.0f, -6.0f, -6.5f, -6.5f, -7.0f, -7.0f, -7.5f, -7.5f, -8.0f, -8.0f, -8.5f, -8.5f, -9.0f, -9.0f, -9.5f, -9.5f, -10.0f, -10.0f, -10.5f, -10.5f, -11.0f, -11.0f, -11.5f, -11.5f};

// The part files that carry the bike's file prefix.
struct BikeFiles {
    // BIKE_FILES_TEX fills these members by position. Since they all have the same type, a changed
    // order would compile and quietly swap files, so change the struct and the macro together.
    const char *frame_model;
    const char *bike_texture;
    const char *fork_upper_model;
    const char *fork_lower_model;
    const char *swingarm_model;
    const char *side_plates_model;
    const char *front_plate_model;
};
// P must be a string literal, because the names are made by joining adjacent literals: "tx250"
// gives "@tx250_frame.km". TEX is the complete texture name, prefix and extension included, so a
// model can reuse another's parts with its own paint, as bz250f_se(2006) does.
#define BIKE_FILES_TEX(P, TEX)                                                                     \
    BikeFiles {                                                                                    \
        "@" P "_frame.km", TEX, "@" P "_fork_upper.km", "@" P "_fork_lower.km",                    \
            "@" P "_swingarm.km", "@" P "_side_plates.km", "@" P "_front_plate.km"                 \
    }
// The usual case, where the texture follows the same prefix: "tx250" gives "@tx250.png". The m50
// rows pass a 125 prefix and so share that bike's parts and texture.
#define BIKE_FILES(P) BIKE_FILES_TEX(P, "@" P ".png")

// What differs between the models; the rest is common to all of them.
struct BikeRow {
    // The key that bikeinfo_find compares exactly. It must be unique, since with two equal names
    // the later row could never be found by name.
    const char *name;
    const char *class_name;
    float frame_mass, fork_mass, swingarm_mass;
    // The sprockets are tooth counts, kept as floats so that their quotient needs no conversion:
    // 51 over 13 is a final drive of about 3.92.
    float primary_ratio, front_sprocket, rear_sprocket;
    // Index 0 is first gear and the ratios shrink with each higher gear. The 250f rows and tx125
    // have five gears and hold 0 in the last place.
    float gear_ratios[6];  // 0 = no such gear
    // The 250f and 125 rows share one set of values. The 50 rows have about a quarter of that
    // inertia (0.00119 against 5/1024, or 0.00488) and a softer clutch spring, 1200 against 7500.
    float engine_inertia, clutch_stiffness, clutch_damping;
    float shift_down_rpm, shift_up_rpm, rpm_limit;
    // Both pointers must lead to full arrays of BIKE_TORQUE_POINTS entries, as bike_make reads all
    // of them. Because that happens in constant evaluation, a null pointer or a read past the end
    // stops the build.
    const float *torque_closed;
    const float *torque_open;
    BikeFiles files;
};

// Values are matched to BikeRow members by position, so a new member needs a value in the same
// place in each row. A new model also needs a higher BIKE_TABLE_COUNT and another pointer in
// bike_table. If the count is raised without a row, the empty row has null curve pointers and the
// build fails. The four 50 rows differ only in name, files and the 13750 limit of m50s.
constexpr BikeRow bike_rows[BIKE_TABLE_COUNT] = {
    {"tx250(2009)", "250f", 4.24f, 0.703125f, 0.504375f, 3.16667f, 13.0f, 51.0f, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, 0.0f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 8000.0f, 12500.0f, 13250.0f, closed_250f, open_tx250_2009, BIKE_FILES("tx250")},
    {"vx250f(2009)", "250f", 4.24f, 0.703125f, 0.504375f, 3.35f, 13.0f, 48.0f, {2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, 0.0f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 8000.0f, 12500.0f, 13250.0f, closed_250f, open_vx250f_2009, BIKE_FILES("vx250f")},
    {"sz250(2009)", "250f", 4.24f, 0.703125f, 0.504375f, 3.21053f, 13.0f, 48.0f, {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f, 0.0f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 8000.0f, 12500.0f, 13250.0f, closed_250f, open_sz250_2009, BIKE_FILES("sz250")},
    {"bz250f(2009)", "250f", 4.24f, 0.703125f, 0.504375f, 3.35294f, 13.0f, 48.0f, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, 0.0f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 8000.0f, 12500.0f, 13250.0f, closed_250f, open_bz250f_2009, BIKE_FILES("bz250f")},
    {"tx250(2008)", "250f", 4.24f, 0.703125f, 0.504375f, 3.16667f, 13.0f, 51.0f, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, 0.0f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 8000.0f, 12500.0f, 13250.0f, closed_250f, open_tx250_2008, BIKE_FILES("tx250")},
    {"vx250f(2008)", "250f", 4.24f, 0.703125f, 0.504375f, 3.35f, 13.0f, 48.0f, {2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, 0.0f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 8000.0f, 12500.0f, 13250.0f, closed_250f, open_vx250f_2008, BIKE_FILES("vx250f")},
    {"sz250(2008)", "250f", 4.24f, 0.703125f, 0.504375f, 3.21053f, 13.0f, 48.0f, {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f, 0.0f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 8000.0f, 12500.0f, 13250.0f, closed_250f, open_sz250_2008, BIKE_FILES("sz250")},
    {"bz250f(2008)", "250f", 4.24f, 0.703125f, 0.504375f, 3.35294f, 13.0f, 48.0f, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, 0.0f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 8000.0f, 12500.0f, 13250.0f, closed_250f, open_bz250f_2008, BIKE_FILES("bz250f")},
    {"tx125", "125", 3.65375f, 0.739688f, 0.541875f, 3.15f, 13.0f, 52.0f, {2.35714f, 1.86667f, 1.57895f, 1.29412f, 1.13333f, 0.0f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 9400.0f, 12000.0f, 12750.0f, closed_125, open_tx125, BIKE_FILES("tx125")},
    {"vx125", "125", 3.65375f, 0.739688f, 0.541875f, 3.2f, 13.0f, 51.0f, {2.38462f, 1.85714f, 1.52941f, 1.29412f, 1.125f, 1.0f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 9400.0f, 12000.0f, 12750.0f, closed_125, open_vx125, BIKE_FILES("vx125")},
    {"sz125", "125", 3.65375f, 0.739688f, 0.541875f, 3.36842f, 12.0f, 50.0f, {2.07143f, 1.6875f, 1.44444f, 1.2f, 1.05263f, 0.95f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 9400.0f, 12000.0f, 13750.0f, closed_125, open_sz125, BIKE_FILES("sz125")},
    {"bz125", "125", 3.65375f, 0.739688f, 0.541875f, 3.36842f, 13.0f, 48.0f, {2.38462f, 1.93333f, 1.58824f, 1.35294f, 1.2f, 1.09524f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 9400.0f, 12000.0f, 12750.0f, closed_125, open_bz125, BIKE_FILES("bz125")},
    {"125sx", "125", 3.65375f, 0.739688f, 0.541875f, 3.04348f, 13.0f, 50.0f, {2.46154f, 2.0f, 1.64706f, 1.4f, 1.21053f, 1.09091f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 9400.0f, 12000.0f, 12750.0f, closed_125, open_125sx, BIKE_FILES("125sx")},
    {"tx250(2007)", "250f", 4.24f, 0.703125f, 0.504375f, 3.16667f, 13.0f, 51.0f, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, 0.0f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 8000.0f, 12500.0f, 13250.0f, closed_250f, open_tx250_2007, BIKE_FILES("tx250")},
    {"vx250f(2007)", "250f", 4.24f, 0.703125f, 0.504375f, 3.35f, 13.0f, 48.0f, {2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, 0.0f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 8000.0f, 12500.0f, 13250.0f, closed_250f, open_vx250f_2007, BIKE_FILES("vx250f")},
    {"sz250(2007)", "250f", 4.24f, 0.703125f, 0.504375f, 3.21053f, 13.0f, 48.0f, {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f, 0.0f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 8000.0f, 12500.0f, 13250.0f, closed_250f, open_sz250_2007, BIKE_FILES("sz250")},
    {"bz250f(2007)", "250f", 4.24f, 0.703125f, 0.504375f, 3.35294f, 13.0f, 48.0f, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, 0.0f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 8000.0f, 12500.0f, 13250.0f, closed_250f, open_bz250f_2007, BIKE_FILES("bz250f")},
    {"bz250f_se(2006)", "250f", 4.24f, 0.703125f, 0.504375f, 3.35294f, 13.0f, 48.0f, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, 0.0f}, 5.0f / 1024.0f, 7500.0f, 0.75f, 8000.0f, 12500.0f, 13250.0f, closed_250f, open_bz250f_2007, BIKE_FILES_TEX("bz250f", "@bz250f_se.png")},
    {"m50t", "50", 3.34125f, 0.739688f, 0.541875f, 3.71429f, 12.0f, 55.0f, {3.09091f, 2.0f, 1.5f, 1.2f, 1.04545f, 0.956522f}, 1.19358e-3f, 1200.0f, 1.0f, 9400.0f, 12000.0f, 12750.0f, closed_50, open_50, BIKE_FILES("tx125")},
    {"m50v", "50", 3.34125f, 0.739688f, 0.541875f, 3.71429f, 12.0f, 55.0f, {3.09091f, 2.0f, 1.5f, 1.2f, 1.04545f, 0.956522f}, 1.19358e-3f, 1200.0f, 1.0f, 9400.0f, 12000.0f, 12750.0f, closed_50, open_50, BIKE_FILES("vx125")},
    {"m50s", "50", 3.34125f, 0.739688f, 0.541875f, 3.71429f, 12.0f, 55.0f, {3.09091f, 2.0f, 1.5f, 1.2f, 1.04545f, 0.956522f}, 1.19358e-3f, 1200.0f, 1.0f, 9400.0f, 12000.0f, 13750.0f, closed_50, open_50, BIKE_FILES("sz125")},
    {"m50b", "50", 3.34125f, 0.739688f, 0.541875f, 3.71429f, 12.0f, 55.0f, {3.09091f, 2.0f, 1.5f, 1.2f, 1.04545f, 0.956522f}, 1.19358e-3f, 1200.0f, 1.0f, 9400.0f, 12000.0f, 12750.0f, closed_50, open_50, BIKE_FILES("bz125")},
};

// Array members cannot be assigned from a braced list after construction, so the elements are
// written one by one. It has to be constexpr because bike_make calls it during constant
// evaluation.
constexpr void set3(float out[3], float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Starts from a zeroed record, so a BikeInfo member added without a line here reads as 0 or null
// in all models. The values written directly below apply to each model; to make one vary, move it
// into BikeRow.
constexpr BikeInfo bike_make(const BikeRow &row) {
    BikeInfo b{};
    b.name = row.name;
    b.class_name = row.class_name;

    // Front is towards -z, so the front axle has the smaller z. The wheelbase is 6.0 - 1.11 = 4.89
    // ft.
    set3(b.front_wheel.pos, 0.0f, 1.09f, 1.11f);
    // The tyre's outer radius is ring plus tube: 5/6 + 1/3 = 1.167 ft, or 14 inches. The rear
    // wheel comes to 0.75 + 1/3 = 1.083 ft, or 13 inches. Change ring and tube with that sum in
    // mind.
    b.front_wheel.ring_radius = 5.0f / 6.0f;
    b.front_wheel.tube_radius = 1.0f / 3.0f;
    b.front_wheel.ring_mass = 0.40625f;
    b.front_wheel.hub_radius = 0.5f;
    b.front_wheel.hub_mass = 0.15625f;
    set3(b.rear_wheel.pos, 0.0f, 1.04f, 6.0f);
    b.rear_wheel.ring_radius = 0.75f;
    b.rear_wheel.tube_radius = 1.0f / 3.0f;
    b.rear_wheel.ring_mass = 0.46875f;
    b.rear_wheel.hub_radius = 0.5f;
    b.rear_wheel.hub_mass = 0.3125f;

    set3(b.frame_pos, 0.0f, 1.98f, 3.6f);
    b.frame_mass = row.frame_mass;
    set3(b.frame_box, 5.0f / 6.0f, 5.0f / 3.0f, 5.0f / 3.0f);
    // Together with fork_bottom this sets the steering axis. It rises 2.9 - 1.77 = 1.13 ft while
    // going back 2.16 - 1.59 = 0.57 ft, a rake of about 27 degrees from the vertical. Moving
    // either point changes the rake.
    set3(b.fork_top, 0.0f, 2.9f, 2.16f);
    set3(b.swingarm_pos, 0.0f, 1.34f, 4.99f);
    // The rear axle lies 1.83 ft behind and 0.54 ft below this hinge, which makes the arm about
    // 1.91 ft long.
    set3(b.pivot, 0.0f, 1.58f, 4.17f);
    set3(b.fork_bottom, 0.0f, 1.77f, 1.59f);
    b.fork_width = 5.0f / 6.0f;
    b.fork_length = 3.0f;
    b.fork_mass = row.fork_mass;
    // In the menu units of bikeinfo_fork_rate_kgmm this range is 0.38 to 0.52 kg/mm per leg.
    b.fork_rate_min = 510.6964f;
    b.fork_rate_max = 698.8477f;
    b.fork_preload_min = 0.0f;
    b.fork_preload_max = 1.0f / 12.0f;
    // Min and max mean the ends of the setting, not the smaller and larger number. The air column
    // shrinks from 5/12 ft (127 mm) at setting 0 to 0.25 ft (76.2 mm) at setting 1, so code must
    // not assume min < max.
    b.fork_oil_min = 5.0f / 12.0f;
    b.fork_oil_max = 0.25f;
    b.fork_compression = 60.0f;
    b.fork_rebound = 30.0f;
    b.fork_travel = 1.0f;
    b.swingarm_mass = row.swingarm_mass;
    // Shown by bikeinfo_shock_rate_kgmm as 3.3 to 6.0 kg/mm.
    b.shock_rate_min = 2217.498f;
    b.shock_rate_max = 4031.814f;
    b.shock_preload_min = 0.0f;
    b.shock_preload_max = 0.0275f;
    b.shock_compression = 800.0f;
    b.shock_rebound = 600.0f;
    // About 31.5 degrees, which swings the rear axle through roughly 1.05 ft of arc on the 1.91 ft
    // arm.
    b.swingarm_travel = 0.55f;
    // Both ends hold the same ratio, about 0.615, so any blend between them is constant over the
    // travel.
    b.linkage_start = 8.0f / 13.0f;
    b.linkage_end = 8.0f / 13.0f;

    b.primary_ratio = row.primary_ratio;
    b.front_sprocket = row.front_sprocket;
    b.rear_sprocket = row.rear_sprocket;
    for (int i = 0; i < 6; i++)
        b.gear_ratios[i] = row.gear_ratios[i];
    b.engine_inertia = row.engine_inertia;
    b.clutch_stiffness = row.clutch_stiffness;
    b.clutch_damping = row.clutch_damping;
    // The curves are copied by value, so each record carries its own 50 points even where several
    // rows point at the same array.
    for (int k = 0; k < BIKE_TORQUE_POINTS; k++) {
        b.torque_closed[k] = row.torque_closed[k];
        b.torque_open[k] = row.torque_open[k];
    }
    b.shift_down_rpm = row.shift_down_rpm;
    b.shift_up_rpm = row.shift_up_rpm;
    b.rpm_limit = row.rpm_limit;

    set3(b.seat_axis, 0.0f, 1.0f / 12.0f, 1.0f / 12.0f);
    set3(b.torso_pos, 0.0f, 4.5f, 4.12f);
    b.seat_range[0] = -2.0f / 3.0f;
    b.seat_range[1] = 0.5f;
    // About 151 lb at 32.2 lb per slug, more than the frame mass of any row, so the rider's
    // position weighs heavily in the balance of the whole.
    b.rider_mass = 4.6875f;

    b.frame_model_file = row.files.frame_model;
    // The frame, fork and swingarm shapes are the same generic files for all models, while the
    // matching model files come from the row. A new model therefore changes its looks here but not
    // its shapes.
    b.frame_shape_file = "@generic_frame.shp";
    b.bike_texture_file = row.files.bike_texture;
    b.fork_upper_model_file = row.files.fork_upper_model;
    b.fork_upper_shape_file = "@generic_fork_upper.shp";
    b.fork_lower_model_file = row.files.fork_lower_model;
    b.fork_lower_shape_file = "@generic_fork_lower.shp";
    b.swingarm_model_file = row.files.swingarm_model;
    b.swingarm_shape_file = "@generic_swingarm.shp";
    b.front_wheel_model_file = "@front_wheel.km";
    b.front_wheel_shape_file = "@front_wheel.shp";
    b.rear_wheel_model_file = "@rear_wheel.km";
    b.rear_wheel_shape_file = "@rear_wheel.shp";
    b.wheels_texture_file = "@wheels.png";
    b.head_model_file = "@rider_head.km";
    b.head_texture_file = "@rider_head.png";
    b.body_model_file = "@rider_body.km";
    b.body_fp_model_file = "@rider_body_fp.km";
    b.rider_shape_file = "@generic_rider.shp";
    b.body_texture_file = "@rider_body.png";
    b.side_plates_model_file = row.files.side_plates_model;
    b.front_plate_model_file = row.files.front_plate_model;
    b.rider_plate_model_file = "@rider_plate.km";

    set3(b.head_point, 0.0f, 0.808383f, -0.9433694f);
    // Shoulders and hips are the rest_points positions leaned forward about the x axis by some 49
    // degrees: the shoulder's 0.875 ft above the origin becomes 0.58 up and 0.65 forward. Change
    // both sets together.
    set3(b.shoulder_left, -0.556f, 0.5803751f, -0.6545141f);
    set3(b.shoulder_right, 0.556f, 0.5803751f, -0.6545141f);
    set3(b.hip_left, -0.269f, -0.5708867f, 0.6706067f);
    set3(b.hip_right, 0.269f, -0.5708867f, 0.6706067f);
    set3(b.grip_left, -1.097f, 1.145f, 0.753f);
    set3(b.grip_right, 1.097f, 1.145f, 0.753f);
    set3(b.peg_left, -0.6f, -0.557f, 0.584f);
    set3(b.peg_right, 0.6f, -0.557f, 0.584f);
    // Upper arm and thigh match the distances in rider_point_table: elbow to shoulder is 1.456 -
    // 0.556 = 0.9 and knee to hip is 2.208 - 0.88 = 1.328.
    b.upper_arm = 0.9f;
    b.forearm = 1.15f;
    b.thigh = 1.328f;
    b.shin = 1.701f;
    // Only the address is stored, so all records share one table, which works in a constant
    // because the table has static storage.
    b.rest_points = rider_point_table;
    return b;
}

constexpr std::array<BikeInfo, BIKE_TABLE_COUNT> bike_make_all() {
    std::array<BikeInfo, BIKE_TABLE_COUNT> all{};
    for (int i = 0; i < BIKE_TABLE_COUNT; i++)
        all[i] = bike_make(bike_rows[i]);
    return all;
}

// Being constexpr, the records are finished before any code runs, so static initialisers elsewhere
// can use them whatever their order.
constexpr std::array<BikeInfo, BIKE_TABLE_COUNT> bike_records = bike_make_all();

}  // namespace

// Record k stands at index k, and the extra element holds the null that ends loops such as the one
// in bikeinfo_find. If the count grows but no pointer is added, that null comes first and the new
// model is never reached.
const BikeInfo *const bike_table[BIKE_TABLE_COUNT + 1] = {
    &bike_records[0],  &bike_records[1],  &bike_records[2],  &bike_records[3],  &bike_records[4],
    &bike_records[5],  &bike_records[6],  &bike_records[7],  &bike_records[8],  &bike_records[9],
    &bike_records[10], &bike_records[11], &bike_records[12], &bike_records[13], &bike_records[14],
    &bike_records[15], &bike_records[16], &bike_records[17], &bike_records[18], &bike_records[19],
    &bike_records[20], &bike_records[21], nullptr,
};
