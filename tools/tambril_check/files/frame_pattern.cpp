// The names of the pictures of single frames.
#include "tools/tambril_check/files/frame_pattern.h"

#include "tools/tambril_check/base/errors.h"
#include "tools/tambril_check/files/platform.h"

namespace {

// Finds the one conversion; returns its position and length, width and zero flag.
struct PatternConversion {
    std::size_t position = std::string::npos;
    std::size_t length = 0;
    int width = 0;
    bool zero = false;
};

// Scans from the left, stepping over "%%" as a pair, and throws on a second conversion or a
// malformed one. "frame_%05d.png" gives position 6, length 4, width 5 and the zero flag; without a
// conversion the position stays npos.
PatternConversion FindConversion(const std::string& pattern) {
    PatternConversion found;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        PatternConversion here;
        here.position = i;
        if (j < pattern.size() && pattern[j] == '0') {
            here.zero = true;
            ++j;
        }
        // The bound on width ends the loop before a long run of digits can overflow the int;
        // anything above 20 is then refused below.
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && here.width < 100) {
            here.width = here.width * 10 + (pattern[j++] - '0');
        }
        if (j >= pattern.size() || pattern[j] != 'd' || here.width > 20) {
            throw UsageError("--png \"" + pattern + "\": only %d, %0Nd or %Nd (and %% for %) may follow a %");
        }
        if (found.position != std::string::npos) {
            throw UsageError("--png \"" + pattern + "\" has more than one %d");
        }
        here.length = j + 1 - i;
        found = here;
        i = j;
    }
    return found;
}

}  // namespace

void CheckFramePattern(const std::string& pattern) {
    const PatternConversion conversion = FindConversion(pattern);
    if (conversion.position == std::string::npos) {
        throw UsageError("--png \"" + pattern + "\" needs a %d for the frame number, e.g. frame_%05d.png");
    }
    const std::size_t separator = pattern.find_last_of(PathSeparators);
    // A separator after the conversion means that the number stands in a folder's name.
    // PictureFiles relies on this refusal, as it stages and renames within one folder.
    if (separator != std::string::npos && separator > conversion.position) {
        throw UsageError("--png \"" + pattern + "\": the frame number goes in the file's name, not in a folder's");
    }
    if (separator == pattern.size() - 1) throw UsageError("--png \"" + pattern + "\" names a folder, not a file");
}

namespace {

// Only for text on either side of the conversion, where FindConversion has let a percent sign pass
// only as a pair.
std::string Unescape(const std::string& text) {  // "%%" is "%"
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return out;
}

}  // namespace

// Cuts the fixed text off both ends, reads what is left as a number and formats it again. The last
// comparison decides: "frame_7.png" has the right ends for "frame_%05d.png", but 7 formats as
// "frame_00007.png", so it does not match.
bool FramePatternMatches(const std::string& pattern, const std::string& name) {
    const std::size_t separator = pattern.find_last_of(PathSeparators);
    const std::string last = separator == std::string::npos ? pattern : pattern.substr(separator + 1);
    const PatternConversion conversion = FindConversion(last);
    if (conversion.position == std::string::npos) return false;
    const std::string prefix = Unescape(last.substr(0, conversion.position));
    const std::string suffix = Unescape(last.substr(conversion.position + conversion.length));
    // Equal sizes fail as well, since at least one character must remain for the number. This also
    // keeps the prefix and the suffix from overlapping in a short name.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // A width without the zero flag pads with spaces. If nothing but spaces is left, the erase
    // empties the string and the next line refuses it.
    number.erase(0, number.find_first_not_of(' '));
    // 18 digits fit in 64 bits, so stoll cannot throw for range.
    if (number.empty() || number.size() > 18 || number.find_first_not_of("0123456789") != std::string::npos) return false;
    return FormatFramePattern(last, std::stoll(number)) == name;
}

// The width is a minimum: with %05d frame 42 becomes "00042" and frame 123456 keeps its six
// digits.
std::string FormatFramePattern(const std::string& pattern, std::int64_t frame) {
    const PatternConversion conversion = FindConversion(pattern);
    std::string number = std::to_string(frame);
    if (static_cast<int>(number.size()) < conversion.width) {
        number.insert(0, conversion.width - number.size(), conversion.zero ? '0' : ' ');
    }
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (i == conversion.position) {
            out += number;
            // One less than the length, because the loop's own step adds the last one.
            i += conversion.length - 1;
        } else if (pattern[i] == '%') {
            out += '%';
            ++i;  // "%%"
        } else {
            out += pattern[i];
        }
    }
    return out;
}
