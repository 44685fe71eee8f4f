// Writes stand-in pictures for timing when the real frames are not at hand:
//   standins jpeg DIR        twelve detailed 800 x 600 JPEGs, 01.jpg to 12.jpg, encoded
//                            as the real frames are (quality 100, 4:2:0), about 200 KB each
//   standins gif IN.jpg OUT  the same picture as a GIF, for peers that only read GIF
// Decoding time follows the size of the entropy-coded data, so flat placeholders
// would make start-up look far faster than it is.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int width = 800, height = 600;

struct Rgb {
    std::vector<unsigned char> pixels; // width * height * 3
    int w = 0, h = 0;
};

// A lit, shaded scene with edges and fine grain: smooth gradients, rings that
// turn with the phase, thin spokes and a little sensor-like noise, which is
// roughly what a rendered engine cut-away gives the encoder.
Rgb scene(int phase)
{
    Rgb img { std::vector<unsigned char>(width * height * 3), width, height };
    std::mt19937 rng(1234u + static_cast<unsigned>(phase));
    std::normal_distribution<float> grain(0.f, 0.2f);
    const double turn = phase * 2 * M_PI / 12;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = x - 400.0, dy = y - 300.0;
            const double r = std::hypot(dx, dy), a = std::atan2(dy, dx) - turn;
            double red = 90 + 80 * y / double(height) + 30 * std::sin(x / 37.0);
            double green = 100 + 60 * x / double(width) + 25 * std::cos(y / 23.0);
            double blue = 140 - 50 * y / double(height);
            if (r < 220) {
                const double shade = 0.6 + 0.4 * std::cos(a * 3) * std::exp(-r / 300);
                red = 200 * shade + 20 * std::sin(r / 3.0);
                green = 170 * shade;
                blue = 60 * shade + 15 * std::sin(a * 24);
            }
            if (std::fmod(std::fabs(a * 180 / M_PI), 30.0) < 1.5 && r < 260)
                red = green = blue = 30;
            const float g = grain(rng);
            unsigned char* p = &img.pixels[(y * width + x) * 3];
            p[0] = static_cast<unsigned char>(std::clamp(red + g, 0.0, 255.0));
            p[1] = static_cast<unsigned char>(std::clamp(green + g, 0.0, 255.0));
            p[2] = static_cast<unsigned char>(std::clamp(blue + g, 0.0, 255.0));
        }
    }
    return img;
}

bool writeJpeg(const Rgb& img, const std::string& path)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(img.w);
    cinfo.image_height = static_cast<JDIMENSION>(img.h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Quality 100 makes every quantisation value 1; the defaults subsample 4:2:0.
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(&img.pixels[cinfo.next_scanline * img.w * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0;
}

bool readJpeg(const std::string& path, Rgb& img)
{
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    img.w = static_cast<int>(cinfo.output_width);
    img.h = static_cast<int>(cinfo.output_height);
    img.pixels.resize(static_cast<std::size_t>(img.w) * img.h * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &img.pixels[cinfo.output_scanline * img.w * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    return true;
}

// A GIF with a 6x7x6 colour cube whose LZW stream never grows past 9-bit codes
// (a clear code before the table would widen): larger than a real encoder's
// output but valid, and enough for a viewer's start-up time.
bool writeGif(const Rgb& img, const std::string& path)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    auto u16 = [out](int v) {
        std::fputc(v & 0xff, out);
        std::fputc((v >> 8) & 0xff, out);
    };
    std::fwrite("GIF89a", 1, 6, out);
    u16(img.w);
    u16(img.h);
    std::fputc(0xf7, out); // global table of 256 entries
    std::fputc(0, out);
    std::fputc(0, out);
    for (int i = 0; i < 256; ++i) {
        const int r = i / 42, g = (i / 6) % 7, b = i % 6;
        const bool used = i < 252;
        std::fputc(used ? r * 255 / 5 : 0, out);
        std::fputc(used ? g * 255 / 6 : 0, out);
        std::fputc(used ? b * 255 / 5 : 0, out);
    }
    std::fputc(0x2c, out);
    u16(0);
    u16(0);
    u16(img.w);
    u16(img.h);
    std::fputc(0, out);
    std::fputc(8, out); // minimum code size

    std::vector<unsigned char> bytes;
    std::uint32_t bits = 0;
    int nbits = 0;
    auto emit = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << nbits;
        nbits += 9;
        while (nbits >= 8) {
            bytes.push_back(static_cast<unsigned char>(bits & 0xff));
            bits >>= 8;
            nbits -= 8;
        }
    };
    constexpr int clear = 256, end = 257;
    int sinceClear = 0;
    emit(clear);
    for (int i = 0; i < img.w * img.h; ++i) {
        const unsigned char* p = &img.pixels[i * 3];
        emit((p[0] * 6 / 256) * 42 + (p[1] * 7 / 256) * 6 + p[2] * 6 / 256);
        if (++sinceClear == 254) {
            emit(clear);
            sinceClear = 0;
        }
    }
    emit(end);
    if (nbits > 0)
        bytes.push_back(static_cast<unsigned char>(bits & 0xff));
    for (std::size_t at = 0; at < bytes.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, bytes.size() - at);
        std::fputc(static_cast<int>(n), out);
        std::fwrite(&bytes[at], 1, n, out);
    }
    std::fputc(0, out);
    std::fputc(0x3b, out);
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "jpeg") == 0) {
        for (int k = 1; k <= 12; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "/%02d.jpg", k);
            if (!writeJpeg(scene(k - 1), argv[2] + std::string(name))) {
                std::perror(argv[2]);
                return 1;
            }
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "gif") == 0) {
        Rgb img;
        if (!readJpeg(argv[2], img) || !writeGif(img, argv[3])) {
            std::fprintf(stderr, "standins: cannot convert %s to %s\n", argv[2], argv[3]);
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: standins jpeg DIR | standins gif IN.jpg OUT.gif\n");
    return 2;
}
