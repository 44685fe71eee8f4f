/*
 * Decodes the twelve frame JPEGs into RGB with libjpeg and compares screen regions against them.
 * The constructor loads the frames, measures the distance between every pair, and derives a
 * matching threshold from the closest pair. identify then ranks every frame by mean channel
 * difference from a region and accepts the best one only if it falls under that threshold. Errors
 * from loading or decoding go into a string rather than being thrown.
 */
#include "frames.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

#include <jpeglib.h>

namespace x11test {

namespace {

// The sampling step trades precision for speed: watching an animation at a
// frame per screen refresh needs a screen check in a few milliseconds.
constexpr int gridStep = 3;

// Far more than a re-encoded or dithered copy would differ by, far less than
// any two distinct pictures of a set that can be told apart at all.
constexpr double maximumBestError = 6.0;

// The base member must come first, so that the jpeg_error_mgr pointer libjpeg holds can be cast
// back to the whole JpegError in onJpegError.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf escape;
};

void onJpegError(j_common_ptr cinfo)
{
    // Replaces libjpeg's default exit handler. It never returns; it jumps back to the setjmp in
    // decode.
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->escape, 1);
}

// Free of objects with destructors: libjpeg leaves it by longjmp.
bool decode(const unsigned char* data, unsigned long size, Rgb& out)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onJpegError;
    // setjmp returns nonzero only when onJpegError jumps here. The destroy call then frees
    // whatever libjpeg has allocated so far.
    if (setjmp(err.escape)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    // Asking for RGB output gives three channels whatever the source colour space is, which
    // matches the width times height times 3 buffer below.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.bytes.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    // Reads one scanline per call. row points at that line's offset inside out.bytes.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row
            = out.bytes.data() + static_cast<std::size_t>(cinfo.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

std::optional<Rgb> decodeJpegFile(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    // Reads the whole file into memory; istreambuf_iterator keeps every byte, including
    // whitespace.
    const std::vector<unsigned char> data { std::istreambuf_iterator<char>(in), {} };
    Rgb picture;
    // An empty file is rejected before libjpeg ever sees it.
    if (data.empty() || !decode(data.data(), data.size(), picture)) {
        error = "cannot decode " + path;
        return std::nullopt;
    }
    return picture;
}

std::string Match::describe() const
{
    char text[160];
    std::snprintf(text, sizeof text, "closest frame %d (error %.2f), next %d (error %.2f)%s", best,
        bestError, second, secondError, identified ? "" : ": no frame identified");
    return text;
}

Frames::Frames(const std::string& dir)
{
    // Loads 01.jpg to 12.jpg. The first failure returns early with error_ set, so frames_ stays
    // short, ok() is false, and no threshold is computed.
    for (int k = 1; k <= 12; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "/%02d.jpg", k);
        auto picture = decodeJpegFile(dir + name, error_);
        if (!picture)
            return;
        frames_.push_back(std::move(*picture));
    }
    // Finds the smallest distance over all pairs, which is 66 pairs for twelve frames.
    closestPair_ = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        for (std::size_t j = i + 1; j < frames_.size(); ++j)
            closestPair_ = std::min(closestPair_, distance(frames_[i], frames_[j]));
    }
    // The threshold is a quarter of the closest pair, capped at 6. For example, a closest pair of
    // 40 gives 10, which is capped to 6. A closest pair of 1.6 gives 0.4, which is below 0.5 and
    // is reported as an error. A region within a quarter of that distance of frame k is at least
    // three quarters away from every other frame.
    threshold_ = std::min(maximumBestError, closestPair_ / 4);
    if (threshold_ < 0.5) {
        char text[160];
        std::snprintf(text, sizeof text,
            "the twelve frames are too alike to tell apart on screen (closest pair %.3f)",
            closestPair_);
        error_ = text;
    }
}

double Frames::distance(const Rgb& region, const Rgb& picture)
{
    // Only the area both pictures cover is compared. A smaller region is compared against the
    // picture's top-left part.
    const int w = std::min(region.width, picture.width);
    const int h = std::min(region.height, picture.height);
    long long sum = 0, samples = 0;
    // Samples start at offset 1 and step by 3. A width of 800 gives columns 1, 4, ..., 799, which
    // is 267 samples per row.
    for (int y = gridStep / 2; y < h; y += gridStep) {
        for (int x = gridStep / 2; x < w; x += gridStep) {
            const std::uint8_t* a = region.at(x, y);
            const std::uint8_t* b = picture.at(x, y);
            sum += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
            ++samples;
        }
    }
    // The sum covers three channels per sample, hence the division by 3. With no overlap there are
    // no samples and the result is 0.
    return samples ? static_cast<double>(sum) / (3.0 * static_cast<double>(samples)) : 0;
}

Match Frames::identify(const Rgb& region) const
{
    Match m;
    // Starting at the maximum double means the first frame always becomes best.
    m.bestError = m.secondError = std::numeric_limits<double>::max();
    for (int k = 1; k <= static_cast<int>(frames_.size()); ++k) {
        const double e = distance(region, frame(k));
        if (e < m.bestError) {
            // The previous best frame moves down to second place.
            m.second = m.best;
            m.secondError = m.bestError;
            m.best = k;
            m.bestError = e;
        } else if (e < m.secondError) {
            m.second = k;
            m.secondError = e;
        }
    }
    // best stays 0 only when no frames were loaded.
    m.identified = m.best != 0 && m.bestError <= threshold_;
    return m;
}

} // namespace x11test
