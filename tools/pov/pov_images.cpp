/*
 * Finds the quoted image names in a POV-Ray scene's text and copies each named file from the game
 * data into the scene's folder. pov_images_extract reads the scene whole, takes the names from
 * pov_image_names and hands them one by one to copy_data. A name that fails is reported and the
 * rest are still copied, but a single fault turns the result into -1.
 */
#include "tools/pov/pov_images.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "assets/fs.h"
#include "assets/stream.h"

namespace {

bool read_whole(const char *path, std::string *out)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    char piece[65536];
    size_t n;
    // fread returns 0 both at the end of the file and on an error, so ferror has to tell them
    // apart afterwards; after a failure out may hold part of the file.
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0)
        out->append(piece, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Copies the data name to path; false (with a message) when it does not open or the
// copy fails.
bool copy_data(const std::string &name, const std::string &path)
{
    Stream *in = fs_fopen(("@" + name).c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "pov_images: \"%s\" is not in the game data\n", name.c_str());
        return false;
    }
    fs_make_folders(path.c_str());
    FILE *out = std::fopen(path.c_str(), "wb");
    bool ok = out != nullptr;
    char piece[65536];
    int n;
    // ok is tested first, so nothing is read when the output did not open, and a short write ends
    // the loop.
    while (ok && (n = fs_read(in, piece, sizeof piece)) > 0)
        ok = std::fwrite(piece, 1, (size_t)n, out) == (size_t)n;
    fs_fclose(in);
    // Buffered bytes may reach the disk only at fclose, so a full disk can first show here.
    if (out && std::fclose(out) != 0)
        ok = false;
    if (!ok)
        std::fprintf(stderr, "pov_images: cannot write %s\n", path.c_str());
    return ok;
}

} // namespace

std::vector<std::string> pov_image_names(const std::string &scene)
{
    std::vector<std::string> names;
    const char *key = "image_map {";
    // The search resumes one character on, so a block skipped by continue is not found again.
    for (size_t at = scene.find(key); at != std::string::npos; at = scene.find(key, at + 1)) {
        size_t p = scene.find_first_not_of(" \t\r\n", at + std::strlen(key));
        if (p == std::string::npos)
            break;
        // A quote ends the type word too: in `image_map { png "a.png"` the type is png, while in
        // `image_map { "a.png"` it is empty and the name is still found.
        size_t type_end = scene.find_first_of(" \t\r\n\"", p);
        if (type_end == std::string::npos)
            break;
        size_t open = scene.find_first_not_of(" \t\r\n", type_end);
        if (open == std::string::npos || scene[open] != '"')
            continue;
        size_t close = scene.find('"', open + 1);
        if (close == std::string::npos)
            break;
        std::string name = scene.substr(open + 1, close - open - 1);
        bool known = false;
        for (const std::string &n : names)
            known |= n == name;
        if (!known)
            names.push_back(name);
    }
    return names;
}

int pov_images_extract(const char *scene_path)
{
    std::string scene;
    if (!read_whole(scene_path, &scene)) {
        std::fprintf(stderr, "pov_images: cannot read %s\n", scene_path);
        return -1;
    }
    std::string folder = scene_path;
    size_t slash = folder.rfind('/');
    // "a/b.pov" gives "a", "b.pov" gives "." and "/b.pov" keeps "/", which would otherwise become
    // empty.
    folder = slash == std::string::npos ? "." : folder.substr(0, slash == 0 ? 1 : slash);
    int written = 0;
    bool ok = true;
    for (const std::string &name : pov_image_names(scene)) {
        // The name becomes part of an output path, so it is checked before copy_data can make
        // folders or open a file for it.
        if (!fs_name_is_safe(name.c_str()) || name.empty()) {
            std::fprintf(stderr, "pov_images: \"%s\" is not a plain data name; left out\n", name.c_str());
            ok = false;
            continue;
        }
        if (copy_data(name, folder + "/" + name))
            written++;
        else
            ok = false;
    }
    struct stat st;
    // Looked for after the copies, so a terrain.png the loop has just written counts as well.
    if (stat((folder + "/terrain.png").c_str(), &st) != 0) {
        std::fprintf(stderr,
                     "pov_images: no terrain.png beside %s: save the track in the editor (\"s\") before the "
                     "export (\"p\")\n",
                     scene_path);
        ok = false;
    }
    return ok ? written : -1;
}
