/*
 * Checks that a file is a baseline JPEG of one exact layout: a fixed run of header segments whose
 * every byte matches the expected value, then a scan that decodes cleanly with the four standard
 * Huffman tables. findJpegFault runs three stages in order: checkSegments walks the header with
 * SegmentReader, extractScan copies the entropy-coded bytes that follow jpegHeaderLength, and
 * walkScan decodes every block through BitReader and HuffmanDecoder. walkScan checks only the code
 * structure and the DC range and computes no pixels. Each stage returns an empty string on success
 * or a message naming the first fault, and the first message stops the check.
 */
#include "jpegcheck.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace kw {
namespace {

// The typical Huffman tables of ITU-T T.81 Annex K, in the form in which
// K.3.3 lists them: 16 code-length counts, then the symbols in order of
// increasing code length.
struct StandardTable {
    // Used in fault messages, where it becomes the segment label "DHT " followed by this name.
    const char* name;
    // The single DHT byte that must precede the counts: the high nibble is the table class (0 DC,
    // 1 AC) and the low nibble the destination.
    std::uint8_t tableClassAndId;
    // counts[i] is the number of codes of length i + 1; they sum to symbols.size(), e.g. 1 + 5 + 6
    // × 1 = 12 for the first table.
    std::array<std::uint8_t, 16> counts;
    std::vector<std::uint8_t> symbols;
};

// The luminance tables go with component 1 and the chrominance tables with components 2 and 3, as
// the SOF0 and SOS bytes checked below require.
const StandardTable luminanceDc { "DC table 0 (K.3)", 0x00,
    { 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0 },
    { 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B } };

const StandardTable chrominanceDc { "DC table 1 (K.4)", 0x01,
    { 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0 },
    { 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B } };

const StandardTable luminanceAc { "AC table 0 (K.5)", 0x10,
    { 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D },
    { 0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
        0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52,
        0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25,
        0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45,
        0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64,
        0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
        0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
        0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6,
        0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3,
        0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8,
        0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA } };

const StandardTable chrominanceAc { "AC table 1 (K.6)", 0x11,
    { 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77 },
    { 0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
        0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33,
        0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18,
        0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44,
        0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63,
        0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
        0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
        0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4,
        0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA,
        0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
        0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA } };

// SOF0 must declare exactly this size, and walkScan derives the number of MCUs from it.
constexpr int imageWidth = 800;
constexpr int imageHeight = 600;

// Writes the low `digits` hex digits in upper case, zero-padded, and drops higher bits: hex(0xC4,
// 2) and hex(0x1C4, 2) both give "C4".
std::string hex(unsigned value, int digits)
{
    static const char digitChars[] = "0123456789ABCDEF";
    std::string s(std::size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        s[std::size_t(i)] = digitChars[value & 0xF];
    return s;
}

// Reads the marker segments in their fixed order. Each expectation names
// the field it checks, so a fault message points at the byte that is wrong.
class SegmentReader {
public:
    // Keeps a view, so the file's bytes must outlive the reader.
    explicit SegmentReader(std::span<const std::uint8_t> file)
        : bytes(file)
    {
    }

    // The first failure with its offset. Once set, every later call returns false without reading,
    // so callers may chain checks and look at the result once at the end.
    std::string fault;

    bool ok() const { return fault.empty(); }
    std::size_t position() const { return pos; }

    // Sets the segment label that byte() and word() put in front of field names.
    bool marker(std::uint8_t code, const char* name)
    {
        if (!ok())
            return false;
        if (pos + 2 > bytes.size())
            return failAt("file ends before " + std::string(name));
        if (bytes[pos] != 0xFF || bytes[pos + 1] != code)
            return failAt(std::string("expected ") + name + " marker FF" + hex(code, 2) + ", found "
                + hex(bytes[pos], 2) + hex(bytes[pos + 1], 2));
        pos += 2;
        segment = name;
        return true;
    }

    // Opens a segment: checks its length field and that the file holds it.
    bool segmentOf(std::uint8_t code, const char* name, unsigned length)
    {
        if (!marker(code, name))
            return false;
        if (pos + 2 > bytes.size())
            return failAt("file ends inside " + std::string(name));
        // The big-endian length counts its own two bytes. pos still points at it, so pos + length
        // is the segment's end, and the next test makes sure the whole segment lies in the file.
        unsigned actual = unsigned(bytes[pos] << 8 | bytes[pos + 1]);
        if (actual != length)
            return failAt(std::string(name) + " length " + std::to_string(actual) + ", expected "
                + std::to_string(length));
        if (pos + length > bytes.size())
            return failAt("file ends inside " + std::string(name));
        pos += 2;
        return true;
    }

    // Does no bounds check of its own: call it only inside a segment opened by segmentOf whose
    // declared length covers every byte read.
    bool byte(unsigned expected, const char* field)
    {
        if (!ok())
            return false;
        unsigned actual = bytes[pos];
        if (actual != expected)
            return failAt(segment + " " + field + " is " + std::to_string(actual) + ", expected "
                + std::to_string(expected));
        ++pos;
        return true;
    }

    bool word(unsigned expected, const char* field)
    {
        if (!ok())
            return false;
        // Big-endian, like every multi-byte JPEG field.
        unsigned actual = unsigned(bytes[pos] << 8 | bytes[pos + 1]);
        if (actual != expected)
            return failAt(segment + " " + field + " is " + std::to_string(actual) + ", expected "
                + std::to_string(expected));
        pos += 2;
        return true;
    }

    bool huffmanTable(const StandardTable& standard)
    {
        // Two length bytes, one class byte, 16 counts, then the symbols: 2 + 1 + 16 + 12 = 31 for
        // the DC luminance table.
        unsigned length = 2 + 1 + 16 + unsigned(standard.symbols.size());
        if (!segmentOf(0xC4, "DHT", length))
            return false;
        // Set after segmentOf, so a length fault says only "DHT" while a field fault names the
        // table.
        segment = std::string("DHT ") + standard.name;
        byte(standard.tableClassAndId, "class and destination");
        for (std::size_t i = 0; i < 16 && ok(); ++i) {
            std::string field = "count of " + std::to_string(i + 1) + "-bit codes";
            byte(standard.counts[i], field.c_str());
        }
        for (std::size_t i = 0; i < standard.symbols.size() && ok(); ++i) {
            std::string field = "symbol " + std::to_string(i);
            byte(standard.symbols[i], field.c_str());
        }
        return ok();
    }

private:
    // pos is not advanced on failure, so the offset is that of the byte or marker that did not
    // match.
    bool failAt(const std::string& what)
    {
        fault = what + " (offset " + std::to_string(pos) + ")";
        return false;
    }

    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
    std::string segment;
};

// Expects SOI, APP0, two DQT, SOF0, four DHT and SOS in exactly this order. After the first fault
// the remaining calls do nothing, and that fault is returned.
std::string checkSegments(std::span<const std::uint8_t> file)
{
    SegmentReader r(file);
    r.marker(0xD8, "SOI");

    if (r.segmentOf(0xE0, "APP0", 16)) {
        // The explicit length keeps the terminating zero byte as the fifth identifier byte.
        for (char c : std::string_view("JFIF\0", 5))
            r.byte(std::uint8_t(c), "identifier");
        r.byte(1, "major version");
        r.byte(1, "minor version");
        r.byte(1, "density unit");
        r.word(100, "horizontal density");
        r.word(100, "vertical density");
        r.byte(0, "thumbnail width");
        r.byte(0, "thumbnail height");
    }

    for (unsigned table = 0; table < 2; ++table) {
        // 67 = 2 length bytes + 1 precision/destination byte + 64 one-byte values; every value
        // must be 1.
        if (!r.segmentOf(0xDB, "DQT", 67))
            break;
        // The high nibble 0 means 8-bit values, so the byte equals the table number: 0, then 1.
        r.byte(table, "precision and destination");
        for (int i = 0; i < 64 && r.ok(); ++i)
            r.byte(1, "quantisation value");
    }

    // 17 = 2 + 1 precision + 2 lines + 2 samples + 1 count + 3 components × 3 bytes.
    if (r.segmentOf(0xC0, "SOF0", 17)) {
        r.byte(8, "sample precision");
        r.word(imageHeight, "number of lines");
        r.word(imageWidth, "samples per line");
        r.byte(3, "number of components");
        r.byte(1, "component 1 id");
        // Sampling 2×2 for component 1 against 1×1 for the others gives 16×16-pixel MCUs of four
        // luminance blocks, which walkScan relies on.
        r.byte(0x22, "component 1 sampling");
        r.byte(0, "component 1 table");
        r.byte(2, "component 2 id");
        r.byte(0x11, "component 2 sampling");
        r.byte(1, "component 2 table");
        r.byte(3, "component 3 id");
        r.byte(0x11, "component 3 sampling");
        r.byte(1, "component 3 table");
    }

    // The file must hold the DHT segments in this order, one table per segment.
    for (const StandardTable* standard :
        { &luminanceDc, &luminanceAc, &chrominanceDc, &chrominanceAc })
        if (!r.huffmanTable(*standard))
            break;

    // 12 = 2 + 1 count + 3 components × 2 bytes + 3 spectral/approximation bytes.
    if (r.segmentOf(0xDA, "SOS", 12)) {
        r.byte(3, "number of components");
        r.byte(1, "component 1 id");
        r.byte(0x00, "component 1 tables");
        r.byte(2, "component 2 id");
        r.byte(0x11, "component 2 tables");
        r.byte(3, "component 3 id");
        r.byte(0x11, "component 3 tables");
        r.byte(0, "spectral start");
        r.byte(63, "spectral end");
        r.byte(0, "successive approximation");
    }
    // extractScan starts at jpegHeaderLength, so any header of another size is refused here.
    if (r.ok() && r.position() != jpegHeaderLength)
        return "scan starts at offset " + std::to_string(r.position()) + ", expected "
            + std::to_string(jpegHeaderLength);
    return r.fault;
}

// Codes from counts and symbols, by the procedure of T.81 Annex C.
struct HuffmanDecoder {
    // Indexed by code length 1..16, with index 0 unused. A maxCode of -1 marks a length with no
    // codes, so decode never matches at that length.
    std::array<int, 17> maxCode {};
    std::array<int, 17> valPtr {};
    std::array<int, 17> minCode {};
    std::vector<std::uint8_t> symbols;

    explicit HuffmanDecoder(const StandardTable& standard)
        : symbols(standard.symbols)
    {
        // Builds canonical codes. For the DC luminance table: length 1 has no codes; length 2 gets
        // code 0; code becomes (0 + 1) << 1 = 2; length 3 gets minCode 2, maxCode 6 and valPtr 1.
        int code = 0;
        int k = 0;
        for (int length = 1; length <= 16; ++length) {
            int count = standard.counts[std::size_t(length - 1)];
            if (count == 0) {
                maxCode[std::size_t(length)] = -1;
            } else {
                valPtr[std::size_t(length)] = k;
                minCode[std::size_t(length)] = code;
                code += count;
                k += count;
                maxCode[std::size_t(length)] = code - 1;
            }
            code <<= 1;
        }
    }
};

class BitReader {
public:
    explicit BitReader(std::vector<std::uint8_t> data)
        : bytes(std::move(data))
    {
    }

    // Takes the bits of each byte from most to least significant and returns nullopt once the data
    // is used up.
    std::optional<int> bit()
    {
        if (pos >= bytes.size())
            return std::nullopt;
        int b = (bytes[pos] >> (7 - bitPos)) & 1;
        if (++bitPos == 8) {
            bitPos = 0;
            ++pos;
        }
        return b;
    }

    // Assembles bits with the first one read as the most significant; a count of 0 yields 0 and
    // reads nothing.
    std::optional<int> bits(int count)
    {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            auto b = bit();
            if (!b)
                return std::nullopt;
            value = value << 1 | *b;
        }
        return value;
    }

    // Extends the code one bit at a time until it fits a length. With the DC luminance table, bits
    // 0,1,0 fail at lengths 1 and 2, then 2 <= 6 at length 3 gives symbols[1 + 2 - 2] = 0x01.
    std::optional<int> decode(const HuffmanDecoder& table)
    {
        int code = 0;
        for (int length = 1; length <= 16; ++length) {
            auto b = bit();
            if (!b)
                return std::nullopt;
            code = code << 1 | *b;
            if (code <= table.maxCode[std::size_t(length)])
                return table.symbols[std::size_t(
                    table.valPtr[std::size_t(length)] + code - table.minCode[std::size_t(length)])];
        }
        // No code of 16 bits or fewer matched.
        return -1;
    }

    // After the last block only the 1-bits that pad the final byte may remain.
    std::string checkEnd() const
    {
        // Masks the unread low bits of the current byte: at bitPos 5 the mask is 7, and they must
        // equal 7.
        if (bitPos != 0) {
            unsigned rest = bytes[pos] & ((1u << (8 - bitPos)) - 1);
            if (rest != (1u << (8 - bitPos)) - 1)
                return "padding after the last block is not all 1-bits";
        }
        std::size_t used = pos + (bitPos != 0 ? 1 : 0);
        if (used != bytes.size())
            return std::to_string(bytes.size() - used) + " bytes of scan data after the last block";
        return {};
    }

private:
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    int bitPos = 0;
};

// Splits off the scan: removes byte stuffing and finds EOI, refusing any
// other marker on the way.
std::string extractScan(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& scan)
{
    // The scan starts right after the header that checkSegments measured.
    std::size_t i = jpegHeaderLength;
    while (i < file.size()) {
        std::uint8_t b = file[i];
        if (b != 0xFF) {
            scan.push_back(b);
            ++i;
            continue;
        }
        if (i + 1 >= file.size())
            break;
        std::uint8_t next = file[i + 1];
        // FF 00 is byte stuffing and stands for one FF data byte.
        if (next == 0x00) {
            scan.push_back(0xFF);
            i += 2;
        } else if (next == 0xD9) {
            // EOI must be the file's last two bytes.
            std::size_t after = file.size() - (i + 2);
            if (after != 0)
                return std::to_string(after) + " bytes after EOI";
            return {};
        } else if (next >= 0xD0 && next <= 0xD7) {
            return "restart marker RST" + std::to_string(next - 0xD0) + " inside the scan (offset "
                + std::to_string(i) + ")";
        } else {
            return "marker FF" + hex(next, 2) + " inside the scan (offset " + std::to_string(i)
                + ")";
        }
    }
    return "file ends without EOI";
}

// predictor carries the previous DC value of the same component from block to block, so each
// component needs its own.
std::string walkBlock(
    BitReader& in, const HuffmanDecoder& dc, const HuffmanDecoder& ac, int& predictor)
{
    auto category = in.decode(dc);
    if (!category)
        return "scan data ends early";
    if (*category < 0 || *category > 11)
        return "invalid DC code";
    int diff = 0;
    if (*category > 0) {
        auto raw = in.bits(*category);
        if (!raw)
            return "scan data ends early";
        // Negative differences are coded as raw values below 2^(category-1): category 3 with raw 2
        // gives 2 - 8 + 1 = -5, and raw 5 gives 5.
        diff = *raw < (1 << (*category - 1)) ? *raw - (1 << *category) + 1 : *raw;
    }
    predictor += diff;
    if (predictor < -1024 || predictor > 1023)
        return "DC coefficient " + std::to_string(predictor) + " out of range";

    // k is the index of the next coefficient. The loop ends on end of block (symbol 0x00) or once
    // k reaches 64 with no end-of-block symbol.
    for (int k = 1; k < 64;) {
        auto symbol = in.decode(ac);
        if (!symbol)
            return "scan data ends early";
        if (*symbol < 0)
            return "invalid AC code";
        int run = *symbol >> 4;
        int size = *symbol & 15;
        if (size == 0) {
            if (run == 0)
                break; // end of block
            if (run != 15)
                return "invalid AC symbol " + hex(unsigned(*symbol), 2);
            // Symbol 0xF0 skips 16 zero coefficients.
            k += 16;
        } else {
            k += run;
            if (!in.bits(size))
                return "scan data ends early";
            ++k;
        }
        // A coefficient placed at index 64 or beyond fails: run 15 with a nonzero size at k = 50
        // makes k 66.
        if (k > 64)
            return "AC coefficients run past the end of a block";
    }
    return {};
}

std::string walkScan(std::vector<std::uint8_t> scan)
{
    const HuffmanDecoder dcY(luminanceDc), acY(luminanceAc);
    const HuffmanDecoder dcC(chrominanceDc), acC(chrominanceAc);
    BitReader in(std::move(scan));
    int predY = 0, predCb = 0, predCr = 0;
    // (800 + 15) / 16 × (600 + 15) / 16 = 50 × 38 = 1900 MCUs, each of four Y blocks, then one Cb
    // block and one Cr block.
    const int mcus = ((imageWidth + 15) / 16) * ((imageHeight + 15) / 16);
    for (int mcu = 0; mcu < mcus; ++mcu) {
        std::string fault;
        for (int block = 0; block < 4 && fault.empty(); ++block)
            fault = walkBlock(in, dcY, acY, predY);
        if (fault.empty())
            fault = walkBlock(in, dcC, acC, predCb);
        if (fault.empty())
            fault = walkBlock(in, dcC, acC, predCr);
        if (!fault.empty())
            return fault + " (MCU " + std::to_string(mcu) + " of " + std::to_string(mcus) + ")";
    }
    // After the last MCU only the 1-bits that pad the final byte may remain.
    return in.checkEnd();
}

} // namespace

// An empty result means no fault was found; otherwise the message comes from the first stage that
// failed.
std::string findJpegFault(std::span<const std::uint8_t> file)
{
    if (std::string fault = checkSegments(file); !fault.empty())
        return fault;
    std::vector<std::uint8_t> scan;
    if (std::string fault = extractScan(file, scan); !fault.empty())
        return fault;
    return walkScan(std::move(scan));
}

} // namespace kw
