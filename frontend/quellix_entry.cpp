// Entry point of the game: everything happens in the main routine.
#include "frontend/main_routine.h"

int main(int argc, char **argv, char **envp)
{
    return main_routine(argc, argv, envp);
}
