// The colour matrix and the range a check uses: from --matrix and --range, and the stream's
// tags where those options leave it to the stream.
#pragma once

#include <string>

#include "tools/tambril_check/check/colour_matrix.h"
#include "tools/tambril_check/input/frame_source.h"
#include "tools/tambril_check/check/check_settings.h"

// Where a choice came from.
enum class ChoiceSource { Default, Option, StreamTag };
const char* ChoiceSourceText(ChoiceSource source);  // "default", "option", "stream tag"

struct ColourChoice {
    ColourMatrix matrix = ColourMatrix::Filter;
    ChoiceSource matrixSource = ChoiceSource::Default;
    std::string matrixTag;                   // the stream's tag, when it chose the matrix
    bool fullRange = false;
    ChoiceSource rangeSource = ChoiceSource::Default;
    // "--range full: the stream is tagged limited; checking as full" when --range names a
    // range the stream's tag contradicts; empty otherwise.
    std::string rangeMismatch;
};

// --matrix stream: bt709 and bt2020nc take those standards; bt470bg and smpte170m (BT.601
// matrices) take the filter's own weights, and so does a stream without a tag (no tag,
// "unknown", "unspecified": the default, as without --matrix). --range stream: the stream's
// tag, limited when it has none. Throws UsageError naming a stream matrix the check does
// not test with.
ColourChoice ChooseColour(MatrixOption matrix, RangeOption range, const SourceInfo& info);

// "limited" or "full".
const char* RangeName(bool fullRange);
