// Entry point of the game.
#include <cstdio>

int main(int, char **)
{
    std::printf("Quellix: the build works; the game itself is not assembled yet.\n");
    return 0;
}
