// The timeline drawn as SVG.
#pragma once

#include <cstdint>
#include <string>

#include "tools/tambril_check/base/language.h"
#include "tools/tambril_check/check/timeline.h"

// The plot as a self-contained SVG document (or an <svg> element to put in HTML): share of
// clipping pixels against frame, one line per channel and side and one for all, the
// allowed share across it, axes, a legend, and a row under the axis that marks the frames
// with decode errors. frames: the run's length (the x axis); maxSharePercent < 0 draws no
// allowed line; incomplete: why the run ended early, written across the plot ("" when it
// did not); language: of the labels (each line's data-series keeps its English name).
std::string TimelineSvg(const Timeline& timeline, std::int64_t frames, double maxSharePercent, bool standalone,
                        const std::string& incomplete = "", Language language = Language::En);
