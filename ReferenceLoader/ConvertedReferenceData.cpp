// Line sets built from contours, adding lines, and the validity of positions.
#include "ReferenceLoader/ConvertedReferenceData.h"

#include <cmath>

namespace {

// Both contour families build the same lines; only their allocators differ.
template <typename Contours>
void buildLines(const Contours& contours, ArenaVector<ConductorLine>& lines)
{
    lines.resize(contours.size());
    for (std::size_t i = 0; i < contours.size(); ++i) {
        ConductorLine& line = lines[i];
        line.id = static_cast<int>(i);
        line.points.assign(contours[i].begin(), contours[i].end());
    }
}

}  // namespace

bool isValidPosition(const PolylinePosition& position) { return position.segment >= 0 && !std::isnan(position.t); }

LineSet::LineSet(const ArenaContourList& contours)
{
    buildLines(contours, lines);
    nextId = static_cast<int>(contours.size());
}

LineSet::LineSet(const ContourList& contours)
{
    buildLines(contours, lines);
    nextId = static_cast<int>(contours.size());
}

void LineSet::add(const ConductorLine& line)
{
    lines.push_back(line);
    lines.back().id = nextId;
    ++nextId;
}
