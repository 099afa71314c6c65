// The start-up check: names the log file in the home folder and finds the game data.
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/fs.h"
#include "assets/fs_internal.h"
#include "assets/ripemd160.h"
#include "platform/kobl_log.h"

// Names the log file in the home folder, then accepts the first search folder whose data file has
// the expected RIPEMD-160 digest. The digest covers only the start of a file: the limit is tested
// before each read, so hashing stops after the piece that reaches it.
int fs_data_digest(const char *path, uint8_t digest[20])
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    unsigned char piece[256];
    size_t total = 0;
    while (total < FS_DIGEST_BYTES) {
        size_t n = fread(piece, 1, sizeof piece, f);
        if (n == 0)
            break;
        ripemd160_update(&ctx, piece, n);
        total += n;
    }
    // A read error also ends the loop with n == 0, so without this test a partly read file would
    // yield a digest. It must come before fclose, which ends the life of f.
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed)
        return 0;
    ripemd160_final(&ctx);
    memcpy(digest, ctx.digest, 20);
    return 1;
}

int fs_startup_check(const char *expected_digest)
{
    if (const char *home = fs_home_folder()) {
        fs_make_folders(home);
        // The home path is data, never a format.
        kobl_log("KOBL_LOGFILE=%s%s", home, "lastlog.txt");
    }
    // 20 digest bytes are 40 hex digits. The log file is already named by now, even when this
    // returns 0.
    if (!expected_digest || strlen(expected_digest) != 40)
        return 0;
    for (int i = 0; const char *folder = fs_search_folder(i); i++) {
        std::string path = std::string(folder) + "zzzz.saf";
        uint8_t digest[20];
        if (fs_data_digest(path.c_str(), digest) && ripemd160_equals_hex(expected_digest, digest))
            return 1;
    }
    kobl_log("No \"zzzz.saf\" with the expected digest in the search folders\n");
    return 0;
}

void fs_reset_for_test(void)
{
    fs_reset_index_for_test();
    fs_reset_folders_for_test();
}
