#include "picture.h"

#include <QDirIterator>
#include <QResource>

#include <cstdio>
#include <csetjmp>
#include <future>
#include <map>
#include <mutex>
#include <new>

#include <jpeglib.h>
#include <sys/mman.h>

namespace platform {

namespace {

    const QImage emptyImage;

    struct ErrorManager {
        jpeg_error_mgr base;
        std::jmp_buf escape;
        char message[JMSG_LENGTH_MAX];
    };

    void onJpegError(j_common_ptr cinfo)
    {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        (*cinfo->err->format_message)(cinfo, err->message);
        std::longjmp(err->escape, 1);
    }

    // Warnings (a corrupt but decodable stream) are faults here: a frame that
    // only partly decodes must not reach the screen.
    void onJpegWarning(j_common_ptr cinfo, int level)
    {
        if (level < 0)
            onJpegError(cinfo);
    }

    struct Mapping {
        void* address;
        std::size_t size;
    };

    // The kernel maps and fills a picture's pages in one call. Left to fault in
    // one by one as the decoder writes them, they cost several times the
    // decoding itself where page faults are dear, as on virtual machines.
    QImage allocateImage(int width, int height)
    {
        const qsizetype bytesPerLine = qsizetype(width) * 4;
        const std::size_t size = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height);
        void* pixels = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (pixels == MAP_FAILED)
            return QImage();
        auto* mapping = new (std::nothrow) Mapping { pixels, size };
        if (!mapping) {
            ::munmap(pixels, size);
            return QImage();
        }
        const auto release = [](void* info) {
            auto* m = static_cast<Mapping*>(info);
            ::munmap(m->address, m->size);
            delete m;
        };
        return QImage(static_cast<uchar*>(pixels), width, height, bytesPerLine, QImage::Format_RGB32,
            release, mapping);
    }

    // Stays free of C++ objects with destructors, since libjpeg reports errors by
    // longjmp out of it.
    bool decodeInto(std::span<const std::byte> data, QImage& out, char* message)
    {
        jpeg_decompress_struct cinfo;
        ErrorManager err;
        cinfo.err = jpeg_std_error(&err.base);
        err.base.error_exit = onJpegError;
        err.base.emit_message = onJpegWarning;
        if (setjmp(err.escape)) {
            std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()),
            static_cast<unsigned long>(data.size()));
        jpeg_read_header(&cinfo, TRUE);
        // Decode straight into the layout the raster engine blits without conversion.
        cinfo.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&cinfo);
        QImage& image = out;
        image = allocateImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
        if (image.isNull()) {
            std::snprintf(message, JMSG_LENGTH_MAX, "out of memory");
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = image.scanLine(static_cast<int>(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        return true;
    }

    const QString storePrefix = QStringLiteral(":/pictures/");

    struct Store {
        std::mutex mutex;
        std::map<std::string, std::shared_future<Picture>> decoding;
    };

    Store& store()
    {
        static Store instance;
        return instance;
    }

    Picture decodeResource(const std::string& name)
    {
        QResource resource(storePrefix + QString::fromStdString(name));
        if (!resource.isValid())
            throw PictureError("picture " + name + " is missing from the program");
        const QByteArray bytes = resource.uncompressedData();
        try {
            return decodeJpeg(std::as_bytes(std::span(bytes.constData(), bytes.size())));
        } catch (const PictureError& e) {
            throw PictureError("picture " + name + " cannot be decoded: " + e.what());
        }
    }

} // namespace

const QImage& Picture::image() const { return image_ ? *image_ : emptyImage; }

Picture Picture::fromImage(QImage image)
{
    return Picture(std::make_shared<const QImage>(std::move(image)));
}

Picture decodeJpeg(std::span<const std::byte> data)
{
    QImage image;
    char message[JMSG_LENGTH_MAX] = {};
    if (!decodeInto(data, image, message))
        throw PictureError(message);
    return Picture::fromImage(std::move(image));
}

void decodeStoredPictures()
{
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    QDirIterator it(storePrefix, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const std::string name = it.next().mid(storePrefix.size()).toStdString();
        if (!s.decoding.contains(name))
            s.decoding.emplace(name, std::async(std::launch::async, decodeResource, name).share());
    }
}

Picture storedPicture(const std::string& name)
{
    std::shared_future<Picture> pending;
    {
        Store& s = store();
        const std::lock_guard lock(s.mutex);
        auto it = s.decoding.find(name);
        if (it == s.decoding.end())
            it = s.decoding.emplace(name, std::async(std::launch::deferred, decodeResource, name).share())
                     .first;
        pending = it->second;
    }
    return pending.get();
}

} // namespace platform
