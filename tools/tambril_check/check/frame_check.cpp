/*
 * Tests a frame's pixels against the clip bounds row by row, and gathers the counts, each
 * channel's extremes and the rectangle around the kept pixels. The constructor flattens the area
 * into sorted stretches per row, so the work on a frame never looks at rectangles again. Check
 * then takes each row one of two ways: straight from the samples when the whole row is in the area
 * and the converter can, otherwise converted into row_ and counted stretch by stretch. Both ways
 * add to the same totals. row_ is scratch shared by calls, so one checker must not check two
 * frames at once.
 */
#include "tools/tambril_check/check/frame_check.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tools/tambril_check/check/x86/sample_count_avx512.h"

namespace {

// The path is matched by address, not by name, so a copy of a list entry is refused. Availability
// is asked here because running a row whose instructions the CPU lacks would crash.
CountRow ChosenRow(const CountPath* path, ColourMatrix matrix) {
    if (path == nullptr) return BestMatrixCountRow(matrix);
    const CountPathList list = MatrixCountPaths(matrix);
    if (std::none_of(list.paths, list.paths + list.count, [&](const CountPath& p) { return &p == path; })) {
        throw std::invalid_argument(std::string("the count row \"") + path->name + "\" is not one of the " +
                                    MatrixName(matrix) + " rows");
    }
    if (!path->available()) {
        throw std::invalid_argument(std::string("the count row \"") + path->name + "\" does not run on this CPU");
    }
    return path->row;
}

}  // namespace

// format_ is a reference, so the caller's format must outlive the checker. direct_ reads
// converter_ and so relies on being declared after it. Naming a count path turns direct counting
// off, since otherwise another routine would do most of the counting.
FrameChecker::FrameChecker(const Y4mFormat& format, const ClipSettings& settings, const CheckArea& area,
                           const CountPath* countPath, ColourMatrix matrix, const char* conversion)
    : format_(format), settings_(settings), countRow_(ChosenRow(countPath, matrix)), converter_(format, conversion),
      direct_(converter_.CountsDirect() && countPath == nullptr && matrix == ColourMatrix::Filter),
      row_(format.width) {
    const std::string frameSize = std::to_string(format.width) + "x" + std::to_string(format.height);
    const PixelRect whole{0, 0, format.width, format.height};
    const PixelRect region = area.hasRegion ? area.region : whole;
    if (region.x + region.width > format.width || region.y + region.height > format.height) {
        throw UsageError("--region " + RectText(region) + " reaches outside the " + frameSize + " frame");
    }
    for (const PixelRect& e : area.exclude) {
        // Only the rectangle's start is tested: one that begins inside and runs over the edge is
        // accepted, and the sweep below cuts it off at the region's end.
        if (e.x >= format.width || e.y >= format.height) {
            throw UsageError("--exclude " + RectText(e) + " lies wholly outside the " + frameSize + " frame");
        }
    }
    // Each row's stretches: the region's columns less the excluded rectangles over that row.
    rowStart_.assign(static_cast<std::size_t>(format.height) + 1, 0);
    std::vector<Stretch> cuts;
    for (int r = 0; r < format.height; ++r) {
        rowStart_[r] = stretches_.size();
        if (r < region.y || r >= region.y + region.height) continue;
        cuts.clear();
        for (const PixelRect& e : area.exclude) {
            if (r >= e.y && r < e.y + e.height) cuts.push_back({e.x, e.x + e.width});
        }
        std::sort(cuts.begin(), cuts.end(), [](const Stretch& a, const Stretch& b) { return a.x0 < b.x0; });
        // x is the first column not yet decided. With columns 0 to 10 and cuts [2, 5) and [4, 7),
        // the sweep stores [0, 2), moves x to 5, stores nothing for the second cut, moves x to 7,
        // and the line after the loop stores [7, 10). The max keeps x from moving back when a cut
        // ends inside an earlier one or left of the region.
        std::int32_t x = region.x;
        const std::int32_t end = region.x + region.width;
        for (const Stretch& cut : cuts) {
            if (cut.x0 > x) stretches_.push_back({x, std::min(cut.x0, end)});
            x = std::max(x, cut.x1);
            if (x >= end) break;
        }
        if (x < end) stretches_.push_back({x, end});
        for (std::size_t i = rowStart_[r]; i < stretches_.size(); ++i) {
            areaPixels_ += static_cast<std::uint64_t>(stretches_[i].x1 - stretches_[i].x0);
        }
    }
    // One entry past the last row, so that row r + 1 gives the end of row r's stretches for the
    // last row too.
    rowStart_[format.height] = stretches_.size();
    if (areaPixels_ == 0) throw UsageError("--exclude leaves no pixel of the " + frameSize + " frame to check");
}

KeptSpan FrameChecker::CountArea(int r, const YCbCrPixel* pixels, ClipCounts& found, std::uint8_t* kept) const {
    // The count row is handed the stretches alone, so the gaps between them must be cleared here.
    if (kept) std::memset(kept, 0, static_cast<std::size_t>(format_.width));
    KeptSpan span{-1, -1};
    for (std::size_t i = rowStart_[r]; i < rowStart_[r + 1]; ++i) {
        const Stretch& s = stretches_[i];
        const KeptSpan part = countRow_(pixels + s.x0, s.x1 - s.x0, settings_, found, kept ? kept + s.x0 : nullptr);
        if (part.first < 0) continue;
        // The count row numbers columns from the stretch's start: a hit at 3 in a stretch from 100
        // is column 103. Stretches run left to right, so the first hit stays and the last is
        // overwritten.
        if (span.first < 0) span.first = s.x0 + part.first;
        span.last = s.x0 + part.last;
    }
    return span;
}

void FrameChecker::ConvertRow(const Y4mFrame& frame, std::int64_t number, int row, YCbCrPixel* out) {
    try {
        converter_.ConvertRow(frame, row, out);
    } catch (const InputError& error) {
        // The converter knows the plane, row and column but not the frame, so its number is added
        // here.
        throw InputError("frame " + std::to_string(number) + ": " + error.what());
    }
}

void FrameChecker::CountWholeRows(const Y4mFrame& frame, std::int64_t number, int r, int rows, ClipCounts& found,
                                  std::uint8_t* kept, KeptSpan* spans) {
    const int width = format_.width;
    try {
        // Both rows stop at the same column, counted, and the loop finishes each from there. spans
        // needs two entries even for one row, because both are passed on.
        const int counted = converter_.CountDirect(frame, r, rows == 2, settings_, found, kept,
                                                   kept ? kept + width : nullptr, spans[0], spans[1]);
        for (int i = 0; i < rows && counted < width; ++i) {  // the tails, converted
            converter_.ConvertFrom(frame, r + i, counted, row_.data());
            std::uint8_t* const rowKept = kept ? kept + static_cast<std::size_t>(i) * width + counted : nullptr;
            const KeptSpan part = countRow_(row_.data() + counted, width - counted, settings_, found, rowKept);
            if (part.first < 0) continue;
            if (spans[i].first < 0) spans[i].first = counted + part.first;
            spans[i].last = counted + part.last;
        }
    } catch (const InputError& error) {
        throw InputError("frame " + std::to_string(number) + ": " + error.what());
    }
}

void FrameChecker::PictureRow(const Y4mFrame& frame, std::int64_t number, int row, YCbCrPixel* pixels,
                              std::uint8_t* kept) {
    // Unlike Check, this converts rows outside the area too, so a bad sample there throws.
    ConvertRow(frame, number, row, pixels);
    ClipCounts ignored;
    CountArea(row, pixels, ignored, kept);
}

FrameCounts FrameChecker::Check(const Y4mFrame& frame, std::int64_t number, std::uint8_t* keptMask) {
    const int width = format_.width;
    FrameCounts counts;
    counts.pixels = areaPixels_;
    YCbCrPixel* const row = row_.data();
    // One pass per row: the decision, each channel's side and extremes, and where the kept
    // pixels lie. Counted from converted pixels it costs the same whatever share of the frame
    // clips; counted straight from the samples, blocks plainly inside every bound cost less.
    ClipCounts found;
    // Rows arrive in rising order, so the first with a kept pixel fixes top and the latest sets
    // bottom.
    const auto addSpan = [&counts](int r, KeptSpan span) {
        if (span.first < 0) return;
        if (counts.top < 0) {
            counts.top = r;
            counts.left = span.first;
            counts.right = span.last;
        }
        counts.bottom = r;
        if (span.first < counts.left) counts.left = span.first;
        if (span.last > counts.right) counts.right = span.last;
    };
    for (int r = 0; r < format_.height; ++r) {
        std::uint8_t* const mask = keptMask ? keptMask + static_cast<std::size_t>(r) * width : nullptr;
        if (rowStart_[r] == rowStart_[r + 1]) {  // a row the area leaves out: not even converted
            if (mask) std::memset(mask, 0, static_cast<std::size_t>(width));
            continue;
        }
        if (direct_ && WholeRow(r)) {
            // In 4:2:0 the two rows that share their chroma are counted together.
            const bool pair = format_.chromaShiftX == 1 && format_.chromaShiftY == 1 && r % 2 == 0 &&
                              r + 1 < format_.height && WholeRow(r + 1);
            const int rows = pair ? 2 : 1;
            KeptSpan spans[2] = {{-1, -1}, {-1, -1}};
            CountWholeRows(frame, number, r, rows, found, mask, spans);
            for (int i = 0; i < rows; ++i) addSpan(r + i, spans[i]);
            // The loop's own step adds the other row. At height 5, rows 0-1 and 2-3 go as pairs
            // and row 4 alone.
            r += rows - 1;
            continue;
        }
        ConvertRow(frame, number, r, row);
        addSpan(r, CountArea(r, row, found, mask));
    }
    counts.outOfRange = found.kept;
    for (int c = 0; c < ChannelCount; ++c) {
        counts.below[c] = found.below[c];
        counts.above[c] = found.above[c];
        counts.least[c] = found.least[c];
        counts.most[c] = found.most[c];
    }
    return counts;
}
