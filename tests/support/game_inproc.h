// The whole game started in the test's own process, the way main() starts it (its
// folders, the command line, the frame loop begun), and stopped the way main() ends
// it, with what the start set up put back. The test runs the passes of the loop.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

// A test's folders for the game, under a fresh temporary folder.
struct GameInprocFolders {
    std::string root;
    std::string home;  // XDG_DATA_HOME: the game keeps its files in home/Quellix
    std::string log;   // KOBL_LOGFILE
};

// Makes the folders, writes config (when not empty) as home/Quellix/config, and points
// QL_HOME at the build's data, XDG_DATA_HOME at home and KOBL_LOGFILE at the log.
GameInprocFolders game_inproc_folders(const char *tag, const std::string &config = "");

// With record, the record window and the recording texture and model backends stand in
// for the display and OpenGL. Then main_start with args (args[0] the program's name,
// kept until the next start) and, when it starts, main_loop_begin. 1 when the game runs.
int game_inproc_start(const std::vector<std::string> &args, int record);

// main_loop_end and main_shutdown when the game runs; after a start with record, the
// record window off, the texture and model caches freed and the backends put back.
void game_inproc_stop(void);

// The New Race screen's road without the screen: race_grid holds kinds from gate 0 on
// and nothing after, a session of 3 laps at the chosen skill starts on it (on the
// chosen track), and no menu is open. The test runs the passes that follow.
void game_inproc_new_race(std::initializer_list<int> kinds);
