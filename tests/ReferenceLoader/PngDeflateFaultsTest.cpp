// Deflate streams that zlib refuses, in a small gray PNG that is a valid
// window file otherwise: cv::imread refuses each, and so must every reader of
// the library, the whole-file and the streamed decoder, the grayscale image
// reader and the window-file path of the persistor. A laxer inflater takes
// them all, which would let a file load here that the station cannot read.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ReferenceLoader/ReferenceWindowPersistor.h"
#include "platform/GrayPng.h"
#include "platform/Platform.h"
#include "tests/support/PngFiles.h"
#include "tests/support/TestSupport.h"

namespace platform = lumo::platform;
using lumo::ReferenceWindowPersistor;
using lumo::test::DeflateForm;
using lumo::test::TempFolder;

namespace {

constexpr int kWidth = 19;
constexpr int kHeight = 30;

// Rows 15 to 29 repeat rows 0 to 14, so a match reaches 300 bytes back; row 3
// (and 18) is one value throughout, a run that a distance of 1 covers. The
// first four bytes are zero: a window file holding no windows.
cv::Mat faultImage()
{
    cv::Mat image(kHeight, kWidth, CV_8UC1);
    std::uint32_t state = 12345;
    for (int y = 0; y < kHeight / 2; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            state = state * 1103515245u + 12345u;
            std::uint8_t value = static_cast<std::uint8_t>(state >> 16);
            if (y == 0 && x < 4) value = 0;
            if (y == 3) value = 0x55;
            image.at<std::uint8_t>(y, x) = value;
        }
    }
    image.rowRange(0, kHeight / 2).copyTo(image.rowRange(kHeight / 2, kHeight));
    return image;
}

bool sameImage(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

struct StreamedDecode {
    bool decoded = false;
    cv::Mat image;
};

StreamedDecode streamDecode(const std::string& path)
{
    StreamedDecode result;
    platform::GrayPngStream png;
    if (!png.open(path)) return result;
    result.image.create(static_cast<int>(png.height()), static_cast<int>(png.width()), CV_8UC1);
    result.decoded = png.decode(result.image.data, [](std::size_t) { return true; });
    return result;
}

std::string windowFile(int i) { return "//reference_window_" + std::to_string(i) + ".png"; }

}  // namespace

TEST(PngDeflateFaults, EveryReaderRefusesWhatImreadRefuses)
{
    const cv::Mat image = faultImage();
    const std::string rows = lumo::test::filteredRows(image, 0);
    const struct {
        const char* name;
        DeflateForm form;
        bool imreadTakes;
        bool fastPath;  // a form the library's own decoders judge
    } cases[] = {
        // DeflateForm: window bits, farthest match, length codes, distance codes,
        // repeat past the last code, unused distance codeword.
        {"well-formed", {15, 32768, 286, 30, false, false}, true, true},
        {"256-byte window, matches within it", {8, 256, 286, 30, false, false}, true, false},
        {"287 length codes", {15, 32768, 287, 30, false, false}, false, true},
        {"288 length codes", {15, 32768, 288, 30, false, false}, false, true},
        {"31 distance codes", {15, 32768, 286, 31, false, false}, false, true},
        {"32 distance codes", {15, 32768, 286, 32, false, false}, false, true},
        {"code-length repeat past the last code", {15, 32768, 286, 30, true, false}, false, true},
        {"unused codeword of a one-code distance tree", {15, 32768, 286, 1, false, true}, false, true},
        {"256-byte window, a match 300 bytes back", {8, 32768, 286, 30, false, false}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        const std::string bytes =
            lumo::test::pngAroundStream(kWidth, kHeight, lumo::test::zlibStreamByHand(rows, c.form));
        const std::string path = tmp / "image.png";
        lumo::test::writeTextFile(path, bytes);

        // cv::imread is the reference.
        const cv::Mat reference = platform::readImage(path, cv::IMREAD_GRAYSCALE);
        ASSERT_EQ(!reference.empty(), c.imreadTakes);
        if (c.imreadTakes) {
            ASSERT_TRUE(sameImage(reference, image));
        }

        cv::Mat whole;
        std::string decoded = bytes;  // the decoder joins the chunks in place
        const platform::GrayPngResult result =
            platform::decodeGrayPng(reinterpret_cast<std::uint8_t*>(&decoded[0]), decoded.size(), whole);
        const bool wholeDecodes = result == platform::GrayPngResult::Decoded;
        EXPECT_EQ(wholeDecodes, c.imreadTakes && c.fastPath);
        if (wholeDecodes) {
            EXPECT_TRUE(sameImage(whole, image));
        }
        if (!c.fastPath) {
            EXPECT_EQ(result, platform::GrayPngResult::Unsupported);
        }

        const StreamedDecode streamed = streamDecode(path);
        EXPECT_EQ(streamed.decoded, c.imreadTakes && c.fastPath);
        if (streamed.decoded) {
            EXPECT_TRUE(sameImage(streamed.image, image));
        }

        const cv::Mat gray = platform::readGrayImage(path);
        EXPECT_EQ(!gray.empty(), c.imreadTakes);
        if (!gray.empty()) {
            EXPECT_TRUE(sameImage(gray, image));
        }

        // Six window files of no windows each, in this form.
        for (int i = 0; i < 6; ++i) lumo::test::writeTextFile(tmp.path() + windowFile(i), bytes);
        std::vector<ReferenceWindow> windows;
        EXPECT_EQ(lumo::streamWindowFile(tmp.path() + windowFile(0), windows), c.imreadTakes && c.fastPath);
        ReferenceData refData;
        ReferenceWindowPersistor persistor(tmp.path());
        if (c.imreadTakes) {
            EXPECT_NO_THROW(persistor.loadWindowReferences(refData));
            EXPECT_TRUE(refData.windows.empty());
        } else {
            try {
                persistor.loadWindowReferences(refData);
                ADD_FAILURE() << "the window files loaded";
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find(" cannot be decoded"), std::string::npos) << error.what();
            }
        }
    }
}
