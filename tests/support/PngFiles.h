// PNG encoders for tests that need files of the fast grayscale form written
// other ways than by the library: rows filtered by hand with any filter type
// and compressed with zlib, or OpenCV's own encoder with its settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace lumo::test {

// The IHDR chunk of an image of the given form.
std::string ihdr(std::uint32_t width, std::uint32_t height, int bitDepth = 8, int colourType = 0, int interlace = 0);

// zlib's compress2 at the given level.
std::string zlibCompress(const std::string& raw, int level = 6);

// Filter choice per row: one type (0 to 4) for every row, or (kMixed) type y % 5.
constexpr int kMixed = -1;

// One row of an 8-bit grayscale image as the encoder writes it: the filter
// byte, then each byte minus its predictor.
std::string filterRow(const cv::Mat& image, int y, int filter);
std::string filteredRows(const cv::Mat& image, int filter);

// The zlib stream cut into IDAT chunks of at most idatSize bytes.
std::string idatChunks(const std::string& stream, std::size_t idatSize);

struct HandPng {
    std::string beforeData;  // chunks between IHDR and the first IDAT
    std::size_t idatSize = 1 << 20;
    std::string afterData;  // chunks between the last IDAT and IEND
    int level = 6;
};

// A gray PNG of image with rows filtered by hand.
std::string handBuiltPng(const cv::Mat& image, int filter, const HandPng& form = {});

// The bytes cv::imencode writes for image with these parameters.
std::string encodeWithOpenCv(const cv::Mat& image, const std::vector<int>& params);

// A gray PNG of the given size around a zlib stream given as it is.
std::string pngAroundStream(std::uint32_t width, std::uint32_t height, const std::string& stream);

// Bits in deflate's order: values from their lowest bit on, Huffman codes
// from their highest, filling each byte from its lowest bit.
class DeflateBits {
public:
    void put(std::uint32_t value, int count);
    void putCode(std::uint32_t code, int length);
    // The bits so far, the last byte filled up with zeros.
    std::string bytes() const;

private:
    std::string bytes_;
    int used_ = 8;  // bits used of the last byte
};

// How zlibStreamByHand writes its stream: one block with code trees of its
// own, each a complete code over the codes it declares, and the zlib header
// and adler32 around it. The defaults are a stream zlib takes; each other
// setting writes a stream that zlib refuses, though a laxer inflater may not.
struct DeflateForm {
    int windowBits = 15;        // the window the zlib header declares, 8 to 15
    int farthestMatch = 32768;  // how far back the encoder looks for a match
    int literalCodes = 286;     // HLIT + 257; 287 and 288 are more than zlib takes
    int distanceCodes = 30;     // HDIST + 1; 31 and 32 are more than zlib takes
    // The last two distance codes unused, their zero lengths written as one
    // repeat of three that runs past the last code.
    bool repeatPastLastCode = false;
    // A distance tree of one code (distance 1), every match written with
    // the codeword that tree leaves unused.
    bool unusedDistanceCodeword = false;
};

// raw as a zlib stream written bit by bit in the given form; matches are
// the longest the form allows, found greedily.
std::string zlibStreamByHand(const std::string& raw, const DeflateForm& form = {});

}  // namespace lumo::test
