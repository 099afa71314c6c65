/*
 * Reads back-buffer pixels with a pack alignment of 1, so rows carry no padding at any width.
 */
#include "tests/support/gl_readback.h"

#include <GL/gl.h>

#include <cstddef>

std::vector<uint8_t> test_read_back(int w, int h)
{
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}
