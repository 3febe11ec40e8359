// PNG encoders of the tests: hand-filtered rows through zlib, and OpenCV's.
#include "tests/support/PngFiles.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

#include "tests/support/TestSupport.h"

namespace lumo::test {

namespace {

// PNG's Paeth predictor: of left, up and upper-left, the one nearest to a + b - c. Ties go to a,
// then b, and the order matters because a decoder must choose the same neighbour. With a = 10, b =
// 20, c = 12, p is 18, the distances are 8, 2 and 6, and b wins.
int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Deflate's length and distance codes: the first value of each, and its extra bits.
const int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
// The last entry has no extra bits although 227 plus five bits also reaches 258; codeOf takes the
// last fitting base, so 258 gets its own code.
const int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code-length code's own lengths are stored.
const int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The code of the given value among bases: the last whose base is not above it.
int codeOf(const int* bases, int count, int value)
{
    // Length 12 gives index 8, since base 11 fits and 13 does not; the caller writes the remaining
    // 1 as extra bits.
    int code = 0;
    while (code + 1 < count && bases[code + 1] <= value) ++code;
    return code;
}

// Lengths of a complete prefix code over n symbols: the first 2^k - n one bit
// shorter than the others; a single symbol gets one bit.
std::vector<int> completeLengths(int n)
{
    // The general path would give a lone symbol length 0, which means an unused code.
    if (n == 1) return {1};
    int k = 0;
    while ((1 << k) < n) ++k;
    // For n = 286, k is 9 and 226 codes get 8 bits, the other 60 get 9: 226/256 + 60/512 = 1, so
    // no codeword is left over.
    const int shorter = (1 << k) - n;
    std::vector<int> lengths(n, k);
    std::fill(lengths.begin(), lengths.begin() + shorter, k - 1);
    return lengths;
}

// Canonical Huffman codes for the given lengths, as deflate assigns them.
std::vector<std::uint32_t> canonicalCodes(const std::vector<int>& lengths)
{
    int longest = 0;
    for (int length : lengths) longest = std::max(longest, length);
    std::vector<std::uint32_t> next(longest + 2, 0);
    std::vector<int> counts(longest + 1, 0);
    // Zero lengths are not counted, so counts[0] stays 0 and the shortest codes start from 0.
    for (int length : lengths) {
        if (length > 0) ++counts[length];
    }
    std::uint32_t code = 0;
    for (int bits = 1; bits <= longest; ++bits) {
        // Lengths {2, 1, 2} start at 0 for one bit and at (0 + 1) << 1 = 2 for two bits, giving
        // the codes 10, 0 and 11.
        code = (code + counts[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size(), 0);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (lengths[i] > 0) codes[i] = next[lengths[i]]++;
    }
    return codes;
}

struct Match {
    int length = 0;
    int distance = 0;
};

// The longest match at pos reaching back at most farthest bytes.
Match longestMatch(const std::string& raw, std::size_t pos, int farthest)
{
    Match best;
    // 258 is the longest length deflate can express; the other bound keeps the comparison inside
    // raw.
    const std::size_t most = std::min<std::size_t>(258, raw.size() - pos);
    // A distance may be smaller than the length: the match then overlaps itself, and an inflater
    // copies bytes it has just produced. In "aaaa", position 1 matches three bytes at distance 1.
    for (int distance = 1; distance <= farthest && std::size_t(distance) <= pos; ++distance) {
        std::size_t length = 0;
        while (length < most && raw[pos + length] == raw[pos + length - distance]) ++length;
        // The strict comparison keeps the nearest of equally long matches. A length left at 0
        // tells the caller to write a literal.
        if (length >= 3 && static_cast<int>(length) > best.length) best = {static_cast<int>(length), distance};
    }
    return best;
}

}  // namespace

void DeflateBits::put(std::uint32_t value, int count)
{
    // used_ starts at 8, so the first bit appends the first byte. put(1, 1) followed by put(2, 2)
    // sends 1, 0, 1 and leaves the byte 5.
    for (int i = 0; i < count; ++i) {
        if (used_ == 8) {
            bytes_ += '\0';
            used_ = 0;
        }
        if ((value >> i) & 1) bytes_.back() = static_cast<char>(bytes_.back() | (1 << used_));
        ++used_;
    }
}

void DeflateBits::putCode(std::uint32_t code, int length)
{
    // Single-bit puts reverse the order: the code 110 goes out as 1, 1, 0.
    for (int i = length - 1; i >= 0; --i) put((code >> i) & 1, 1);
}

std::string DeflateBits::bytes() const { return bytes_; }

std::string zlibStreamByHand(const std::string& raw, const DeflateForm& form)
{
    const int distanceCodes = form.unusedDistanceCodeword ? 1 : form.distanceCodes;
    // The declared count stays as it is while the tree covers two codes fewer, so
    // repeatPastLastCode needs at least three declared codes and does not combine with
    // unusedDistanceCodeword.
    const int usedDistanceCodes = form.repeatPastLastCode ? distanceCodes - 2 : distanceCodes;
    const std::vector<int> literalLengths = completeLengths(form.literalCodes);
    std::vector<int> distanceLengths = completeLengths(usedDistanceCodes);
    // The zero lengths stand for declared but unused codes, so the vector matches the count
    // written in the block header.
    distanceLengths.resize(distanceCodes, 0);
    const std::vector<std::uint32_t> literalCodes = canonicalCodes(literalLengths);
    const std::vector<std::uint32_t> distanceCodesOf = canonicalCodes(distanceLengths);
    // The code-length code: 13 codes of four bits, six of five (16, 17, 18, 1, 2, 3).
    std::vector<int> codeLengthLengths(19, 4);
    // 13/16 + 6/32 = 1, so this code is complete too.
    for (int symbol : {16, 17, 18, 1, 2, 3}) codeLengthLengths[symbol] = 5;
    const std::vector<std::uint32_t> codeLengthCodes = canonicalCodes(codeLengthLengths);
    // Codes 30 and 31 stand for no distance: matches use the first 30 at most.
    const int lastDistanceCode = std::min(usedDistanceCodes, 30) - 1;
    // No match may need a distance code outside the tree. Thirty codes reach 24577 + 8192 - 1 =
    // 32768, 28 reach 16384, and a single code reaches only distance 1.
    const int farthest =
        std::min(form.farthestMatch, kDistanceBase[lastDistanceCode] + (1 << kDistanceExtra[lastDistanceCode]) - 1);

    DeflateBits bits;
    bits.put(1, 1);  // the last block
    bits.put(2, 2);  // with code trees of its own
    // Five bits hold 0 to 31, so literalCodes can be 288 at most. It must be at least 286, because
    // a match of 258 bytes uses symbol 285.
    bits.put(static_cast<std::uint32_t>(form.literalCodes - 257), 5);
    bits.put(static_cast<std::uint32_t>(distanceCodes - 1), 5);
    bits.put(19 - 4, 4);
    for (int symbol : kCodeLengthOrder) bits.put(static_cast<std::uint32_t>(codeLengthLengths[symbol]), 3);
    // Deflate stores both trees' lengths as one sequence, which is why a repeat code can run past
    // its end.
    std::vector<int> lengths = literalLengths;
    lengths.insert(lengths.end(), distanceLengths.begin(), distanceLengths.end());
    const std::size_t written = form.repeatPastLastCode ? lengths.size() - 2 : lengths.size();
    // Each length is written as its own symbol, which works because lengths here stay below 16,
    // where the repeat symbols begin.
    for (std::size_t i = 0; i < written; ++i) bits.putCode(codeLengthCodes[lengths[i]], codeLengthLengths[lengths[i]]);
    if (form.repeatPastLastCode) {
        // Symbol 17 repeats zero three times plus the value of its three extra bits. With 286 and
        // 30 codes, 314 lengths are already written and the run ends at 317 instead of 316.
        bits.putCode(codeLengthCodes[17], codeLengthLengths[17]);
        bits.put(0, 3);  // three zero lengths, one more than the codes left
    }

    for (std::size_t pos = 0; pos < raw.size();) {
        const Match match = longestMatch(raw, pos, farthest);
        if (match.length == 0) {
            const auto literal = static_cast<std::uint8_t>(raw[pos]);
            bits.putCode(literalCodes[literal], literalLengths[literal]);
            ++pos;
            continue;
        }
        // Length symbols start at 257, after the 256 literals and the end-of-block symbol.
        const int lengthCode = codeOf(kLengthBase, 29, match.length);
        bits.putCode(literalCodes[257 + lengthCode], literalLengths[257 + lengthCode]);
        bits.put(static_cast<std::uint32_t>(match.length - kLengthBase[lengthCode]), kLengthExtra[lengthCode]);
        const int distanceCode = codeOf(kDistanceBase, 30, match.distance);
        // The one-code tree's code is 0; its unused codeword is 1.
        const std::uint32_t codeword =
            form.unusedDistanceCodeword ? distanceCodesOf[distanceCode] ^ 1u : distanceCodesOf[distanceCode];
        bits.putCode(codeword, distanceLengths[distanceCode]);
        // Distance 10 takes code 6 with base 9, so the value 1 follows in three bits.
        bits.put(static_cast<std::uint32_t>(match.distance - kDistanceBase[distanceCode]),
                 kDistanceExtra[distanceCode]);
        pos += static_cast<std::size_t>(match.length);
    }
    bits.putCode(literalCodes[256], literalLengths[256]);  // end of block

    // zlib header: deflate with the form's window, no dictionary, check bits.
    const unsigned cmf = static_cast<unsigned>((form.windowBits - 8) << 4) | 8u;
    // The two header bytes, read as one big-endian number, must be a multiple of 31. For a window
    // of 15, cmf is 120, 30720 % 31 is 30 and flg is 1. The later % 31 turns 31 into 0, and values
    // below 32 leave the dictionary bit clear.
    const unsigned flg = 31 - (cmf << 8) % 31;
    std::string stream{static_cast<char>(cmf), static_cast<char>(flg % 31)};
    stream += bits.bytes();
    // The checksum covers the uncompressed bytes and starts from 1, adler32's initial value.
    const uLong sum = adler32(1, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
    return stream + bigEndian32(static_cast<std::uint32_t>(sum));
}

std::string pngAroundStream(std::uint32_t width, std::uint32_t height, const std::string& stream)
{
    // The stream goes unchecked into a single IDAT. For an 8-bit gray image it should inflate to
    // height rows of width + 1 bytes, the extra one being the filter type.
    return pngSignature() + ihdr(width, height) + pngChunk("IDAT", stream) + pngChunk("IEND", "");
}

std::string ihdr(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, int interlace)
{
    // The field order and the total of 13 bytes are fixed by PNG.
    std::string data = bigEndian32(width) + bigEndian32(height);
    data += static_cast<char>(bitDepth);
    data += static_cast<char>(colourType);
    data += '\0';  // compression
    data += '\0';  // filter method
    data += static_cast<char>(interlace);
    return pngChunk("IHDR", data);
}

std::string zlibCompress(const std::string& raw, int level)
{
    // size is the buffer's capacity going in and the compressed length coming out, hence the
    // resize below.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    const int status = compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                                 static_cast<uLong>(raw.size()), level);
    if (status != Z_OK) throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// Predictors come from the original pixels, not from filtered ones, and neighbours outside the
// image count as 0.
std::string filterRow(const cv::Mat& image, int y, int filter)
{
    std::string row(1, static_cast<char>(filter));
    for (int x = 0; x < image.cols; ++x) {
        const int value = image.at<std::uint8_t>(y, x);
        const int left = x > 0 ? image.at<std::uint8_t>(y, x - 1) : 0;
        const int up = y > 0 ? image.at<std::uint8_t>(y - 1, x) : 0;
        const int upLeft = x > 0 && y > 0 ? image.at<std::uint8_t>(y - 1, x - 1) : 0;
        int predictor = 0;
        switch (filter) {
        case 1:
            predictor = left;
            break;
        case 2:
            predictor = up;
            break;
        case 3:
            predictor = (left + up) / 2;
            break;
        case 4:
            predictor = paeth(left, up, upLeft);
            break;
        default:
            break;
        }
        // Differences wrap modulo 256: value 5 with predictor 10 is stored as 251, and the
        // decoder's addition wraps back.
        row += static_cast<char>((value - predictor) & 0xFF);
    }
    return row;
}

std::string filteredRows(const cv::Mat& image, int filter)
{
    std::string raw;
    // kMixed needs at least five rows to use every filter type.
    for (int y = 0; y < image.rows; ++y) raw += filterRow(image, y, filter == kMixed ? y % 5 : filter);
    return raw;
}

std::string idatChunks(const std::string& stream, std::size_t idatSize)
{
    std::string chunks;
    // idatSize must be above zero or the loop never advances. 2500 bytes cut at 1000 give chunks
    // of 1000, 1000 and 500; an empty stream gives none.
    for (std::size_t at = 0; at < stream.size(); at += idatSize) {
        chunks += pngChunk("IDAT", stream.substr(at, idatSize));
    }
    return chunks;
}

std::string handBuiltPng(const cv::Mat& image, int filter, const HandPng& form)
{
    // The rows are compressed as one stream before being cut, so IDAT borders can fall anywhere,
    // even inside a row.
    const std::string stream = zlibCompress(filteredRows(image, filter), form.level);
    return pngSignature() + ihdr(image.cols, image.rows) + form.beforeData + idatChunks(stream, form.idatSize) +
           form.afterData + pngChunk("IEND", "");
}

std::string encodeWithOpenCv(const cv::Mat& image, const std::vector<int>& params)
{
    std::vector<std::uint8_t> bytes;
    // Throwing stops a test from going on with empty bytes.
    if (!cv::imencode(".png", image, bytes, params)) throw std::runtime_error("imencode failed");
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace lumo::test
