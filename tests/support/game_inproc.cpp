#include "tests/support/game_inproc.h"

#include "assets/model.h"
#include "assets/tex.h"
#include "frontend/main_routine.h"
#include "frontend/menu.h"
#include "platform/kobl_window.h"
#include "race/session.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"
#include "ui/options.h"

#include <cstdlib>
#include <filesystem>

namespace {

// The command line lives as long as main() would keep it: options may point into it.
std::vector<std::string> arg_text;
// Points into the strings of arg_text, so it has to be refilled whenever arg_text is assigned.
std::vector<char *> arg_ptrs;
int running = 0;
int recording = 0;

} // namespace

GameInprocFolders game_inproc_folders(const char *tag, const std::string &config)
{
    GameInprocFolders f;
    f.root = test_temp_dir(tag);
    f.home = f.root + "/home";
    f.log = f.root + "/game.log";
    std::filesystem::create_directories(f.home);
    if (!config.empty())
        test_write_file(f.home + "/Quellix/config", config);
    setenv("QL_HOME", test_data_dir().c_str(), 1);
    setenv("XDG_DATA_HOME", f.home.c_str(), 1);
    setenv("KOBL_LOGFILE", f.log.c_str(), 1);
    return f;
}

int game_inproc_start(const std::vector<std::string> &args, int record)
{
    if (record) {
        tex_set_backend(&tex_backend_record);
        model_set_backend(&model_backend_record);
        kobl_window_record_for_test(1);
        recording = 1;
    }
    arg_text = args;
    arg_ptrs.clear();
    for (std::string &a : arg_text)
        arg_ptrs.push_back(a.data());
    // The closing null follows the argv convention and is not counted in argc.
    arg_ptrs.push_back(nullptr);
    int status = -1;
    running = main_start((int)arg_text.size(), arg_ptrs.data(), &status);
    if (running)
        main_loop_begin();
    return running;
}

void game_inproc_stop(void)
{
    if (running) {
        main_loop_end();
        main_shutdown();
        running = 0;
    }
    // Kept apart from running, because a recorded start that failed still has its backends to put
    // back.
    if (recording) {
        kobl_window_record_for_test(0);
        tex_free_all();
        tex_record_reset();
        tex_set_backend(nullptr);
        model_free_all();
        model_record_reset();
        model_set_backend(nullptr);
        recording = 0;
    }
}

void game_inproc_new_race(std::initializer_list<int> kinds)
{
    // The whole grid is cleared first, so kinds of an earlier, longer race cannot remain. The new
    // kinds must fit in race_grid.
    for (int &k : race_grid)
        k = 0;
    int gate = 0;
    for (int k : kinds)
        race_grid[gate++] = k;
    session_start(race_grid, 0, 0, 0, 3, opt_skill.index);
    menu_screen = MENU_NONE;
}
