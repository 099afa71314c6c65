/*
 * Builds small fixtures as byte strings, writes them to disk and reads results back whole. The
 * strings carry raw bytes, zeros included, so the archive and gzip builders can feed the file
 * writer directly.
 */
#include "tests/support/files.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <zlib.h>

bool test_write_file(const std::string &path, const std::string &bytes)
{
    // A failure to create the folders is not reported here; it shows when the file fails to open
    // and the stream turns false.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    return (bool)out;
}

std::string test_read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string test_gzip(const std::string &bytes)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    // 15 window bits plus 16 make zlib write a gzip wrapper instead of its own.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // The bound leaves enough room for a single deflate call with Z_FINISH to take the whole
    // input.
    std::string out(deflateBound(&z, (uLong)bytes.size()) + 64, '\0');
    z.next_in = (Bytef *)bytes.data();
    z.avail_in = (uInt)bytes.size();
    z.next_out = (Bytef *)out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string test_saf(const std::vector<std::pair<std::string, std::string>> &members)
{
    // Both parts grow in the same member order: a="xyz" and b="hi" give "3 a\n2 b\n-\nxyzhi".
    std::string dir, body;
    for (const auto &[name, data] : members) {
        dir += std::to_string(data.size()) + " " + name + "\n";
        body += data;
    }
    return dir + "-\n" + body;
}

std::vector<std::vector<std::string>> test_csv_rows(const std::string &text, const std::string &kind)
{
    std::vector<std::vector<std::string>> found;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream f(line);
        std::string field;
        // An empty field between commas is kept, but a trailing comma adds none: "a,,b" gives
        // three fields and "a," gives one.
        while (std::getline(f, field, ','))
            fields.push_back(field);
        if (!fields.empty() && fields[0] == kind)
            found.push_back(fields);
    }
    return found;
}
