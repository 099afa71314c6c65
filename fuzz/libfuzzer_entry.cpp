// The libFuzzer entry of one target, chosen at build time by QL_FUZZ_TARGET.
#include "fuzz/fuzz.h"

#include <cstdio>
#include <cstdlib>

#define QL_STR2(x) #x
#define QL_STR(x) QL_STR2(x)

namespace {
const FuzzTarget *target;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_init();
    target = fuzz_find(QL_STR(QL_FUZZ_TARGET));
    if (!target) {
        std::fprintf(stderr, "no fuzz target %s\n", QL_STR(QL_FUZZ_TARGET));
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return target->run(data, size);
}
