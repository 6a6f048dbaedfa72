// TAMBRIL — colour-range diagnostic filter.
#include "tools/tambril_check/frame_check.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tools/tambril_check/x86/sample_count_avx512.h"

namespace {

// A null path means the caller leaves the choice to BestMatrixCountRow. A path that is given has
// to be an entry of MatrixCountPaths(matrix) itself: entries are compared by address, so a copy
// with the same name and row is refused.
CountRow ChosenRow(const CountPath* path, ColourMatrix matrix) {
    if (path == nullptr) return BestMatrixCountRow(matrix);
    const CountPathList list = MatrixCountPaths(matrix);
    if (std::none_of(list.paths, list.paths + list.count, [&](const CountPath& p) { return &p == path; })) {
        throw std::invalid_argument(std::string("the count row \"") + path->name + "\" is not one of the " +
                                    MatrixName(matrix) + " rows");
    }
    // Asked before the row is handed out, so a row this CPU cannot run ends in an error here and
    // not in the middle of a frame.
    if (!path->available()) {
        throw std::invalid_argument(std::string("the count row \"") + path->name + "\" does not run on this CPU");
    }
    return path->row;
}

std::string RectText(const PixelRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

}  // namespace

// Turns the region and exclusions into stretches_, indexed by rowStart_, which CountArea and Check
// then read for every frame. direct_ reads converter_, so converter_ must stay declared before it
// in the class. A count path named by the caller turns direct counting off, since CountDirect
// would bypass the row asked for.
FrameChecker::FrameChecker(const Y4mFormat& format, const ClipSettings& settings, const CheckArea& area,
                           const CountPath* countPath, ColourMatrix matrix)
    : format_(format), settings_(settings), countRow_(ChosenRow(countPath, matrix)), converter_(format),
      direct_(converter_.CountsDirect() && countPath == nullptr && matrix == ColourMatrix::Filter),
      row_(format.width) {
    const std::string frameSize = std::to_string(format.width) + "x" + std::to_string(format.height);
    const PixelRect whole{0, 0, format.width, format.height};
    const PixelRect region = area.hasRegion ? area.region : whole;
    if (region.x + region.width > format.width || region.y + region.height > format.height) {
        throw UsageError("--region " + RectText(region) + " reaches outside the " + frameSize + " frame");
    }
    // An exclusion may hang over the frame's edge, since the sweep below cuts it to the region;
    // only one starting at or past the right or bottom edge is refused.
    for (const PixelRect& e : area.exclude) {
        if (e.x >= format.width || e.y >= format.height) {
            throw UsageError("--exclude " + RectText(e) + " lies wholly outside the " + frameSize + " frame");
        }
    }
    // Each row's stretches: the region's columns less the excluded rectangles over that row.
    rowStart_.assign(static_cast<std::size_t>(format.height) + 1, 0);
    std::vector<Stretch> cuts;
    for (int r = 0; r < format.height; ++r) {
        // Recorded before the region test, so a row outside the region still gets an entry, with
        // an empty range: row r owns stretches_ from rowStart_[r] up to, not including,
        // rowStart_[r + 1].
        rowStart_[r] = stretches_.size();
        if (r < region.y || r >= region.y + region.height) continue;
        cuts.clear();
        for (const PixelRect& e : area.exclude) {
            if (r >= e.y && r < e.y + e.height) cuts.push_back({e.x, e.x + e.width});
        }
        // The sweep below goes left to right once, which works for overlapping cuts only when they
        // come in order of their left edge.
        std::sort(cuts.begin(), cuts.end(), [](const Stretch& a, const Stretch& b) { return a.x0 < b.x0; });
        std::int32_t x = region.x;
        const std::int32_t end = region.x + region.width;
        // x is the first column not yet decided. With region columns 0 to 100 and cuts 10-30,
        // 20-50 and 90-120, this keeps {0, 10} and {50, 90}: the second cut adds nothing but moves
        // x to 50, and the third moves it to 120, past the end.
        for (const Stretch& cut : cuts) {
            if (cut.x0 > x) stretches_.push_back({x, std::min(cut.x0, end)});
            // The maximum keeps x from moving back for a cut that lies inside an earlier one or
            // left of the region.
            x = std::max(x, cut.x1);
            if (x >= end) break;
        }
        if (x < end) stretches_.push_back({x, end});
        for (std::size_t i = rowStart_[r]; i < stretches_.size(); ++i) {
            areaPixels_ += static_cast<std::uint64_t>(stretches_[i].x1 - stretches_[i].x0);
        }
    }
    // Closes the last row's range, so that r + 1 is a valid index for every row.
    rowStart_[format.height] = stretches_.size();
    // With both shifts 1, two luma rows share one chroma row, so its terms are worth keeping
    // between them. A frame narrower than 32 pixels leaves the buffer empty, which CountWholeRow
    // takes as nothing to keep.
    if (direct_ && format.chromaShiftX == 1 && format.chromaShiftY == 1) {
        chromaTerms_.resize(static_cast<std::size_t>(format.width / 32) * ChromaTermsPerBlock);
    }
    if (areaPixels_ == 0) throw UsageError("--exclude leaves no pixel of the " + frameSize + " frame to check");
}

// Counts one converted row, stretch by stretch, adding to `found`. countRow_ gives positions from
// the pointer it was handed, so each is moved by the stretch's start: {3, 7} in a stretch at
// column 50 becomes {53, 57}. A negative first means that nothing was kept.
KeptSpan FrameChecker::CountArea(int r, const YCbCrPixel* pixels, ClipCounts& found, std::uint8_t* kept) const {
    // Columns between stretches are never passed to countRow_, so their mask bytes must be cleared
    // here.
    if (kept) std::memset(kept, 0, static_cast<std::size_t>(format_.width));
    KeptSpan span{-1, -1};
    for (std::size_t i = rowStart_[r]; i < rowStart_[r + 1]; ++i) {
        const Stretch& s = stretches_[i];
        const KeptSpan part = countRow_(pixels + s.x0, s.x1 - s.x0, settings_, found, kept ? kept + s.x0 : nullptr);
        if (part.first < 0) continue;
        if (span.first < 0) span.first = s.x0 + part.first;
        span.last = s.x0 + part.last;
    }
    return span;
}

void FrameChecker::ConvertRow(const Y4mFrame& frame, std::int64_t number, int row, YCbCrPixel* out) {
    try {
        converter_.ConvertRow(frame, row, out);
    } catch (const InputError& error) {
        throw InputError("frame " + std::to_string(number) + ": " + error.what());
    }
}

// Counts a full-width row in two parts: CountDirect takes the leftmost `counted` pixels from the
// samples, then the rest is converted into row_ and goes through countRow_. If 1888 of 1920 are
// counted directly, 32 are left, and their positions are moved by 1888.
KeptSpan FrameChecker::CountWholeRow(const Y4mFrame& frame, std::int64_t number, int r, ClipCounts& found,
                                     std::uint8_t* kept) {
    KeptSpan span{-1, -1};
    int counted = 0;
    try {
        const int chromaRow = r >> format_.chromaShiftY;
        const bool termsKept = !chromaTerms_.empty() && termsRow_ == chromaRow;
        // Forgotten before the call, so that if CountDirect throws, half-written terms are not
        // taken for a finished chroma row later.
        termsRow_ = -1;
        counted = converter_.CountDirect(frame, r, settings_, found, kept, span,
                                         chromaTerms_.empty() ? nullptr : chromaTerms_.data(), termsKept);
        termsRow_ = chromaTerms_.empty() ? -1 : chromaRow;
        converter_.ConvertFrom(frame, r, counted, row_.data());
    } catch (const InputError& error) {
        throw InputError("frame " + std::to_string(number) + ": " + error.what());
    }
    const int rest = format_.width - counted;
    if (rest == 0) return span;
    const KeptSpan part = countRow_(row_.data() + counted, rest, settings_, found, kept ? kept + counted : nullptr);
    if (part.first >= 0) {
        if (span.first < 0) span.first = counted + part.first;
        span.last = counted + part.last;
    }
    return span;
}

// Converts into the caller's buffer and marks the kept pixels within the same area as Check; the
// counts themselves are dropped.
void FrameChecker::PictureRow(const Y4mFrame& frame, std::int64_t number, int row, YCbCrPixel* pixels,
                              std::uint8_t* kept) {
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
    // In a frame two rows high both rows use chroma row 0, so without this the next frame's first
    // row would match and reuse the old frame's terms.
    termsRow_ = -1;  // a new frame's chroma
    for (int r = 0; r < format_.height; ++r) {
        std::uint8_t* const mask = keptMask ? keptMask + static_cast<std::size_t>(r) * width : nullptr;
        if (rowStart_[r] == rowStart_[r + 1]) {  // a row the area leaves out: not even converted
            if (mask) std::memset(mask, 0, static_cast<std::size_t>(width));
            continue;
        }
        // CountWholeRow takes no column limits, so it may only be used when a single stretch
        // covers the full width.
        const bool wholeRow = rowStart_[r + 1] - rowStart_[r] == 1 && stretches_[rowStart_[r]].x0 == 0 &&
                              stretches_[rowStart_[r]].x1 == width;
        KeptSpan span;
        if (direct_ && wholeRow) {
            span = CountWholeRow(frame, number, r, found, mask);
        } else {
            ConvertRow(frame, number, r, row);
            span = CountArea(r, row, found, mask);
        }
        if (span.first < 0) continue;
        // A negative top means no row has had a kept pixel yet; the first that does sets left and
        // right, which later rows can only widen.
        if (counts.top < 0) {
            counts.top = r;
            counts.left = span.first;
            counts.right = span.last;
        }
        counts.bottom = r;
        if (span.first < counts.left) counts.left = span.first;
        if (span.last > counts.right) counts.right = span.last;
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
