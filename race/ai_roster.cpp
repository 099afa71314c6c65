// Who the robots are: the personality table and the 80 numbered riders of the
// roster (shuffled by session start), with the skins of the builder's rider
// variants.
#include <cstring>

#include "race/ai.h"
#include "race/session.h"
#include "sim/rider_settings.h"

// Holds the fixed data that describes the robots and the two lookups that give other code access
// to it. A roster row carries its personality as a name; ai_personality_row turns such a name into
// a row number of the table below, and ai_pick_line and the start procedure index that table with
// the rider's robot_personality. The session and rider settings code reach the lookups through
// hooks, which point here only after ai_install_hooks has run. The tables are constant, so lookups
// change nothing but the caller's descriptor.
const RobotPersonality robot_personalities[] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},
    {"orvo", 0, 0, 1.0f, 0.2f, 0.4f},
    {"zanbel", 2, 1, 10.0f, 0.2f, 0.4f},
    {"pellik", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
    {NULL, 0, 0, 0.0f, 0.0f, 0.0f},
};

// Filled by position: number, personality, bike, then the body, head, bike and wheel skins, so the
// order must follow the struct's fields. Row i holds number 20 + i, for example row 5 is "25" and
// row 60 is "80". Rows 0 to 19 ride the 125 bikes and the rest the 250 ones. A NULL skin means
// that the row names none. Each personality must be spelled exactly as in the table above, or its
// lookup gives row 0.
const RobotRosterEntry robot_roster[ROBOT_ROSTER_ROWS] = {
    {"20", "zanbel", "vx125", "@rider_body-alt1.png", "@rider_head-alt1.png", NULL, NULL},
    {"21", "zanbel", "vx125", "@rider_body-alt2.png", "@rider_head-alt2.png", NULL, NULL},
    {"22", "zanbel", "vx125", "@rider_body-alt3.png", "@rider_head-alt3.png", NULL, NULL},
    {"23", "zanbel", "vx125", "@rider_body-alt1.png", NULL, "@vx125-alt1.png", "@wheels-alt1.png"},
    {"24", "zanbel", "vx125", "@rider_body-alt1.png", NULL, NULL, NULL},
    {"25", "zanbel", "bz125", "@rider_body-alt2.png", "@rider_head-alt1.png", NULL, NULL},
    {"26", "zanbel", "bz125", "@rider_body-alt3.png", "@rider_head-alt2.png", NULL, NULL},
    {"27", "zanbel", "bz125", "@rider_body-alt1.png", "@rider_head-alt2.png", "@bz125-alt1.png", "@wheels-alt1.png"},
    {"28", "zanbel", "bz125", "@rider_body-alt1.png", "@rider_head-alt3.png", NULL, NULL},
    {"29", "zanbel", "bz125", "@rider_body-alt2.png", "@rider_head-alt1.png", NULL, NULL},
    {"30", "zanbel", "tx125", "@rider_body-alt3.png", NULL, NULL, NULL},
    {"31", "zanbel", "tx125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@tx125-alt1.png", "@wheels-alt1.png"},
    {"32", "zanbel", "tx125", "@rider_body-alt1.png", "@rider_head-alt2.png", NULL, NULL},
    {"33", "zanbel", "tx125", "@rider_body-alt2.png", "@rider_head-alt3.png", NULL, NULL},
    {"34", "zanbel", "tx125", "@rider_body-alt3.png", "@rider_head-alt1.png", NULL, NULL},
    {"35", "zanbel", "sz125", "@rider_body-alt1.png", NULL, "@sz125-alt1.png", "@wheels-alt1.png"},
    {"36", "zanbel", "sz125", "@rider_body-alt1.png", "@rider_head-alt1.png", NULL, NULL},
    {"37", "zanbel", "sz125", "@rider_body-alt2.png", "@rider_head-alt2.png", NULL, NULL},
    {"38", "zanbel", "sz125", "@rider_body-alt3.png", "@rider_head-alt3.png", NULL, NULL},
    {"39", "zanbel", "sz125", NULL, "@rider_head-alt1.png", NULL, NULL},
    {"40", "orvo", "tx250", "@rider_body-alt1.png", "@rider_head-alt1.png", NULL, NULL},
    {"41", "orvo", "tx250", "@rider_body-alt2.png", "@rider_head-alt2.png", NULL, NULL},
    {"42", "orvo", "tx250", "@rider_body-alt3.png", "@rider_head-alt3.png", NULL, NULL},
    {"43", "orvo", "tx250", NULL, NULL, NULL, NULL},
    {"44", "orvo", "tx250", "@rider_body-alt1.png", "@rider_head-alt2.png", NULL, NULL},
    {"45", "orvo", "vx250f", "@rider_body-alt2.png", "@rider_head-alt3.png", NULL, NULL},
    {"46", "orvo", "vx250f", "@rider_body-alt3.png", "@rider_head-alt1.png", NULL, NULL},
    {"47", "orvo", "vx250f", NULL, "@rider_head-alt1.png", NULL, NULL},
    {"48", "orvo", "vx250f", "@rider_body-alt1.png", "@rider_head-alt3.png", NULL, NULL},
    {"49", "orvo", "vx250f", "@rider_body-alt2.png", "@rider_head-alt1.png", NULL, NULL},
    {"50", "orvo", "sz250", "@rider_body-alt3.png", "@rider_head-alt2.png", NULL, NULL},
    {"51", "orvo", "sz250", NULL, NULL, NULL, NULL},
    {"52", "orvo", "sz250", "@rider_body-alt1.png", "@rider_head-alt1.png", NULL, NULL},
    {"53", "orvo", "sz250", "@rider_body-alt2.png", "@rider_head-alt2.png", NULL, NULL},
    {"54", "orvo", "bz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", NULL, NULL},
    {"55", "orvo", "bz250f", NULL, "@rider_head-alt1.png", NULL, NULL},
    {"56", "orvo", "bz250f", "@rider_body-alt1.png", "@rider_head-alt2.png", NULL, NULL},
    {"57", "orvo", "bz250f", "@rider_body-alt2.png", "@rider_head-alt3.png", NULL, NULL},
    {"58", "orvo", "bz250f", "@rider_body-alt3.png", "@rider_head-alt1.png", NULL, NULL},
    {"59", "orvo", "bz250f_se(2006)", NULL, NULL, NULL, NULL},
    {"60", "zanbel", "tx250", "@rider_body-alt1.png", "@rider_head-alt3.png", NULL, NULL},
    {"61", "zanbel", "tx250", "@rider_body-alt2.png", "@rider_head-alt1.png", NULL, NULL},
    {"62", "zanbel", "tx250", "@rider_body-alt3.png", "@rider_head-alt2.png", NULL, NULL},
    {"63", "zanbel", "tx250", NULL, "@rider_head-alt1.png", NULL, NULL},
    {"64", "zanbel", "tx250", "@rider_body-alt1.png", "@rider_head-alt1.png", NULL, NULL},
    {"65", "zanbel", "vx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", NULL, NULL},
    {"66", "zanbel", "vx250f", "@rider_body-alt3.png", "@rider_head-alt3.png", NULL, NULL},
    {"67", "zanbel", "vx250f", NULL, NULL, NULL, NULL},
    {"68", "zanbel", "vx250f", "@rider_body-alt1.png", "@rider_head-alt2.png", NULL, NULL},
    {"69", "zanbel", "vx250f", "@rider_body-alt2.png", "@rider_head-alt3.png", NULL, NULL},
    {"70", "zanbel", "sz250", "@rider_body-alt3.png", "@rider_head-alt1.png", NULL, NULL},
    {"71", "zanbel", "sz250", NULL, "@rider_head-alt1.png", NULL, NULL},
    {"72", "zanbel", "sz250", "@rider_body-alt1.png", "@rider_head-alt3.png", NULL, NULL},
    {"73", "zanbel", "sz250", "@rider_body-alt2.png", "@rider_head-alt1.png", NULL, NULL},
    {"74", "zanbel", "bz250f", "@rider_body-alt3.png", "@rider_head-alt2.png", NULL, NULL},
    {"75", "zanbel", "bz250f", NULL, NULL, NULL, NULL},
    {"76", "zanbel", "bz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", NULL, NULL},
    {"77", "zanbel", "bz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", NULL, NULL},
    {"78", "zanbel", "bz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", NULL, NULL},
    {"79", "zanbel", "bz250f_se(2006)", NULL, NULL, NULL, NULL},
    {"80", "pellik", "tx250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@tx250-alt1.png", "@wheels-alt1.png"},
    {"81", "pellik", "tx250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@tx250-alt2.png", "@wheels-alt2.png"},
    {"82", "pellik", "tx250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@tx250-alt1.png", "@wheels-alt1.png"},
    {"83", "pellik", "tx250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@tx250-alt2.png", "@wheels-alt2.png"},
    {"84", "pellik", "tx250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@tx250-alt1.png", "@wheels-alt1.png"},
    {"85", "pellik", "vx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@vx250f-alt1.png", "@wheels-alt1.png"},
    {"86", "pellik", "vx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@vx250f-alt2.png", "@wheels-alt2.png"},
    {"87", "pellik", "vx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@vx250f-alt1.png", "@wheels-alt1.png"},
    {"88", "pellik", "vx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@vx250f-alt2.png", "@wheels-alt2.png"},
    {"89", "pellik", "vx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@vx250f-alt1.png", "@wheels-alt1.png"},
    {"90", "pellik", "bz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@bz250f-alt1.png", "@wheels-alt1.png"},
    {"91", "pellik", "bz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@bz250f-alt2.png", "@wheels-alt2.png"},
    {"92", "pellik", "bz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@bz250f-alt1.png", "@wheels-alt1.png"},
    {"93", "pellik", "bz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@bz250f-alt2.png", "@wheels-alt2.png"},
    {"94", "pellik", "bz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@bz250f-alt1.png", "@wheels-alt1.png"},
    {"95", "pellik", "sz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@sz250-alt1.png", "@wheels-alt1.png"},
    {"96", "pellik", "sz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@sz250-alt2.png", "@wheels-alt2.png"},
    {"97", "pellik", "sz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@sz250-alt1.png", "@wheels-alt1.png"},
    {"98", "pellik", "sz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@sz250-alt2.png", "@wheels-alt2.png"},
    {"99", "pellik", "sz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@sz250-alt1.png", "@wheels-alt1.png"},
};

// Compares whole names, case included, from row 1 upwards and returns the first match: "orvo"
// gives 1, "pellik" gives 3, "Orvo" gives 0. The result is a position in the table, so reordering
// the personalities changes the number that each name stands for.
int ai_personality_row(const char *name)
{
    // strcmp must not be given a null pointer, so a missing name is answered here, with the same 0
    // as an unknown one.
    if (!name)
        return 0;
    // Row 0 is skipped because it is also the answer for no match, so looking up "empty" gives 0
    // either way. The NULL name in the last row ends the search before strcmp could read it, and
    // the count bounds the loop as well.
    for (int row = 1; row < ROBOT_PERSONALITIES && robot_personalities[row].name; row++)
        if (strcmp(robot_personalities[row].name, name) == 0)
            return row;
    // ai_update returns at once for a robot_personality of 0, so a rider given this row is not
    // driven as a robot.
    return 0;
}

namespace {

// Copies one roster row into the caller's descriptor and returns 1, or returns 0 when there is no
// such row. Fields of the descriptor that are not assigned below keep what the caller put there.
int roster_row(int i, SessionRiderDesc *out)
{
    // Rows 0 to 79 exist; for -1 or 80 the descriptor is left untouched, so the caller has to
    // check the result before using it.
    if (i < 0 || i >= ROBOT_ROSTER_ROWS)
        return 0;
    const RobotRosterEntry &e = robot_roster[i];
    // These strings are literals that last as long as the program, so nobody has to free them.
    out->bike = e.bike;
    out->number = e.number;
    // Skins are passed on as they stand, NULL included: row 23, number "43", hands over four
    // NULLs, so whoever reads the descriptor must allow for that.
    out->body_skin = e.body_skin;
    out->head_skin = e.head_skin;
    out->bike_skin = e.bike_skin;
    out->wheel_skin = e.wheel_skin;
    // This is still the name and not a row number: "zanbel" becomes 2 only once it goes through
    // ai_personality_row.
    out->personality = e.personality;
    return 1;
}

}  // namespace

// Has to run before a session is filled from the roster or a personality is looked up through the
// hooks; until then they hold whatever they held before. Calling it again stores the same two
// pointers and changes nothing.
void ai_install_hooks(void)
{
    rider_settings_hooks.personality_row = ai_personality_row;
    // roster_row is local to this source file, so this pointer is the way in for other code. Its
    // signature must stay in step with the hook's type.
    session_hooks.roster_row = roster_row;
}
