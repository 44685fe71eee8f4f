/*
 * Loads the committed frame JPEGs, decodes them with libjpeg into RGB888 QImages, and measures how
 * far two such images differ sample by sample. decodeJpeg hooks an ErrorManager into libjpeg. A
 * fatal error jumps back to the setjmp point, which destroys the decoder and returns a null image,
 * and counted warnings make a corrupt scan give a null image too. meanAbsDifference and compare
 * read raw scan lines three bytes per pixel, so both images must be RGB888 and the same size.
 */
#include "framepictures.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace FramePictures {

namespace {

// base must stay the first member: the callbacks cast the jpeg_error_mgr pointer libjpeg hands
// back straight to ErrorManager.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    int warnings = 0;
};

void onError(j_common_ptr cinfo)
{
    // error_exit must not return into libjpeg; this unwinds to the setjmp in decodeJpeg, which
    // then sees 1.
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// A corrupt scan only raises warnings in libjpeg; count them as failures.
void onMessage(j_common_ptr cinfo, int level)
{
    // libjpeg passes negative levels for warnings and zero or more for trace messages, which are
    // ignored.
    if (level < 0)
        ++reinterpret_cast<ErrorManager*>(cinfo->err)->warnings;
}

} // namespace

QString committedPath(int k)
{
    // Pads k to two digits, so 3 becomes 03.jpg.
    return QStringLiteral(KW_FRAMES_DIR "/%1.jpg").arg(k, 2, 10, QLatin1Char('0'));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty array, not an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QImage decodeJpeg(const QByteArray& bytes)
{
    jpeg_decompress_struct cinfo {};
    ErrorManager err {};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.emit_message = onMessage;
    QImage image;
    // setjmp returns 0 when first called and non-zero only after onError jumps here.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
        static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Pictures with any other component count skip decompression and return the still-null image.
    if (cinfo.num_components == 3) {
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        image = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
        while (cinfo.output_scanline < cinfo.output_height) {
            // libjpeg writes each row straight into the image; with JCS_RGB a row is width × 3
            // bytes, as in RGB888.
            JSAMPROW row = image.scanLine(int(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    // Warnings are only checked at the end, so a fully decoded but corrupt picture is still
    // refused.
    return err.warnings == 0 ? image : QImage();
}

QImage readPngSamples(const QString& path)
{
    return QImage(path).convertToFormat(QImage::Format_RGB888);
}

double meanAbsDifference(const QImage& a, const QImage& b)
{
    qint64 sum = 0;
    // For 800 × 600 this is 2400 bytes, and the sum is divided by 600 × 2400 = 1,440,000 samples.
    const int rowBytes = a.width() * 3;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int i = 0; i < rowBytes; ++i)
            sum += std::abs(p[i] - q[i]);
    }
    return double(sum) / (double(a.height()) * rowBytes);
}

Difference compare(const QImage& a, const QImage& b, int threshold, QRect area)
{
    // A null area means the whole of a.
    if (area.isNull())
        area = a.rect();
    Difference d;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        // Columns become byte offsets: QRect(0, 0, 800, 292) has right() 799, so bytes 0 to 2399
        // of each row.
        for (int i = area.left() * 3; i < (area.right() + 1) * 3; ++i) {
            int diff = std::abs(p[i] - q[i]);
            d.maxSample = std::max(d.maxSample, diff);
            if (diff > threshold)
                ++d.samplesOver;
        }
    }
    return d;
}

} // namespace FramePictures
