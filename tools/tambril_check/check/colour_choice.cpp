/*
 * Settles the matrix first and then the range, independently of each other. The choice starts out
 * as filter weights and limited range, both marked as defaults, and each step overwrites only what
 * an option or a stream tag decides, so an untouched source still says "default". The stream's
 * tags are consulted for the matrix only under the stream option; for the range they are also
 * compared with an explicit option, to report a contradiction.
 */
#include "tools/tambril_check/check/colour_choice.h"

const char* ChoiceSourceText(ChoiceSource source) {
    switch (source) {
        case ChoiceSource::Option: return "option";
        case ChoiceSource::StreamTag: return "stream tag";
        default: return "default";
    }
}

const char* RangeName(bool fullRange) { return fullRange ? "full" : "limited"; }

ColourChoice ChooseColour(MatrixOption matrix, RangeOption range, const SourceInfo& info) {
    ColourChoice choice;
    switch (matrix) {
        case MatrixOption::Default:
            break;
        case MatrixOption::Filter:
            choice.matrixSource = ChoiceSource::Option;
            break;
        case MatrixOption::Bt709:
            choice.matrix = ColourMatrix::Bt709;
            choice.matrixSource = ChoiceSource::Option;
            break;
        case MatrixOption::Bt2020nc:
            choice.matrix = ColourMatrix::Bt2020nc;
            choice.matrixSource = ChoiceSource::Option;
            break;
        case MatrixOption::Stream: {
            const std::string& tag = info.matrixTag;
            if (tag.empty() || tag == "unknown" || tag == "unspecified") break;  // untagged: the default
            if (tag == "bt709") {
                choice.matrix = ColourMatrix::Bt709;
            } else if (tag == "bt2020nc") {
                choice.matrix = ColourMatrix::Bt2020nc;
            } else if (tag != "bt470bg" && tag != "smpte170m") {
                // The two tags excepted here keep the filter matrix already in `choice`, but still
                // go on to be recorded below as the stream's own choice, unlike an untagged
                // stream.
                throw UsageError("--matrix stream: the stream's colour matrix is " + tag +
                                 ", which tambril-check does not test with; give --matrix filter, bt709 or bt2020nc "
                                 "to check it with one of those");
            }
            choice.matrixSource = ChoiceSource::StreamTag;
            choice.matrixTag = tag;
            break;
        }
    }
    // With an unknown tag neither field is touched, which leaves limited range with the source
    // "default".
    if (range == RangeOption::Stream) {
        if (info.rangeTag != RangeTag::Unknown) {
            choice.fullRange = info.rangeTag == RangeTag::Full;
            choice.rangeSource = ChoiceSource::StreamTag;
        }
        return choice;
    }
    choice.fullRange = range == RangeOption::Full;
    choice.rangeSource = ChoiceSource::Option;
    // An untagged stream cannot contradict the option. When the tag does, the option still wins
    // and only the message is added; as there are two ranges, the tagged one is the opposite of
    // the one used.
    if (info.rangeTag != RangeTag::Unknown && (info.rangeTag == RangeTag::Full) != choice.fullRange) {
        const std::string used = RangeName(choice.fullRange);
        choice.rangeMismatch = "--range " + used + ": the stream is tagged " + RangeName(!choice.fullRange) +
                               "; checking as " + used;
    }
    return choice;
}
