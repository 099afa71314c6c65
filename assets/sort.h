// The game's in-place heap sort; its order of equal elements is part of the behaviour.
#pragma once
#include <cstddef>

void sort_heap(void *base, int count, int elem_size, int (*compare)(const void *, const void *));
