// kw-jpeg-check FILE... : refuses frame pictures that do not have the fixed
// JPEG layout. With --same-header it also requires all files to share their
// first 623 bytes. Prints one line naming the first fault and exits 1.

#include "jpegcheck.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Opens the file in binary mode and copies the whole stream into a byte vector; ok records only
// whether the open succeeded.
std::vector<std::uint8_t> readFile(const char* path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

} // namespace

int main(int argc, char** argv)
{
    bool sameHeader = false;
    std::vector<const char*> paths;
    // --same-header may appear anywhere among the arguments; every other argument is taken as a
    // path.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--same-header") == 0)
            sameHeader = true;
        else
            paths.push_back(argv[i]);
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: kw-jpeg-check [--same-header] FILE...\n");
        // Exit status 2 marks a usage error, while 1 marks an unreadable or faulty file.
        return 2;
    }

    std::vector<std::uint8_t> firstHeader;
    for (const char* path : paths) {
        bool readable = false;
        std::vector<std::uint8_t> bytes = readFile(path, readable);
        if (!readable) {
            std::fprintf(stderr, "%s: cannot read\n", path);
            return 1;
        }
        // Checking stops at the first faulty file, so later paths are never read.
        if (std::string fault = kw::findJpegFault(bytes); !fault.empty()) {
            std::fprintf(stderr, "%s: %s\n", path, fault.c_str());
            return 1;
        }
        if (!sameHeader)
            continue;
        std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + kw::jpegHeaderLength);
        // The first file's header becomes the reference, which is why the message below names
        // paths.front().
        if (firstHeader.empty()) {
            firstHeader = std::move(header);
        } else if (header != firstHeader) {
            std::size_t at = 0;
            // Both headers hold jpegHeaderLength bytes and are known to differ, so this scan stops
            // inside them.
            while (header[at] == firstHeader[at])
                ++at;
            std::fprintf(stderr, "%s: first %zu bytes differ from %s at offset %zu\n", path,
                kw::jpegHeaderLength, paths.front(), at);
            return 1;
        }
    }
    return 0;
}
