// kw-jpeg-encode: turns one rendered 800 x 600 PNG into a frame picture.
//
// The frame pictures must all share one fixed set of marker segments, so the
// encoder is pinned to the plain libjpeg API with its default tables: the
// TurboJPEG wrapper cannot set the density and reads environment variables
// (TJ_OPTIMIZE, TJ_RESTART) that would change the layout behind our back.

#include <QImage>

#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace {

constexpr int frameWidth = 800;
constexpr int frameHeight = 600;

int fail(const char* what, const char* path)
{
    std::fprintf(stderr, "kw-jpeg-encode: %s: %s\n", path, what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kw-jpeg-encode INPUT.png OUTPUT.jpg\n");
        return 2;
    }
    const char* inPath = argv[1];
    const char* outPath = argv[2];

    // QImage leaves the samples as stored: a gAMA or sRGB chunk only tags the
    // colour space, it does not convert, which keeps rendered colours exact.
    QImage image(QString::fromLocal8Bit(inPath));
    if (image.isNull())
        return fail("cannot read image", inPath);
    if (image.width() != frameWidth || image.height() != frameHeight)
        return fail("image is not 800 x 600", inPath);
    image = image.convertToFormat(QImage::Format_RGB888);

    std::FILE* out = std::fopen(outPath, "wb");
    if (!out)
        return fail("cannot open for writing", outPath);

    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);

    cinfo.image_width = frameWidth;
    cinfo.image_height = frameHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Defaults give 2 x 2 luminance sampling, the standard Huffman tables
    // without optimisation and no restart markers; quality 100 with baseline
    // forced sets every quantisation value to 1.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    cinfo.density_unit = 1;
    cinfo.X_density = 100;
    cinfo.Y_density = 100;

    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes non-const row pointers but never writes through them.
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);

    if (std::fclose(out) != 0)
        return fail("write failed", outPath);
    return 0;
}
