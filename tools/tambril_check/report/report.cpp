/*
 * Turns the results of a check into text: one record per frame as CSV or JSON Lines, a closing
 * JSON summary object, and sentences for people in the chosen language. Frame gathers a frame's
 * values in a FrameRecord, and the Fields table then drives both formats, so a column or key is
 * defined in one place. Header and CsvRecord walk the table in column order, while JsonRecord
 * walks it in listed order. The ReportFormatter methods shown after the constructor are const, so
 * a record depends on its arguments and the stored settings and not on earlier frames. Run totals
 * arrive ready in a RunSummary, which Footer, CheckedText and SummaryText only format.
 */
#include "tools/tambril_check/report/report.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <cstdio>

#include "tools/tambril_check/report/messages.h"

#ifndef TAMBRIL_VERSION
#error "the build defines TAMBRIL_VERSION"
#endif

namespace {

// Indexed by the same channel number as the least and most arrays, so the order must stay red,
// green, blue.
const char* const ChannelNames[] = {"r", "g", "b"};

}  // namespace

// The value is already a percentage, not a fraction: 0.5 gives "0.500000", meaning half a percent.
// The six decimals match what MicroPercent prints, so shares and the limit they are held against
// line up.
std::string Percent(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// The value is in millionths of a percent and is split with integer arithmetic, so no rounding
// enters: 2050000 gives 2 and 50000, written "2.050000". The zero padding in %06lld is what keeps
// 50000 from reading as .5.
std::string MicroPercent(std::int64_t value) {
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(value / 1'000'000),
                  static_cast<long long>(value % 1'000'000));
    return text;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // The test above this branch's sibling is on the raw character; the backslash has
            // already been added, so only the character itself is left to write.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Six characters and the terminator fit in eight bytes, since the value here is below
            // 0x20. The unsigned cast in the condition matters where char is signed: a UTF-8 byte
            // such as 0xC3 would otherwise be negative and be escaped as a control character.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

// The value is in thousandths: 1500 gives "1.500". The result is also a valid JSON number, which
// the JSON writers rely on when they paste it in without quotes.
std::string ChannelText(std::int32_t scaled) {
    // Widened to 64 bits first, because negating the smallest 32-bit value would overflow in 32
    // bits.
    const std::int64_t v = scaled;
    const std::int64_t magnitude = v < 0 ? -v : v;
    char text[32];
    // The sign is written on its own since the whole part can be zero: -500 splits into 0 and 500,
    // and dividing the signed value would lose the minus. This gives "-0.500".
    std::snprintf(text, sizeof text, "%s%lld.%03lld", v < 0 ? "-" : "", static_cast<long long>(magnitude / 1000),
                  static_cast<long long>(magnitude % 1000));
    return text;
}

std::string ChannelPercent(std::int32_t scaled) {
    char text[32];
    // 4096 on the channel scale is 100 percent and the input is in thousandths, so 4096000 / 40960
    // = 100.000. Values below 0 or above 100 are kept as they are, because showing how far a
    // channel goes out is the purpose.
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(scaled) / 40960.0);
    return text;
}

namespace {

// ,"r_min":..,"r_max":..,..,"r_min_percent":.. for JSON.
std::string ExtremesJson(const std::int32_t* least, const std::int32_t* most) {
    // The text starts with a comma, so it can only follow a member already written in the object.
    std::string json;
    for (int c = 0; c < ChannelCount; ++c) {
        json += std::string(",\"") + ChannelNames[c] + "_min\":" + ChannelText(least[c]) + ",\"" + ChannelNames[c] +
                "_max\":" + ChannelText(most[c]);
    }
    // A second loop rather than more text in the first, so that the percent keys come after the
    // plain keys of all the channels, the same order as in a frame's record.
    for (int c = 0; c < ChannelCount; ++c) {
        json += std::string(",\"") + ChannelNames[c] + "_min_percent\":" + ChannelPercent(least[c]) + ",\"" +
                ChannelNames[c] + "_max_percent\":" + ChannelPercent(most[c]);
    }
    return json;
}

// ,"matrix":..,"range":.. with where each came from, for JSON.
std::string ColourJson(const ColourChoice& c) {
    // Starts with a comma like ExtremesJson. The matrix description and the mismatch text go
    // through JsonString, which adds the quotes; the short names are pasted between quotes written
    // here, so they must not contain characters that JSON needs escaped.
    return std::string(",\"matrix\":\"") + MatrixName(c.matrix) + "\",\"matrix_description\":" +
           JsonString(MatrixDescription(c.matrix)) + ",\"matrix_source\":\"" + ChoiceSourceText(c.matrixSource) +
           "\",\"range\":\"" + RangeName(c.fullRange) + "\",\"range_source\":\"" + ChoiceSourceText(c.rangeSource) +
           "\",\"range_mismatch\":" + (c.rangeMismatch.empty() ? "null" : JsonString(c.rangeMismatch));
}

}  // namespace

// Builds the matrix clause and the range clause, each with where the choice came from. The
// language is a parameter, so the text can be made without a ReportFormatter.
std::string ColourText(const ColourChoice& c, Language language) {
    // Words for the origin of a choice. Any source other than the default or an option counts as a
    // tag, and the tag is named when there is a name; the range call passes an empty one and so
    // gets the unnamed wording.
    const auto from = [language](ChoiceSource source, const std::string& tag) {
        if (source == ChoiceSource::Default) return Say(language, Message::FromDefault);
        if (source == ChoiceSource::Option) return Say(language, Message::FromOption);
        return tag.empty() ? Say(language, Message::FromTag) : Say(language, Message::FromTagNamed, {tag});
    };
    std::string text =
        Say(language, Message::ColourMatrix, {MatrixWords(language, c.matrix), from(c.matrixSource, c.matrixTag)}) +
        Say(language, Message::ColourRange, {RangeWords(language, c.fullRange), from(c.rangeSource, "")});
    // The range has two values, so the one the mismatch speaks of is the opposite of the one in
    // use and can be worded by negating the flag. The text in rangeMismatch serves here only as a
    // sign that there is a mismatch.
    if (!c.rangeMismatch.empty()) text += Say(language, Message::TaggedOther, {RangeWords(language, !c.fullRange)});
    return text;
}

namespace {

bool ChannelOn(const ClipSettings& s, int channel) {
    // Anything that is neither red nor green is taken as blue, so callers must pass a valid
    // channel number.
    return channel == ChannelRed ? s.CheckRed : channel == ChannelGreen ? s.CheckGreen : s.CheckBlue;
}

// A JSON string, or null for an empty one.
std::string JsonStringOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

std::string RectJson(const PixelRect& r) {
    return "{\"x\":" + std::to_string(r.x) + ",\"y\":" + std::to_string(r.y) + ",\"width\":" + std::to_string(r.width) +
           ",\"height\":" + std::to_string(r.height) + "}";
}

double FramesPerSecondOf(const Rational& rate) { return static_cast<double>(rate.num) / static_cast<double>(rate.den); }

// Frames per second to at most three decimals, trailing zeros dropped: "25", "29.97", "23.976".
std::string FramesPerSecondText(const Rational& rate) {
    std::string fps = Fixed(FramesPerSecondOf(rate), 3);
    // The decimal point stops the erasing, so zeros of the whole part survive: "30.000" becomes
    // "30." here and "30" after the next line.
    fps.erase(fps.find_last_not_of('0') + 1);
    if (fps.back() == '.') fps.pop_back();
    return fps;
}

}  // namespace

// The order of the tests matters: a single plane is settled before the shifts are looked at, and
// the vertical shift decides only between 4:2:0 and 4:2:2, once the horizontal shift is neither 2
// nor 0.
const char* ChromaLayoutName(const Y4mFormat& format) {
    if (format.planes == 1) return "mono";
    if (format.chromaShiftX == 2) return "4:1:1";
    if (format.chromaShiftX == 0) return "4:4:4";
    return format.chromaShiftY ? "4:2:0" : "4:2:2";
}

// The frame's time in seconds. Its own timestamp wins when it has one with a usable time base:
// 180000 at 1/90000 gives "2.000000". Otherwise the time follows from the frame number and the
// rate, so frame 50 at 25/1 gives 50 * 1 / 25, also "2.000000".
std::string FrameTime(const Rational& frameRate, std::int64_t frame, const FrameNotes& notes) {
    char text[48];
    if (notes.timed && notes.timeBase.den != 0) {
        std::snprintf(text, sizeof text, "%.6f",
                      static_cast<double>(notes.time) * static_cast<double>(notes.timeBase.num) /
                          static_cast<double>(notes.timeBase.den));
        return text;
    }
    // A zero denominator stands for an unknown rate. The empty text then becomes an empty CSV
    // column and null in JSON.
    if (frameRate.den == 0) return "";
    std::snprintf(text, sizeof text, "%.6f",
                  static_cast<double>(frame) * static_cast<double>(frameRate.den) / static_cast<double>(frameRate.num));
    return text;
}

// The frame number to count the timecode from. With timestamps it follows the time, so a gap in
// the times moves the timecode on as well; without a timestamp or a known rate the plain frame
// number is used.
std::int64_t TimecodeFrame(const Rational& frameRate, std::int64_t frame, const FrameNotes& notes) {
    if (!notes.timed || notes.timeBase.den == 0 || frameRate.den == 0) return frame;
    // time * (num / den) seconds at rate.num / rate.den frames a second, to the nearest frame.
    // A long double's 64-bit significand holds these products exactly for any time a file
    // has (days in 1/90000 s at 120000/1001).
    const long double frames = static_cast<long double>(notes.time) * notes.timeBase.num * frameRate.num /
                               (static_cast<long double>(notes.timeBase.den) * frameRate.den);
    // Times before zero count as frame 0, so the result is never negative on this path.
    return frames <= 0 ? 0 : static_cast<std::int64_t>(std::llround(frames));
}

std::string DurationText(double seconds) {
    // Rounds to whole seconds before the format is chosen, so that 3599.6 becomes 3600 and prints
    // as "1:00:00" rather than "60:00". Adding a half rounds correctly only for durations that are
    // not negative.
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    }
    return text;
}

// The number of decimals is a run-time argument, passed through the * in the format. snprintf cuts
// a number too long for the buffer instead of writing past it.
std::string Fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

namespace {

// The names of a frame's damage, each between `quote`s, joined by `separator`.
std::string DamageNames(const FrameNotes& notes, const char* separator, const char* quote) {
    std::string text;
    for (int k = 0; k < FrameDamageKinds; ++k) {
        // Bit k of the damage mask belongs to name k: a mask of 5 has bits 0 and 2 set and lists
        // names 0 and 2. The order of FrameDamageNames must therefore match the bits.
        if (!(notes.damage & (1u << k))) continue;
        if (!text.empty()) text += separator;
        text += std::string(quote) + FrameDamageNames[k] + quote;
    }
    return text;
}

}  // namespace

// Joined with "+" and not a comma, so that several kinds of damage still fill one CSV column. An
// undamaged frame gives an empty text.
std::string DamageText(const FrameNotes& notes) { return DamageNames(notes, "+", ""); }

// Only the clip part of the settings goes into settings_; the area, the frame list and the allowed
// share have members of their own. The timecode clock is made here once from the frame rate and
// the start timecode, and Frame then asks it for each frame.
ReportFormatter::ReportFormatter(const CheckSettings& settings, const std::string& inputName, ReportFormat reportFormat,
                                 const Y4mFormat& format, const SourceInfo& info, const ColourChoice& colour,
                                 Language language)
    : format_(reportFormat),
      settings_(settings.clip),
      frameRate_(format.frameRate),
      maxShare_(settings.maxShareMicroPercent),
      timecode_(MakeTimecodeClock(format.frameRate, info.startTimecode)),
      inputName_(inputName),
      video_(format),
      info_(info),
      area_(settings.area),
      checkFrames_(settings.checkFrames),
      colour_(colour),
      language_(language) {}

namespace {

// One frame's record, worked out once for either format.
struct FrameRecord {
    std::int64_t frame;
    // These three are references to what the caller of Frame holds, so a record must not outlive
    // that call.
    const FrameCounts& counts;
    const FrameNotes& notes;
    const ClipSettings& settings;
    std::string time, timecode;  // "" when there is none
    bool pass;
};

// How a field is written in JSON: a number, a string or true/false, each null when the
// field has none; one of the numbers of the "box" object (null when nothing is kept); or the
// list of the frame's damage.
enum class JsonShape { Number, String, Boolean, Box, DamageList };

// A field of the report: its name (the CSV column and the JSON key), its place among the CSV
// columns, how JSON writes it, and its value ("" for none: empty in CSV, null in JSON).
struct Field {
    // JsonBox skips the first four characters of this name for fields of the Box shape, so those
    // names must start with "box_".
    const char* name;
    // Must be unique and lie in 0 to FieldCount - 1. It is separate from the field's place in the
    // list: timecode is written third in JSON but sits in column 28.
    int csvColumn;
    JsonShape json;
    // A plain function pointer, which captureless lambdas and template instances both convert to.
    // Everything a value needs must therefore come from the record.
    std::string (*value)(const FrameRecord& record);
};

// Channel and side are template arguments because a Field's function receives nothing but the
// record.
template <int Channel, int Side>  // Side 0: below
std::string SideCount(const FrameRecord& r) {
    const bool on = ChannelOn(r.settings, Channel) && (Side == 0 ? r.settings.CheckLower : r.settings.CheckUpper);
    // A channel or side that is not checked gives an empty text and not "0", so a reader can tell
    // "not looked at" from "nothing found".
    return on ? std::to_string(Side == 0 ? r.counts.below[Channel] : r.counts.above[Channel]) : "";
}
template <int Channel, bool Most>
std::string Extreme(const FrameRecord& r) {
    return ChannelText(Most ? r.counts.most[Channel] : r.counts.least[Channel]);
}
template <int Channel, bool Most>
std::string ExtremePercent(const FrameRecord& r) {
    return ChannelPercent(Most ? r.counts.most[Channel] : r.counts.least[Channel]);
}
// A negative left edge marks a frame in which no pixel was kept; the other edges mean nothing
// then. The edges are inclusive, hence the + 1 in the width and height: left 10 and right 19 make
// a width of 10.
bool HasBox(const FrameRecord& r) { return r.counts.left >= 0; }

// The fields, each listed once, in the order JSON Lines writes them. CSV columns are only ever
// added at the end: scripts read them by position.
const Field Fields[] = {
    {"frame", 0, JsonShape::Number, [](const FrameRecord& r) { return std::to_string(r.frame); }},
    {"time", 1, JsonShape::Number, [](const FrameRecord& r) { return r.time; }},
    {"timecode", 28, JsonShape::String, [](const FrameRecord& r) { return r.timecode; }},
    {"pixels", 2, JsonShape::Number, [](const FrameRecord& r) { return std::to_string(r.counts.pixels); }},
    {"out_of_range", 3, JsonShape::Number, [](const FrameRecord& r) { return std::to_string(r.counts.outOfRange); }},
    {"share_percent", 4, JsonShape::Number, [](const FrameRecord& r) { return Percent(SharePercent(r.counts)); }},
    {"r_below", 5, JsonShape::Number, SideCount<0, 0>},
    {"r_above", 6, JsonShape::Number, SideCount<0, 1>},
    {"g_below", 7, JsonShape::Number, SideCount<1, 0>},
    {"g_above", 8, JsonShape::Number, SideCount<1, 1>},
    {"b_below", 9, JsonShape::Number, SideCount<2, 0>},
    {"b_above", 10, JsonShape::Number, SideCount<2, 1>},
    {"pass", 11, JsonShape::Boolean, [](const FrameRecord& r) { return std::string(r.pass ? "1" : "0"); }},
    {"r_min", 12, JsonShape::Number, Extreme<0, false>},
    {"r_max", 13, JsonShape::Number, Extreme<0, true>},
    {"g_min", 14, JsonShape::Number, Extreme<1, false>},
    {"g_max", 15, JsonShape::Number, Extreme<1, true>},
    {"b_min", 16, JsonShape::Number, Extreme<2, false>},
    {"b_max", 17, JsonShape::Number, Extreme<2, true>},
    {"r_min_percent", 18, JsonShape::Number, ExtremePercent<0, false>},
    {"r_max_percent", 19, JsonShape::Number, ExtremePercent<0, true>},
    {"g_min_percent", 20, JsonShape::Number, ExtremePercent<1, false>},
    {"g_max_percent", 21, JsonShape::Number, ExtremePercent<1, true>},
    {"b_min_percent", 22, JsonShape::Number, ExtremePercent<2, false>},
    {"b_max_percent", 23, JsonShape::Number, ExtremePercent<2, true>},
    // Where the kept pixels lie; in JSON the object "box" with x, y, width and height.
    {"box_x", 24, JsonShape::Box, [](const FrameRecord& r) { return HasBox(r) ? std::to_string(r.counts.left) : ""; }},
    {"box_y", 25, JsonShape::Box, [](const FrameRecord& r) { return HasBox(r) ? std::to_string(r.counts.top) : ""; }},
    {"box_width", 26, JsonShape::Box,
     [](const FrameRecord& r) { return HasBox(r) ? std::to_string(r.counts.right - r.counts.left + 1) : ""; }},
    {"box_height", 27, JsonShape::Box,
     [](const FrameRecord& r) { return HasBox(r) ? std::to_string(r.counts.bottom - r.counts.top + 1) : ""; }},
    {"decode_errors", 29, JsonShape::DamageList, [](const FrameRecord& r) { return DamageText(r.notes); }},
};
constexpr int FieldCount = static_cast<int>(std::size(Fields));

// The fields in CSV's order.
std::array<const Field*, FieldCount> CsvOrder() {
    // Starts with null pointers and is filled by column number. Two fields with the same number
    // would leave a null in the gap, which Header and CsvRecord would then follow, and a number
    // past the end would write outside the array.
    std::array<const Field*, FieldCount> order{};
    for (const Field& f : Fields) order[f.csvColumn] = &f;
    return order;
}
// Built once at start-up. It must stay below Fields in this file, because objects in one file are
// initialised in the order they are defined.
const std::array<const Field*, FieldCount> CsvColumns = CsvOrder();

// Each column is written even when its value is empty, so positions hold for every row and match
// those in Header.
std::string CsvRecord(const FrameRecord& r) {
    std::string line;
    for (const Field* f : CsvColumns) {
        if (f->csvColumn > 0) line += ',';
        line += f->value(r);
    }
    return line + '\n';
}

// The box's fields, which follow each other in Fields, as the JSON object "box" (keys without
// the "box_" of their CSV names), or null when nothing is kept; returns the last one's index.
int JsonBox(const FrameRecord& r, int first, std::string& line) {
    // Finds the end of the group by shape, so a further box field joins the object if it is listed
    // directly after the others.
    int last = first;
    while (last + 1 < FieldCount && Fields[last + 1].json == JsonShape::Box) ++last;
    if (!HasBox(r)) {
        line += ",\"box\":null";
        return last;
    }
    // The literal's size counts its terminator, so this is 4, and "box_width" + 4 points at
    // "width".
    constexpr std::size_t Prefix = sizeof "box_" - 1;
    for (int i = first; i <= last; ++i) {
        line += std::string(i == first ? ",\"box\":{\"" : ",\"") + (Fields[i].name + Prefix) + "\":" + Fields[i].value(r);
    }
    line += '}';
    return last;
}

// Keys come out in the order of Fields, and each shape decides how the value is written. A field
// without a value still gets its key, with null, so the same keys appear for each frame apart from
// frames_lost_before.
std::string JsonRecord(const FrameRecord& r) {
    std::string line = "{\"type\":\"frame\"";
    for (int i = 0; i < FieldCount; ++i) {
        const Field& f = Fields[i];
        const std::string key = std::string(",\"") + f.name + "\":";
        switch (f.json) {
        case JsonShape::Number: {
            const std::string v = f.value(r);
            line += key + (v.empty() ? "null" : v);
            break;
        }
        case JsonShape::String: line += key + JsonStringOrNull(f.value(r)); break;
        case JsonShape::Boolean: line += key + (f.value(r) == "1" ? "true" : "false"); break;
        // The whole group is written in one go and the loop index moves to its last field, so the
        // loop's own increment carries on after it. With the box at indexes 25 to 28, this sets i
        // to 28 and decode_errors at 29 comes next.
        case JsonShape::Box: i = JsonBox(r, i, line); break;
        // Takes the names from the notes and not from the field's value, which joins them with "+"
        // for CSV; here each name needs its own quotes.
        case JsonShape::DamageList: line += key + "[" + DamageNames(r.notes, ",", "\"") + "]"; break;
        }
    }
    // Not one of the Fields, so it has no CSV column, and the key is left out when no frames were
    // lost.
    if (r.notes.lostBefore > 0) line += ",\"frames_lost_before\":" + std::to_string(r.notes.lostBefore);
    return line + "}\n";
}

}  // namespace

// JSON Lines needs no header, since each record carries its own keys.
std::string ReportFormatter::Header() const {
    if (format_ != ReportFormat::Csv) return "";
    std::string header;
    for (const Field* f : CsvColumns) {
        if (f->csvColumn > 0) header += ',';
        header += f->name;
    }
    return header + '\n';
}

std::string ReportFormatter::Frame(std::int64_t frame, const FrameCounts& counts, const FrameNotes& notes) const {
    // Time, timecode and verdict are worked out here, before the format is chosen, so that CSV and
    // JSON cannot disagree on them.
    const FrameRecord record{frame,
                             counts,
                             notes,
                             settings_,
                             FrameTime(frameRate_, frame, notes),
                             FrameTimecode(timecode_, TimecodeFrame(frameRate_, frame, notes)),
                             FramePasses(counts, maxShare_)};
    return format_ == ReportFormat::Csv ? CsvRecord(record) : JsonRecord(record);
}

// JSON Lines ends with the summary object in any case, while a complete CSV gets no extra line.
std::string ReportFormatter::Footer(const RunSummary& summary) const {
    if (format_ == ReportFormat::JsonLines) return SummaryJson(summary);
    if (summary.complete) return "";
    // A CSV cut short says so itself, in a last line that is no record: a reader of the rows
    // alone sees that they stop where the input failed, not where it ends.
    std::string why = summary.error;
    // The error may span several lines; joined by spaces, it stays within the one line that starts
    // with "#".
    std::replace(why.begin(), why.end(), '\n', ' ');
    return "# INCOMPLETE: " + why + "; the rows above are every frame checked before it\n";
}

std::string ReportFormatter::SummaryJson(const RunSummary& summary) const {
    std::string json = "{\"type\":\"summary\",\"frames\":" + std::to_string(summary.frames) +
                       ",\"frames_with_clipping\":" + std::to_string(summary.framesWithClipping) +
                       ",\"frames_failing\":" + std::to_string(summary.framesFailing) +
                       ",\"pixels\":" + std::to_string(summary.pixels) +
                       ",\"out_of_range\":" + std::to_string(summary.outOfRange);
    // A negative worstFrame means that no frame counts as the worst, and then summary.worst is not
    // read.
    if (summary.worstFrame >= 0) {
        json += ",\"worst_frame\":" + std::to_string(summary.worstFrame) +
                ",\"worst_share_percent\":" + Percent(SharePercent(summary.worst));
    } else {
        json += ",\"worst_frame\":null,\"worst_share_percent\":0.000000";
    }
    json += ExtremesJson(summary.least, summary.most);
    json += ",\"failing_runs\":[";
    // Must loop by reference: the first element is recognised by its address, and a copy would
    // have a different one, putting a comma in front of the first item. The loops over excluded
    // areas, damaged runs and messages work the same way.
    for (const FailingRun& run : summary.failingRuns) {
        // Both ends of a run belong to it, so first 12 and last 15 make 4 frames.
        json += std::string(&run == summary.failingRuns.data() ? "" : ",") + "{\"first\":" + std::to_string(run.first) +
                ",\"last\":" + std::to_string(run.last) + ",\"frames\":" + std::to_string(run.last - run.first + 1) +
                ",\"worst_frame\":" + std::to_string(run.worstFrame) +
                ",\"worst_share_percent\":" + Percent(SharePercent(run.worstOutOfRange, run.pixels)) + "}";
    }
    json += "]";
    // Written twice below, at the top level and inside "settings", from this one text so that the
    // two cannot differ. It has no leading comma because it comes first in the "settings" object.
    const std::string clipSettings = "\"tolerance\":" + std::to_string(settings_.Tolerance) + ",\"channels\":\"" +
                                     ChannelsText(settings_) + "\",\"bounds\":\"" + BoundsText(settings_) +
                                     "\",\"max_share_percent\":" + MicroPercent(maxShare_);
    json += "," + clipSettings + ColourJson(colour_);
    // What was checked and how: every setting, the input as read, the tool and the time taken.
    json += ",\"settings\":{" + clipSettings + ",\"region\":" + (area_.hasRegion ? RectJson(area_.region) : "null") +
            ",\"exclude\":[";
    for (const PixelRect& r : area_.exclude) {
        if (&r != area_.exclude.data()) json += ',';
        json += RectJson(r);
    }
    json += "],\"check_frames\":" + JsonStringOrNull(FrameListText(checkFrames_)) + "}";
    // Guards the division by the rate's denominator; an unknown rate gives null for both
    // frame_rate and frames_per_second.
    const bool rate = frameRate_.den > 0;
    // The input as read: its "frames" is the number read, whereas "frames" at the top level is the
    // number in the summary's own count. A negative frameCount or statedSeconds means not known
    // and becomes null, and the rate is also given as a fraction because 30000/1001 has no exact
    // decimal form.
    json += ",\"input\":{\"name\":" + JsonString(inputName_) + ",\"container\":" + JsonString(info_.container) +
            ",\"codec\":" + JsonString(info_.codec) + ",\"width\":" + std::to_string(video_.width) +
            ",\"height\":" + std::to_string(video_.height) + ",\"chroma\":\"" + ChromaLayoutName(video_) +
            "\",\"alpha\":" + (video_.alpha ? "true" : "false") + ",\"bit_depth\":" + std::to_string(video_.bitDepth) +
            ",\"range\":\"" + (video_.fullRange ? "full" : "limited") + "\",\"range_from\":\"" +
            RangeFrom() + "\",\"frame_rate\":" +
            JsonStringOrNull(rate ? std::to_string(frameRate_.num) + '/' + std::to_string(frameRate_.den) : "") +
            ",\"frames_per_second\":" + (rate ? Fixed(FramesPerSecondOf(frameRate_), 6) : "null") +
            ",\"frames\":" + std::to_string(summary.framesRead) +
            ",\"start_timecode\":" + JsonStringOrNull(FrameTimecode(timecode_, 0)) +
            ",\"length_stated\":" + LengthJson() +
            ",\"expected_frames\":" + (info_.length != StatedLength::None && info_.frameCount >= 0
                                            ? std::to_string(info_.frameCount) : std::string("null")) +
            ",\"stated_duration_seconds\":" + (info_.statedSeconds >= 0 ? Fixed(info_.statedSeconds, 3) : "null") +
            ",\"times\":\"" + (summary.timed ? "timestamps" : "frame rate") + "\",\"constant_rate\":" +
            (summary.constantRate ? "true" : "false") + "}";
    // The version is joined to its neighbours by the compiler as adjacent literals, so
    // TAMBRIL_VERSION must be defined as a quoted string.
    json += ",\"tool\":{\"name\":\"tambril-check\",\"version\":\"" TAMBRIL_VERSION "\"}";
    json += ",\"elapsed_seconds\":" + Fixed(summary.elapsedSeconds, 3);
    json += ",\"decode_errors\":{\"frames\":" + std::to_string(summary.framesDamaged) +
            ",\"frames_lost\":" + std::to_string(summary.framesLost) + ",\"runs\":[";
    for (const FrameRange& run : summary.damagedRuns) {
        json += std::string(&run == summary.damagedRuns.data() ? "" : ",") + "{\"first\":" + std::to_string(run.first) +
                ",\"last\":" + std::to_string(run.last) + ",\"frames\":" + std::to_string(run.last - run.first + 1) + "}";
    }
    json += "],\"messages\":[";
    for (const FrameSource::Message& m : summary.messages) {
        json += std::string(&m == summary.messages.data() ? "" : ",") + "{\"from\":" + JsonString(m.from) +
                ",\"text\":" + JsonString(m.text) + ",\"count\":" + std::to_string(m.count) + ",\"first_frame\":" +
                (m.firstFrame >= 0 ? std::to_string(m.firstFrame) : "null") + "}";
    }
    json += std::string("],\"allowed\":") + (summary.damageAllowed ? "true" : "false") + "}";
    json += std::string(",\"pass\":") + (RunPasses(summary) ? "true" : "false");
    // An early end keeps what was checked, and says so.
    if (summary.complete) return json + ",\"complete\":true}\n";
    return json + ",\"complete\":false,\"error\":" + JsonString(summary.error) + ",\"last_good_frame\":" +
           std::to_string(summary.frames - 1) + "}\n";
}

// The quotes are part of the returned text, because the caller pastes it in as a bare value and
// null must stay unquoted.
std::string ReportFormatter::LengthJson() const {
    switch (info_.length) {
    case StatedLength::FrameCount: return "\"frame count\"";
    case StatedLength::Duration: return "\"duration\"";
    default: return "null";
    }
}

const char* ReportFormatter::RangeFrom() const {
    // An option is looked at before the tag, since it overrides whatever the input says.
    // CheckedText picks its wording by the same order, and the two must stay in step.
    if (colour_.rangeSource == ChoiceSource::Option) return "option";
    return info_.rangeTag != RangeTag::Unknown ? "tag" : "assumed";
}

// One paragraph on what was checked and how, put together from translated pieces. Optional pieces
// add an empty text or are skipped, so the pieces must carry their own spacing and punctuation.
std::string ReportFormatter::CheckedText(const RunSummary& summary) const {
    const Language l = language_;
    const Message rangeFrom = colour_.rangeSource == ChoiceSource::Option ? Message::RangeFromOption
                              : info_.rangeTag != RangeTag::Unknown        ? Message::RangeTagged
                                                                           : Message::RangeAssumed;
    std::string text = Say(l, Message::CheckedInput, {inputName_, info_.codec, info_.container}) +
                       Say(l, Message::CheckedPicture,
                           {std::to_string(video_.width), std::to_string(video_.height), ChromaWords(l, video_),
                            video_.alpha ? Say(l, Message::WithAlpha) : "", std::to_string(video_.bitDepth),
                            RangeWords(l, video_.fullRange), Say(l, rangeFrom)}) +
                       (frameRate_.den > 0 ? Say(l, Message::FramesPerSecond, {FramesPerSecondText(frameRate_)})
                                           : Say(l, Message::RateUnknown)) +
                       (summary.timed && !summary.constantRate ? Say(l, Message::VariableRate) : "") +
                       Say(l, Message::CheckedFrames, {std::to_string(summary.framesRead)});
    // Frame 0 on the clock is the start timecode; an empty text means there is none to mention.
    const std::string start = FrameTimecode(timecode_, 0);
    if (!start.empty()) text += Say(l, Message::FromTimecode, {start});
    text += Say(l, Message::CheckedTest, {std::to_string(settings_.Tolerance), ChannelsText(settings_),
                                          BoundsWords(l, settings_), MicroPercent(maxShare_)});
    if (area_.hasRegion) text += Say(l, Message::CheckedRegion, {RectText(area_.region)});
    for (const PixelRect& r : area_.exclude) text += Say(l, Message::CheckedExcluding, {RectText(r)});
    if (!checkFrames_.empty()) text += Say(l, Message::CheckedFrameList, {FrameListText(checkFrames_)});
    return text + Say(l, Message::CheckedTool, {TAMBRIL_VERSION, Fixed(summary.elapsedSeconds, 2)}) + "\n";
}

namespace {

// "12" or "12-15": a run of frames as the summary lines write it.
std::string RunText(std::int64_t first, std::int64_t last) {
    return last > first ? std::to_string(first) + '-' + std::to_string(last) : std::to_string(first);
}

}  // namespace

std::string ReportFormatter::SummaryText(const RunSummary& summary) const {
    const Language l = language_;
    const std::string separator = Say(l, Message::ListSeparator);
    std::string text = summary.complete ? "" : Say(l, Message::SummaryIncomplete, {std::to_string(summary.frames - 1)});
    text += Say(l, Message::SummaryFrames, {std::to_string(summary.frames)});
    // How long the file says it is, where a cut could hide.
    if (info_.length == StatedLength::FrameCount) {
        // A stated frame count is worth a sentence only when it differs from the number of frames
        // read.
        if (summary.framesRead != info_.frameCount) text += Say(l, Message::StatesFrames, {std::to_string(info_.frameCount)});
    } else if (info_.length == StatedLength::Duration) {
        // A stated duration is mentioned only for a run that ended early, to show how much there
        // should have been.
        if (!summary.complete) text += Say(l, Message::StatesSeconds, {Fixed(info_.statedSeconds, 3)});
    } else if (info_.timestamps) {
        text += Say(l, Message::StatesNoLength);
    }
    text += Say(l, Message::SummaryCounts, {std::to_string(summary.framesWithClipping),
                                            std::to_string(summary.framesFailing), MicroPercent(maxShare_)});
    // Of runs of frames, the first ten here (all of them in the JSON summary).
    constexpr std::size_t RunsShown = 10;
    // Says how many runs were left out, or nothing when all fit: 13 runs list ten and report 3
    // more.
    const auto more = [&](std::size_t runs) {
        return runs > RunsShown ? Say(l, Message::MoreRuns, {std::to_string(runs - RunsShown)}) : std::string();
    };
    if (HasDecodeErrors(summary)) {
        text += Say(l, summary.framesDamaged == 1 ? Message::SummaryDamagedOne : Message::SummaryDamagedMany,
                    {std::to_string(summary.framesDamaged)});
        std::string runs;
        for (std::size_t i = 0; i < summary.damagedRuns.size() && i < RunsShown; ++i) {
            const FrameRange& run = summary.damagedRuns[i];
            runs += (i == 0 ? "" : separator) + RunText(run.first, run.last);
        }
        // The list can be empty although there are decode errors, and the check keeps an empty
        // pair of brackets out of the sentence.
        if (!summary.damagedRuns.empty()) text += Say(l, Message::Parenthesised, {runs + more(summary.damagedRuns.size())});
        if (summary.framesLost > 0) {
            text += Say(l, summary.framesLost == 1 ? Message::LostOne : Message::LostMany,
                        {std::to_string(summary.framesLost)});
        }
        text += Say(l, summary.damageAllowed ? Message::DamageAllowed : Message::DamageFails);
    }
    const std::vector<FailingRun>& runs = summary.failingRuns;
    if (!runs.empty()) {
        std::string listed;
        for (std::size_t i = 0; i < runs.size() && i < RunsShown; ++i) {
            const FailingRun& run = runs[i];
            // The share is that of the run's worst frame, worked out from that frame's count and
            // the pixel count, as in the JSON summary.
            listed += (i == 0 ? "" : separator) +
                      Say(l, Message::FailingRunItem, {RunText(run.first, run.last), std::to_string(run.worstFrame),
                                                       Percent(SharePercent(run.worstOutOfRange, run.pixels))});
        }
        text += Say(l, Message::FailingFrames, {listed + more(runs.size())});
    }
    if (summary.worstFrame >= 0) {
        text += Say(l, Message::WorstFrame, {std::to_string(summary.worstFrame), Percent(SharePercent(summary.worst))});
    }
    // How far out the channels go over the run, in the host's scale and as a share of 0..4096.
    const char* const names[] = {"R", "G", "B"};
    std::string reach;
    for (int c = 0; c < ChannelCount; ++c) {
        reach += (c ? separator : "") + Say(l, Message::ChannelReach,
                                            {names[c], ChannelText(summary.least[c]), ChannelText(summary.most[c]),
                                             ChannelPercent(summary.least[c]), ChannelPercent(summary.most[c])});
    }
    text += Say(l, Message::RangeList, {reach});
    // The colour clause closes the line, after the channel ranges, since those values depend on
    // the matrix and range used to get them.
    text += Say(l, Message::ClauseSeparator) + ColourText(colour_, l);
    return text + "\n";
}
