// The ".saf" writer: "size name" lines, the "-" line, then the members back to back.
#include "tools/databuild/databuild_archive.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <zlib.h>

#include "assets/fs.h"
#include "assets/mem.h"
#include "assets/stream.h"

// Builds an archive in memory and then writes it out in one go. db_archive_add does the appending:
// the gzip and file variants both end in it, so its name, size and duplicate checks apply to them
// too. db_archive_write makes two passes over the same vector, first for the directory and then
// for the data, and that shared order is what ties a directory line to its bytes. Each function
// returns 1 on success and 0 on failure.
int db_gzip(const void *bytes, size_t size, std::vector<uint8_t> *out)
{
    // zlib counts its input in a uInt, so the size has to fit before the casts below.
    if (size > INT32_MAX)
        return 0;
    z_stream z;
    memset(&z, 0, sizeof z);
    // Negative window bits make zlib emit raw deflate with no wrapper, which is why the header and
    // trailer are put together by hand here.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    // Magic, method 8, no flags, mtime 0, extra flags 2 (best compression), system 3.
    static const uint8_t header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 2, 3};
    out->assign(header, header + 10);
    size_t bound = deflateBound(&z, (uLong)size);
    out->resize(10 + bound);
    z.next_in = (Bytef *)bytes;
    z.avail_in = (uInt)size;
    z.next_out = out->data() + 10;
    // deflateBound covers the worst case, so a single Z_FINISH call has room to reach
    // Z_STREAM_END.
    z.avail_out = (uInt)bound;
    int ret = deflate(&z, Z_FINISH);
    size_t produced = z.total_out;
    deflateEnd(&z);
    if (ret != Z_STREAM_END)
        return 0;
    out->resize(10 + produced);
    uint32_t crc = (uint32_t)crc32(0, (const Bytef *)bytes, (uInt)size);
    uint32_t length = (uint32_t)size;
    // Shifting gives the low byte first whatever the host's byte order: a length of 258 becomes 2,
    // 1, 0, 0.
    for (uint32_t v : {crc, length})
        for (int i = 0; i < 4; i++)
            out->push_back((uint8_t)(v >> (8 * i)));
    return 1;
}

int db_archive_add(DbArchive *archive, const std::string &name, const void *bytes, size_t size)
{
    // The size limit also keeps the int casts in db_archive_write from overflowing.
    if (name.empty() || !fs_name_is_safe(name.c_str()) || name.find("//") != std::string::npos ||
        size > INT32_MAX) {
        fprintf(stderr, "databuild: member name '%s' refused\n", name.c_str());
        return 0;
    }
    for (const DbMember &m : archive->members)
        if (m.name == name) {
            fprintf(stderr, "databuild: member '%s' added twice\n", name.c_str());
            return 0;
        }
    const uint8_t *p = (const uint8_t *)bytes;
    // The member owns a copy, so the caller may reuse or free its buffer at once.
    archive->members.push_back({name, std::vector<uint8_t>(p, p + size)});
    return 1;
}

int db_archive_add_gzip(DbArchive *archive, const std::string &name, const void *bytes, size_t size)
{
    std::vector<uint8_t> gz;
    if (!db_gzip(bytes, size, &gz)) {
        fprintf(stderr, "databuild: can't compress '%s'\n", name.c_str());
        return 0;
    }
    return db_archive_add(archive, name + ".gz", gz.data(), gz.size());
}

int db_archive_add_file(DbArchive *archive, const std::string &name, const std::string &path, bool gzip)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        fprintf(stderr, "databuild: can't read '%s'\n", path.c_str());
        return 0;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before fclose.
    bool failed = ferror(f);
    fclose(f);
    if (failed) {
        fprintf(stderr, "databuild: can't read '%s'\n", path.c_str());
        return 0;
    }
    return gzip ? db_archive_add_gzip(archive, name, bytes.data(), bytes.size())
                : db_archive_add(archive, name, bytes.data(), bytes.size());
}

int db_archive_write(const DbArchive *archive, const std::string &path)
{
    std::string tmp = path + ".tmp";
    Stream *s = (Stream *)mem_alloc(sizeof(Stream));
    memset(s, 0, sizeof(Stream));
    if (!fs_open_path(s, tmp.c_str(), "wb")) {
        free(s);
        fprintf(stderr, "databuild: can't write '%s'\n", tmp.c_str());
        return 0;
    }
    bool ok = true;
    for (const DbMember &m : archive->members)
        ok = ok && fs_printf(s, "%zu %s\n", m.bytes.size(), m.name.c_str()) > 0;
    ok = ok && fs_puts(s, "-\n") >= 0;
    for (const DbMember &m : archive->members)
        ok = ok && fs_write(s, m.bytes.data(), (int)m.bytes.size()) == (int)m.bytes.size();
    // fs_fclose stands first so that it runs even after a failed write, and a failure while
    // closing still counts.
    ok = fs_fclose(s) == 0 && ok;
    if (!ok || !fs_replace(tmp.c_str(), path.c_str())) {
        fprintf(stderr, "databuild: can't write '%s'\n", path.c_str());
        remove(tmp.c_str());
        return 0;
    }
    return 1;
}
