// The timing gates and the lighting of a sample track, placed along its racing line.
#pragma once
#include <vector>

struct TrackDesign;

// A checkpoint's place: a path of the track design and a distance along it.
struct DbCheckpoint {
    int path;
    float s;
};

// The checkpoints of a design: the lap's, the last on the finish line and the others
// near their evenly spaced places where the line keeps one curvature for a while (so
// riding lines on both sides of a checkpoint join), then one on the start straight
// before its first turn. The first lap takes the start straight's
// checkpoint and every lap checkpoint past the join; the normal lap takes the lap's.
void databuild_checkpoints(const TrackDesign *d, std::vector<DbCheckpoint> *cps, std::vector<int> *first,
                           std::vector<int> *normal);

// The boards that close the start chute: each DB_CHUTE_BOARD_LENGTH long and
// DB_CHUTE_BOARD_THICK thick. Both ends of the gate row: their inner faces on the outer
// edges of the row's end gates, in a line from DB_CHUTE_AHEAD ft ahead of the gate points
// back to at least DB_CHUTE_PAST_LAST_ROW ft behind the grid's last row, a board's statue
// angle turning its length along the start straight. The back: a row across the chute
// just behind the sides' last boards, from one side's outer face to the other's, so a
// rider turned round in the chute cannot ride out behind the grid and round the row.
constexpr double DB_CHUTE_BOARD_LENGTH = 5, DB_CHUTE_BOARD_THICK = 0.5, DB_CHUTE_BOARD_HEIGHT = 3;
constexpr double DB_CHUTE_AHEAD = 0.5, DB_CHUTE_PAST_LAST_ROW = 8.5;
struct DbChuteBoard {
    float x, z, angle;
};
void databuild_chute_boards(const TrackDesign *d, std::vector<DbChuteBoard> *boards);

// Start gates across the start straight, the checkpoints above, and the design's sun
// and ambient light; written with the game's writers into folder (whose terrain must
// already be there). 1, or 0 after a message on stderr.
int databuild_track_objects(const TrackDesign *d, const char *folder);
