// 8-connected region labels numbered in the order of 2x2 blocks.
#include "ReferenceLoader/RegionLabels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

int findRoot(const std::vector<int>& parent, int i)
{
    while (parent[static_cast<std::size_t>(i)] != i) i = parent[static_cast<std::size_t>(i)];
    return i;
}

// Joins the sets of a and b under the smaller root; returns it.
int unite(std::vector<int>& parent, int a, int b)
{
    a = findRoot(parent, a);
    b = findRoot(parent, b);
    const int root = std::min(a, b);
    parent[static_cast<std::size_t>(a)] = root;
    parent[static_cast<std::size_t>(b)] = root;
    return root;
}

// Asks for the cache lines of one row of cols pixels.
void prefetchRow(const uchar* row, int cols)
{
    for (int x = 0; x < cols; x += 64) __builtin_prefetch(row + x);
    __builtin_prefetch(row + cols - 1);
}

// The first x from x on whose pixel is foreground, or cols; eight pixels are
// tested at once while they are all background.
int nextForeground(const uchar* row, int x, int cols)
{
    while (x + 8 <= cols) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, row + x, sizeof(eight));
        if (eight != 0) break;
        x += 8;
    }
    while (x < cols && row[x] == 0) ++x;
    return x;
}

}  // namespace

// A raster pass gives each foreground pixel a provisional label (0 is the
// background): a pixel whose upper neighbour is foreground belongs with it,
// as do all its other earlier neighbours, which touch that one; otherwise the
// left or upper-left neighbour decides and the upper-right one may join a
// second set. The regions are then numbered in the order of their first 2x2
// block (rows in pairs, blocks left to right), which is the numbering of
// OpenCV's block-based labelling: all foreground pixels of one block touch,
// so a block holds one region only and no two regions share a first block.
RegionLabels::RegionLabels(const cv::Mat& image) : rows_(image.rows), cols_(image.cols)
{
    CV_Assert(image.type() == CV_8UC1);
    const std::size_t count = static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_);
    // No pixel, no region. An image may have rows of no columns: they hold no
    // byte to read or ask for.
    if (count == 0) return;
    const int blocksPerRow = (cols_ + 1) / 2;
    provisional_.assign(count, 0);
    std::vector<int> parent(1, 0);
    std::vector<int> firstBlock(1, 0);  // by provisional label: the smallest block index met
    // The window is a few bytes of each of many rows of a large panel image,
    // each row on a page of its own: rows a little ahead are asked for early,
    // so that their misses overlap the work on this one.
    constexpr int kRowsAhead = 8;
    for (int y = 0; y < std::min(kRowsAhead, rows_); ++y) prefetchRow(image.ptr<uchar>(y), cols_);
    for (int y = 0; y < rows_; ++y) {
        if (y + kRowsAhead < rows_) prefetchRow(image.ptr<uchar>(y + kRowsAhead), cols_);
        const uchar* row = image.ptr<uchar>(y);
        int* here = provisional_.data() + static_cast<std::size_t>(y) * cols_;
        const int* above = y > 0 ? here - cols_ : nullptr;
        const int blockRow = (y / 2) * blocksPerRow;
        for (int x = 0; x < cols_; ++x) {
            if (row[x] == 0) {
                // Background is most of a window and keeps its provisional 0.
                x = nextForeground(row, x, cols_) - 1;
                continue;
            }
            const int up = above ? above[x] : 0;
            const int left = x > 0 ? here[x - 1] : 0;
            const int upLeft = above && x > 0 ? above[x - 1] : 0;
            const int upRight = above && x + 1 < cols_ ? above[x + 1] : 0;
            int label = up;
            if (label == 0) {
                const int side = left != 0 ? left : upLeft;
                if (side != 0 && upRight != 0)
                    label = unite(parent, side, upRight);
                else
                    label = side != 0 ? side : upRight;
            }
            const int block = blockRow + x / 2;
            if (label == 0) {
                label = static_cast<int>(parent.size());
                parent.push_back(label);
                firstBlock.push_back(block);
            } else {
                int& first = firstBlock[static_cast<std::size_t>(label)];
                first = std::min(first, block);
            }
            here[x] = label;
        }
    }
    // The regions (roots) ordered by their first block.
    std::vector<std::pair<int, int>> regions;  // first block, root
    for (std::size_t label = 1; label < parent.size(); ++label) {
        const int root = findRoot(parent, static_cast<int>(label));
        int& first = firstBlock[static_cast<std::size_t>(root)];
        first = std::min(first, firstBlock[label]);
    }
    for (std::size_t label = 1; label < parent.size(); ++label) {
        if (parent[label] == static_cast<int>(label)) regions.emplace_back(firstBlock[label], static_cast<int>(label));
    }
    std::sort(regions.begin(), regions.end());
    std::vector<int> number(parent.size(), 0);
    for (std::size_t n = 0; n < regions.size(); ++n) {
        number[static_cast<std::size_t>(regions[n].second)] = static_cast<int>(std::min<std::size_t>(n + 1, 255));
    }
    labelOf_.assign(parent.size(), 0);
    for (std::size_t label = 1; label < parent.size(); ++label) {
        labelOf_[label] =
            static_cast<std::uint8_t>(number[static_cast<std::size_t>(findRoot(parent, static_cast<int>(label)))]);
    }
}

int RegionLabels::grownAt(int x, int y) const
{
    int best = 0;
    for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, rows_ - 1); ++ny) {
        for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, cols_ - 1); ++nx) best = std::max(best, at(nx, ny));
    }
    return best;
}
