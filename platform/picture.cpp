#include "picture.h"

#include <QDirIterator>
#include <QResource>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <jpeglib.h>
#include <sys/mman.h>
#include <unistd.h>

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
    // decoding itself where page faults are dear, as on virtual machines. A
    // damaged header can claim gigabytes; those pages are left to fault in
    // as far as the decoder gets.
    QImage allocateImage(int width, int height)
    {
        constexpr std::size_t populateLimit = 64 << 20;
        const qsizetype bytesPerLine = qsizetype(width) * 4;
        const std::size_t size = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height);
        const int populate = size <= populateLimit ? MAP_POPULATE : 0;
        void* pixels = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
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

    // The pictures the program carries, once they are listed: each name with
    // its decoding, finished or under way.
    struct Store {
        std::mutex mutex;
        std::condition_variable listedChanged;
        bool listing = false;
        std::map<std::string, std::shared_future<Picture>> decoding;
        std::thread launcher;

        ~Store()
        {
            if (launcher.joinable())
                launcher.join();
        }
    };

    Store& store()
    {
        static Store instance;
        return instance;
    }

    // An encoded picture compiled into the program is read once. Its pages can
    // leave the process's memory after decoding (2.5 MB for twelve frames):
    // they belong to a read-only mapping of the program file and would be read
    // back from it if they were ever touched again. Memory that is not part of
    // a loaded file keeps its pages, since there they would be lost.
    void releaseEncoded(const QByteArray& bytes)
    {
        Dl_info info;
        if (bytes.isEmpty() || ::dladdr(bytes.constData(), &info) == 0)
            return;
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto start = reinterpret_cast<std::uintptr_t>(bytes.constData());
        const std::uintptr_t first = (start + page - 1) & ~(page - 1);
        const std::uintptr_t last = (start + static_cast<std::uintptr_t>(bytes.size())) & ~(page - 1);
        if (last > first)
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }

    Picture decodeResource(const std::string& name)
    {
        QResource resource(storePrefix + QString::fromStdString(name));
        if (!resource.isValid())
            throw PictureError("picture " + name + " is missing from the program");
        const QByteArray bytes = resource.uncompressedData();
        try {
            Picture picture = decodeJpeg(std::as_bytes(std::span(bytes.constData(), bytes.size())));
            if (resource.compressionAlgorithm() == QResource::NoCompression)
                releaseEncoded(bytes);
            return picture;
        } catch (const PictureError& e) {
            throw PictureError("picture " + name + " cannot be decoded: " + e.what());
        }
    }

    // Half the cores: more threads finish the pictures no sooner, because they
    // slow down the toolkit's start on the main thread that waits for them.
    unsigned decodingThreads(std::size_t pictures)
    {
        const unsigned half = std::max(2u, std::thread::hardware_concurrency() / 2);
        return static_cast<unsigned>(std::min<std::size_t>(pictures, half));
    }

    // Runs on its own thread, so that neither listing the pictures nor making
    // the threads that decode them holds up the toolkit's start.
    void decodeAll()
    {
        Store& s = store();
        std::vector<std::pair<std::string, std::promise<Picture>>> jobs;
        {
            const std::lock_guard lock(s.mutex);
            QDirIterator it(storePrefix, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                std::string name = it.next().mid(storePrefix.size()).toStdString();
                if (s.decoding.contains(name))
                    continue;
                jobs.emplace_back(std::move(name), std::promise<Picture>());
                s.decoding.emplace(jobs.back().first, jobs.back().second.get_future().share());
            }
            s.listing = false;
        }
        s.listedChanged.notify_all();

        std::atomic<std::size_t> next = 0;
        const auto work = [&jobs, &next] {
            for (std::size_t i; (i = next++) < jobs.size();) {
                try {
                    jobs[i].second.set_value(decodeResource(jobs[i].first));
                } catch (...) {
                    jobs[i].second.set_exception(std::current_exception());
                }
            }
        };
        std::vector<std::thread> helpers;
        for (unsigned k = 1; k < decodingThreads(jobs.size()); ++k) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
        work();
        for (std::thread& helper : helpers)
            helper.join();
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
    if (s.launcher.joinable())
        return;
    try {
        s.launcher = std::thread(decodeAll);
        s.listing = true;
    } catch (const std::system_error&) {
        // Without a thread each picture is decoded when it is first asked for.
    }
}

Picture storedPicture(const std::string& name)
{
    std::shared_future<Picture> pending;
    {
        Store& s = store();
        std::unique_lock lock(s.mutex);
        s.listedChanged.wait(lock, [&s] { return !s.listing; });
        auto it = s.decoding.find(name);
        if (it == s.decoding.end())
            it = s.decoding.emplace(name, std::async(std::launch::deferred, decodeResource, name).share())
                     .first;
        pending = it->second;
    }
    return pending.get();
}

} // namespace platform
