// Archives, gzip streams, images, models, shapes, animations and fonts.
#include "fuzz/fuzz.h"
#include "fuzz/fuzz_targets.h"

#include "assets/font.h"
#include "assets/fs.h"
#include "assets/img.h"
#include "assets/model.h"
#include "assets/shape.h"
#include "assets/stream.h"
#include "assets/tex.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads a stream to its end in pieces, as the readers do.
void drain(Stream *s)
{
    // Nothing read is kept. The loop stops on the first result of zero or less, so a read error
    // ends it just as the end of the stream does.
    char buf[4096];
    while (fs_read(s, buf, (int)sizeof buf) > 0) {
    }
}

} // namespace

int fuzz_archive(const uint8_t *data, size_t size)
{
    fuzz_write("fzarc/input.saf", data, size);
    // The old index is dropped and a new one built after the archive is on disk, so that the build
    // can find it.
    fs_reset_for_test();
    fs_build_index();
    std::string path = std::string(fuzz_data_dir()) + "fzarc/input.saf";
    // Every member the archive gave the index, opened and read whole.
    for (int32_t i = 0; i < file_index.count; i++) {
        const FileIndexEntry *e = &((const FileIndexEntry *)file_index.items)[i];
        // The index may hold entries from elsewhere too; those whose path lacks this archive's
        // name are skipped.
        if (std::strstr(e->path, "fzarc/input.saf") == nullptr)
            continue;
        std::string name = std::string("@") + e->name;
        if (Stream *s = fs_fopen(name.c_str(), "rb")) {
            drain(s);
            fs_fclose(s);
        }
    }
    // The archive is removed before the index is dropped, so a later index build can't pick up its
    // members.
    std::remove(path.c_str());
    fs_reset_for_test();
    fuzz_reset_caches();
    return 0;
}

int fuzz_gzip(const uint8_t *data, size_t size)
{
    fuzz_write("fzgz/blob.gz", data, size);
    // The data is stored as blob.gz but asked for as blob, which leaves fs_fopen to find the
    // compressed file.
    if (Stream *s = fs_fopen("@fzgz/blob", "rb")) {
        char word[64];
        int n = 0;
        // The formatted read comes first and drain takes what is left, so both work from one
        // stream position. The width 63 keeps the last byte of word for the terminator.
        fs_scanf(s, "%63s %d", word, &n);
        drain(s);
        fs_fclose(s);
    }
    fuzz_reset_caches();
    return 0;
}

int fuzz_image(const uint8_t *data, size_t size)
{
    // The decoder follows the file's magic, whatever its name.
    fuzz_write("fzimg/input.ppm", data, size);
    tex_load("@fzimg/input.ppm");
    fuzz_reset_caches();
    return 0;
}

int fuzz_image_png(const uint8_t *data, size_t size)
{
    fuzz_write("fzimg/input.png", data, size);
    tex_load("@fzimg/input.png");
    uint8_t *px = nullptr;
    int32_t w = 0, h = 0, bpp = 0;
    // The same file goes through two further readers. The pixels they hand out belong to this
    // caller and are freed when the reader reports success.
    if (img_read_png_mips("@fzimg/input.png", &px, &w, &h, &bpp))
        std::free(px);
    uint16_t *samples = nullptr;
    if (img_read_png_gray16("@fzimg/input.png", &samples, &w, &h))
        std::free(samples);
    fuzz_reset_caches();
    return 0;
}

int fuzz_model(const uint8_t *data, size_t size)
{
    fuzz_write("fzmdl/input.km", data, size);
    if (Mesh *m = model_read_km("@fzmdl/input.km"))
        model_free(m);
    fuzz_reset_caches();
    return 0;
}

int fuzz_shape(const uint8_t *data, size_t size)
{
    fuzz_write("fzshp/input.shp", data, size);
    if (shape_load("@fzshp/input.shp")) {
        if (Shape *inst = shape_instance("@fzshp/input.shp"))
            std::free(inst);
    }
    fuzz_reset_caches();
    return 0;
}

int fuzz_seq(const uint8_t *data, size_t size)
{
    // The frames an animation names, once.
    static int frames_made = 0;
    if (!frames_made) {
        // Two by two pixels of three bytes make the 12 bytes, and both frames share them.
        const uint8_t rgb[12] = {200, 10, 10, 10, 200, 10, 10, 10, 200, 90, 90, 90};
        img_write_png_rgb("@fzseq/f0.png", rgb, 2, 2);
        img_write_png_rgb("@fzseq/f1.png", rgb, 2, 2);
        frames_made = 1;
    }
    fuzz_write("fzseq/input.seq", data, size);
    tex_load("@fzseq/input.seq");
    fuzz_reset_caches();
    return 0;
}

int fuzz_font(const uint8_t *data, size_t size)
{
    fuzz_write("fzfont/font.png", data, size);
    Font f;
    std::memset(&f, 0, sizeof f);
    // font_load clears the font before reading, so after a failed load font_free finds null pixels
    // and texture 0.
    font_load(&f, "@fzfont/font.png", "0123456789");
    font_free(&f);
    fuzz_reset_caches();
    return 0;
}
