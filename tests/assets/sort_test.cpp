// The game's heap sort against a reference, and its fixed order of equal keys.
#include "assets/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
struct Rec {
    int key;
    char id;
};

int by_key(const void *a, const void *b)
{
    int x = ((const Rec *)a)->key, y = ((const Rec *)b)->key;
    return (x > y) - (x < y);
}

int by_int(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    return (x > y) - (x < y);
}

// Thirteen-byte records: the exchange must not assume an aligned or round size.
struct Odd {
    unsigned char bytes[13];
};
int by_odd(const void *a, const void *b)
{
    return std::memcmp(a, b, sizeof(Odd));
}
} // namespace

TEST(SortHeap, MatchesReferenceOnRandomInput)
{
    std::mt19937 gen(7);
    for (int count : {2, 3, 4, 5, 16, 17, 100, 257, 1000}) {
        std::vector<int> v(count);
        for (int &x : v)
            x = (int)(gen() % 50) - 25;  // many equal keys
        std::vector<int> want = v;
        std::sort(want.begin(), want.end());
        sort_heap(v.data(), count, sizeof(int), by_int);
        EXPECT_EQ(v, want) << count;
    }
    std::vector<Odd> odd(61);
    for (Odd &o : odd)
        for (unsigned char &b : o.bytes)
            b = (unsigned char)(gen() % 4);
    std::vector<Odd> want = odd;
    std::sort(want.begin(), want.end(), [](const Odd &a, const Odd &b) { return by_odd(&a, &b) < 0; });
    sort_heap(odd.data(), (int)odd.size(), sizeof(Odd), by_odd);
    for (size_t i = 0; i < odd.size(); i++)
        EXPECT_EQ(std::memcmp(&odd[i], &want[i], sizeof(Odd)), 0) << i;
}

TEST(SortHeap, OrderOfEqualKeysIsFixed)
{
    const int keys[] = {3, 1, 3, 2, 1, 3, 2, 1, 3, 2, 2, 1};
    std::vector<Rec> recs;
    for (int i = 0; i < 12; i++)
        recs.push_back({keys[i], (char)('a' + i)});
    sort_heap(recs.data(), (int)recs.size(), sizeof(Rec), by_key);
    std::string ids;
    for (const Rec &r : recs)
        ids += r.id;
    // Not stable: this exact order is what the race order and the file index rely on.
    EXPECT_EQ(ids, "helbkgjdfcia");

    Rec pair[] = {{5, 'x'}, {5, 'y'}};
    sort_heap(pair, 2, sizeof(Rec), by_key);
    EXPECT_EQ(pair[0].id, 'y');
    EXPECT_EQ(pair[1].id, 'x');
}

TEST(SortHeap, ZeroOrOneElementUntouched)
{
    Rec one = {4, 'z'};
    sort_heap(&one, 1, sizeof(Rec), by_key);
    EXPECT_EQ(one.id, 'z');
    sort_heap(&one, 0, sizeof(Rec), by_key);
    sort_heap(nullptr, 0, sizeof(Rec), by_key);
    EXPECT_EQ(one.key, 4);
}
