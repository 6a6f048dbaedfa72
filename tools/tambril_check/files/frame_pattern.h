// The names of the pictures of single frames: a pattern with one %d for the frame's number.
#pragma once

#include <cstdint>
#include <string>

// "frame_%05d.png": exactly one %d, with an optional 0 flag and width, in the file's name
// (not in a folder's); %% for a percent sign. Throws UsageError.
void CheckFramePattern(const std::string& pattern);
std::string FormatFramePattern(const std::string& pattern, std::int64_t frame);
// Whether `name` (a file name without its folder) is the name of some frame's picture.
bool FramePatternMatches(const std::string& pattern, const std::string& name);
