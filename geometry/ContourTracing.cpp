// Contour tracing and border splitting.
#include "geometry/ContourTracing.h"

#include <cstddef>

#include "core/MemoryPool.h"

namespace {

// By direction index, turning clockwise on screen from up (y grows downwards).
const cv::Point kNeighbourOffsets[8] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

struct BorderRun {
    int first;
    int last;
};

// Runs of consecutive border points along the closed contour, the search
// starting after segBegin, the first point off the border.
std::vector<BorderRun> borderRuns(const PoolVector<char>& on_board, int segBegin)
{
    const int n = static_cast<int>(on_board.size());
    std::vector<BorderRun> runs;
    bool inRun = false;
    int start = segBegin + 1;
    for (int j = segBegin + 1; j < n; ++j) {
        if (on_board[static_cast<std::size_t>(j)] && !inRun) {
            inRun = true;
            start = j;
        } else if (!on_board[static_cast<std::size_t>(j)] && inRun) {
            inRun = false;
            runs.push_back({start, j - 1});
        }
    }
    if (segBegin == 0 && inRun) {
        runs.push_back({start, n - 1});
    } else if (segBegin > 0 && inRun) {
        runs.push_back({start, segBegin - 1});  // wraps past the end
    } else if (segBegin > 0) {
        runs.insert(runs.begin(), {0, segBegin - 1});
    }
    return runs;
}

// The points from..to in contour order, running past the end when from ≥ to.
std::vector<cv::Point> contourStretch(const std::vector<cv::Point>& contour, int from, int to)
{
    std::vector<cv::Point> stretch;
    if (from < to) {
        stretch.assign(contour.begin() + from, contour.begin() + to + 1);
    } else {
        stretch.assign(contour.begin() + from, contour.end());
        stretch.insert(stretch.end(), contour.begin(), contour.begin() + to + 1);
    }
    return stretch;
}

}  // namespace

std::vector<std::vector<cv::Point>> traceComponentContours(const cv::Mat& image, std::vector<int>& ids)
{
    ids.clear();
    std::vector<std::vector<cv::Point>> contours;
    if (image.type() != CV_8UC1 || image.empty()) return contours;
    const int rows = image.rows;
    const int cols = image.cols;

    // The next boundary pixel after p: the first foreground neighbour turning
    // from the one just before dir against the index order; dir then points
    // back to p. A pixel without foreground neighbours is its own successor.
    auto get_next = [&image, rows, cols](cv::Point p, int& dir) -> cv::Point {
        for (int tries = 0; tries < 8; ++tries) {
            dir = dir == 0 ? 7 : dir - 1;
            const cv::Point nextP = p + kNeighbourOffsets[dir];
            if (nextP.x < 0 || nextP.x >= cols || nextP.y < 0 || nextP.y >= rows) continue;
            if (image.at<uchar>(nextP) != 0) {
                dir = (dir + 4) % 8;
                return nextP;
            }
        }
        return p;
    };

    cv::Mat contoursMap = cv::Mat::zeros(image.size(), CV_8U);
    // Every step marks a new pixel or ends, so a trace ends within the image's pixel count.
    auto trace = [&](cv::Point p, int dir) {
        std::vector<cv::Point> contour = {p};
        for (;;) {
            const cv::Point nextP = get_next(p, dir);
            if (contoursMap.at<uchar>(nextP) != 0) break;
            contour.push_back(nextP);
            contoursMap.at<uchar>(nextP) = 255;
            p = nextP;
        }
        contours.push_back(std::move(contour));
    };

    int componentId = -1;
    for (int y = 0; y < rows; ++y) {
        const uchar* row = image.ptr<uchar>(y);
        const uchar* marks = contoursMap.ptr<uchar>(y);
        bool inside = false;
        for (int x = 0; x + 1 < cols; ++x) {
            if (row[x] != 0 && !inside && marks[x] == 0) {
                ++componentId;
                ids.push_back(componentId);
                contoursMap.at<uchar>(y, x) = 255;
                trace({x, y}, 6);
            }
            inside = row[x] != 0;
            // The start is not marked first: the trace runs until it meets any marked pixel.
            if (inside && row[x + 1] == 0 && marks[x] == 0) {
                ids.push_back(componentId);
                trace({x, y}, 2);
            }
        }
    }
    return contours;
}

void splitContoursAtBorder(const std::vector<std::vector<cv::Point>>& contours, cv::Size size,
                           std::vector<std::vector<cv::Point>>& segments, std::vector<int>& ids)
{
    segments.clear();
    ids.clear();
    for (std::size_t id = 0; id < contours.size(); ++id) {
        const std::vector<cv::Point>& contour = contours[id];
        const int n = static_cast<int>(contour.size());
        PoolVector<char> on_board(contour.size(), 0);
        int segBegin = -1;
        for (int i = 0; i < n; ++i) {
            const cv::Point& p = contour[static_cast<std::size_t>(i)];
            const bool border = p.x == 0 || p.x == size.width - 1 || p.y == 0 || p.y == size.height - 1;
            on_board[static_cast<std::size_t>(i)] = border ? 1 : 0;
            if (!border && segBegin < 0) segBegin = i;
        }
        if (segBegin < 0) continue;  // wholly on the border, or empty

        std::vector<BorderRun> runs;
        for (const BorderRun& run : borderRuns(on_board, segBegin)) {
            int length = run.last - run.first;
            if (length < 0) length += n;
            if (length >= 3) runs.push_back(run);  // up to three points do not cut the contour
        }
        if (runs.empty()) {
            std::vector<cv::Point> closed = contour;
            closed.push_back(contour.front());
            segments.push_back(std::move(closed));
            ids.push_back(static_cast<int>(id));
            continue;
        }
        for (std::size_t k = 1; k < runs.size(); ++k) {
            segments.push_back(contourStretch(contour, runs[k - 1].last, runs[k].first));
            ids.push_back(static_cast<int>(id));
        }
        segments.push_back(contourStretch(contour, runs.back().last, runs.front().first));
        ids.push_back(static_cast<int>(id));
    }
}
