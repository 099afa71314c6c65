// fs_getc throughput over a loose file, a stored archive member and a gzip member:
// the path that terrain heights and pixels take byte by byte.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "assets/fs.h"
#include "assets/stream.h"

// Builds one block of repeatable bytes, stores it loose, plain in an archive and gzipped in the
// same archive, then reads each copy through fs_getc and prints its speed. Everything lives in a
// fresh temporary folder that the environment variables point to before the first open. Any failed
// write ends the program.
static void write_file(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "can't write %s\n", path.c_str());
        exit(1);
    }
}

static std::string gzip(const std::string &in)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    // Window bits of 31 are 15 for the largest window plus 16 for a gzip wrapper instead of a zlib
    // one.
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives room for the worst case, so one deflate call with Z_FINISH can complete
    // the stream. The string is then cut to the bytes written.
    std::string out(deflateBound(&z, (uLong)in.size()), '\0');
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)in.size();
    z.next_out = (Bytef *)out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

int main()
{
    char dir[] = "/tmp/ql-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    std::string root = dir;
    setenv("QL_HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);

    const size_t size = 32u << 20;
    std::string bytes(size, '\0');
    // A fixed seed gives the same data on every run. The mask keeps six bits of the top byte, so
    // the values run from 0 to 63.
    uint32_t x = 1;
    for (size_t i = 0; i < size; i++) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = (char)((x >> 24) & 0x3f); // compressible, like height data
    }
    std::string gz = gzip(bytes);
    write_file(root + "/loose.bin", bytes);
    // The index lists each size with its name and ends with a dash line. The members follow
    // directly, in the same order, and the packed one is listed with its compressed size.
    std::string saf = std::to_string(size) + " stored.bin\n" + std::to_string(gz.size()) + " packed.bin.gz\n-\n";
    write_file(root + "/bench.saf", saf + bytes + gz);

    for (const char *name : {"@loose.bin", "@stored.bin", "@packed.bin"}) {
        Stream *s = fs_fopen(name, "rb");
        if (!s)
            return 1;
        auto t0 = std::chrono::steady_clock::now();
        // The sum gives every byte a use, so the loop cannot be optimised away, and it should come
        // out equal for all three copies.
        uint32_t sum = 0;
        size_t n = 0;
        int c;
        // Values below 0 end the loop, so c has to be an int and not a char.
        while ((c = fs_getc(s)) >= 0) {
            sum += (uint32_t)c;
            n++;
        }
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        fs_fclose(s);
        printf("%-12s %zu bytes  %.1f MB/s  (sum %u)\n", name, n, n / secs / 1e6, sum);
    }
    unlink((root + "/loose.bin").c_str());
    unlink((root + "/bench.saf").c_str());
    // rmdir only removes an empty folder, so both files are unlinked first.
    rmdir(root.c_str());
    return 0;
}
