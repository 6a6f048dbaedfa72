// The command line read into CheckOptions: the help text, a table of the options, and the
// checks across them.
#include "tools/tambril_check/cli/options.h"

#include "tools/tambril_check/files/frame_pattern.h"

#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <utility>

// Turns the argument list into one CheckOptions value, or throws a UsageError whose text is meant
// for the user. ParseCheckOptions walks the arguments from left to right, finds the OptionTable
// row of each name and calls that row's read function, which parses the value and stores it. The
// names seen are kept beside the values in GivenOptions, because a stored value can equal its
// default and so cannot show that the option was given. After the walk CheckAcrossOptions compares
// values and names, and then reportByDefault is set, on which ReportGoesToStdout depends. A new
// option needs a table row and its lines in the help text.
const char* const HelpText =
    "Usage: tambril-check [options] [--] INPUT|-\n"
    "       tambril-check [options] --out DIR [--] FILE|FOLDER... (or --list FILE)\n"
    "       tambril-check --merge DIR\n"
    "\n"
    "Runs TAMBRIL's clip test on every frame of a video and reports, frame by frame, the\n"
    "pixels whose R, G or B would leave the range. INPUT is a YUV4MPEG2 (Y4M) file or, where\n"
    "this build has FFmpeg's libraries, any video file they decode; - reads Y4M from standard\n"
    "input:\n"
    "  tambril-check movie.mov\n"
    "  ffmpeg -i movie.mov -f yuv4mpegpipe -strict -1 - | tambril-check -\n"
    "\n"
    "Input:\n"
    "  --stream N          read the container's stream N (default: the first video stream);\n"
    "                      a Y4M input has only stream 0\n"
    "  --threads N         the decoder's threads, 1 to 16 (default: one for each CPU, at most\n"
    "                      16); fewer leave CPUs to other work, as a batch gives each file\n"
    "                      its share of them\n"
    "  --allow-decode-errors  let a file pass whose decoder reports damaged or lost frames\n"
    "                      (archives where concealment is expected); by default such a\n"
    "                      file fails, and a file that ends before the length it states,\n"
    "                      or whose last frame is cut short, is incomplete (exit status 2)\n"
    "\n"
    "The clip test:\n"
    "  --tolerance N       widen the range 0..4096 by N on both sides (default 16); N% takes\n"
    "                      a percentage of 4096, e.g. 5% is 205\n"
    "  --channels LIST     channels to test, any of r,g,b (default r,g,b)\n"
    "  --bounds WHICH      lower, upper or both (default both)\n"
    "  --matrix WHICH      the weights that rebuild R, G and B from Y, Cb, Cr (default filter):\n"
    "                        filter    the filter's own, BT.601 weights 1.402, 0.344, 0.714,\n"
    "                                  1.772: R = Y + 1.402 Cr, G = Y - 0.344 Cb - 0.714 Cr,\n"
    "                                  B = Y + 1.772 Cb, in doubles as the filter computes them\n"
    "                        bt709     BT.709, Kr 0.2126, Kb 0.0722\n"
    "                        bt2020nc  BT.2020 non-constant luminance, Kr 0.2627, Kb 0.0593\n"
    "                        stream    the stream's tag: bt709 and bt2020nc as named; bt470bg,\n"
    "                                  smpte170m, unspecified and untagged take filter; any\n"
    "                                  other (bt2020c, smpte240m, fcc, ycgco, ...) is refused\n"
    "                      bt709 and bt2020nc are decided exactly (Kg = 1 - Kr - Kb):\n"
    "                      R = Y + 2(1-Kr) Cr, G = Y - 2Kb(1-Kb)/Kg Cb - 2Kr(1-Kr)/Kg Cr,\n"
    "                      B = Y + 2(1-Kb) Cb; a value exactly on a bound is in range\n"
    "  --range WHICH       the range the samples are mapped from: limited, full, or stream\n"
    "                      (default): the stream's tag, limited when it has none\n"
    "\n"
    "Report (one record per frame, then a summary):\n"
    "  --format csv|jsonl  CSV (default) or JSON Lines; JSON Lines ends with a summary record\n"
    "  --report FILE       write the report to FILE (- for standard output)\n"
    "  --no-report         write no report\n"
    "                      Without either, the report goes to standard output; but when\n"
    "                      that is a terminal and another output is named (--html,\n"
    "                      --summary, --plot, --output, --png), the terminal gets the\n"
    "                      summary and where each output went, not a line per frame\n"
    "  --summary FILE      write the summary as one JSON object to FILE\n"
    "  --html FILE         a report page for people: verdict, settings, summary, timeline,\n"
    "                      runs of failing frames and pictures of the worst frames, all in\n"
    "                      one file that any browser opens\n"
    "  --plot FILE.svg     draw the share out of range per frame (each channel and side,\n"
    "                      and the allowed share) as an SVG picture\n"
    "  -q, --quiet         no summary or progress on standard error\n"
    "  --lang en|ja        the language of the page, the plot and the two lines on standard\n"
    "                      error that sum up the run: English or Japanese (default: the\n"
    "                      user's: on Windows the display language; elsewhere ja when the\n"
    "                      first of LC_ALL, LC_MESSAGES and LANG that is set starts with\n"
    "                      ja). The report and the summary are the same in both; other\n"
    "                      messages are in English\n"
    "\n"
    "Pictures and video:\n"
    "  --output FILE|-     the clip view as Y4M in the input's format (kept pixels as they\n"
    "                      were, the rest black)\n"
    "  --png PATTERN       PNG pictures named by PATTERN, e.g. frame_%05d.png\n"
    "  --frames LIST       frames to picture, e.g. 0,10,20-30 (first frame is 0)\n"
    "  --worst N           also picture the N frames with the largest share out of range\n"
    "  --png-mode MODE     overlay (default): the frame dimmed; each channel out of range\n"
    "                      lights its primary (R red, G green, B blue, mixed when several\n"
    "                      are), solid above the range, striped below; clip: the clip view\n"
    "  --no-caption        pictures of the frame alone, without the strip under them that\n"
    "                      names the frame, its share out of range and the colours\n"
    "\n"
    "What is checked (the report's pixels, shares and boxes are of what is checked):\n"
    "  --region X,Y,W,H    only the W x H pixels from column X, row Y (from 0)\n"
    "  --exclude X,Y,W,H   leave out these pixels (letterbox bars, burnt-in graphics); may\n"
    "                      be given again\n"
    "  --check-frames LIST only these frames, e.g. 100- to skip bars and slate (the others\n"
    "                      are read, not reported; in the clip view they are black)\n"
    "\n"
    "Pass or fail:\n"
    "  --max-share P       percent of a frame's pixels allowed out of range (default 0)\n"
    "\n"
    "Many files (a batch): several files, folders (their files found at every depth, in\n"
    "the byte order of their paths) or a list make a batch. Each file is checked as alone,\n"
    "with the options above, and its summary and page go to DIR/files/PATH.json and .html\n"
    "by the path it was given; DIR/index.html and DIR/index.json list every file, failing\n"
    "first. A file whose result is current (same size, time, fingerprint, settings and\n"
    "version) is not checked again. Exit status: 0 when all pass, 1 when any fails, 2 when\n"
    "any is incomplete or could not be checked (a text file found in a folder, say).\n"
    "  --out DIR           where the results and the index go (needed for a batch)\n"
    "  --list FILE         the paths in FILE, one a line (- for standard input)\n"
    "  --include GLOB      of the files found in folders, only those matching a GLOB\n"
    "  --skip GLOB         none of those matching GLOB; both may be given again. A GLOB\n"
    "                      with a / is matched against the path within the folder, one\n"
    "                      without against the file's name: * and ? stop at /, ** does not\n"
    "  -j, --jobs N        check N files at once (default one for each CPU, 16 at most)\n"
    "  --force             check every file again\n"
    "  --shard I/N         check only part I (0 to N-1) of N, for machines sharing DIR:\n"
    "                      parts balanced by size, the same on every machine; no index.\n"
    "                      auto: I from SLURM_ARRAY_TASK_ID or JOB_COMPLETION_INDEX, N from\n"
    "                      auto/N, TAMBRIL_SHARD_COUNT or the Slurm array's size\n"
    "  --merge DIR         the index of the parts' results in DIR, naming missing parts and\n"
    "                      files; refuses results of other settings or another version\n"
    "  --merge-mixed       with --merge: takes those as they are\n"
    "\n"
    "  -h, --help          this text\n"
    "  --version           the version\n"
    "\n"
    "Each option may be given once, except --frames, whose lists add up, --exclude,\n"
    "--include and --skip.\n"
    "-- ends the options: tambril-check --html page.html -- -clip.mp4\n"
    "\n"
    "Files are written whole or not at all: each goes to a temporary beside it, keeping the\n"
    "mode and owner of the file it replaces; when the run ends without error all of them are\n"
    "synced and then renamed into place together, and should one fail, the earlier files are\n"
    "put back. On an error or a signal, earlier files stay as they were; when the input fails\n"
    "after some frames, the report, the summary, the plot and the page are still written,\n"
    "marked incomplete. Standard output, /dev/fd/N, devices and FIFOs are written as the run\n"
    "goes.\n"
    "Before the first frame is read, an output that is a folder, the input or another output,\n"
    "or a file you could not write yourself, is refused.\n"
    "\n"
    "Memory: --worst N from a pipe or a decoded file holds the candidates' samples, at most\n"
    "1024 MiB (345 frames of 1920x1080 4:2:0 8-bit); from a Y4M file they are read again at\n"
    "the end instead.\n"
    "\n"
    "Exit status: 0 when every frame passes, 1 when any frame fails, 2 on a usage or input\n"
    "error or an output that cannot be written, 141 when the reader of a stream output went\n"
    "away first (as with | head), 128+N when signal N ended the run.\n";

// 1 << 30 is 1,073,741,824 bytes. The help text's 345 frames come from the same limit: a 1920x1080
// 4:2:0 8-bit frame takes 1920 * 1080 * 1.5 = 3,110,400 bytes, which fits 345 times. If the limit
// changes, both figures in the text must change with it.
static_assert(MaxHeldBytes == 1ull << 30, "the help text gives the limit as 1024 MiB");

namespace {

// Reads a decimal whole number with an optional sign and requires it to lie in low..high, both
// ends included. `what` opens the error message, so callers pass the option's name, with a part
// such as ": width" where that helps. Blanks, a decimal point or trailing letters are refused, not
// skipped.
std::int64_t ParseInteger(const std::string& text, const std::string& what, std::int64_t low, std::int64_t high) {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        i = 1;
    }
    // Refuses an empty text and a lone sign, which leave no digits to read. At most 18 digits are
    // let through, leading zeros included, so the largest value is 999,999,999,999,999,999 and the
    // multiplication below cannot overflow 64 bits.
    if (i == text.size() || text.size() - i > 18) {
        throw UsageError(what + " \"" + text + "\" is not a whole number");
    }
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') throw UsageError(what + " \"" + text + "\" is not a whole number");
        value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    if (value < low || value > high) {
        throw UsageError(what + " " + text + " is outside " + std::to_string(low) + ".." + std::to_string(high));
    }
    return value;
}

// Accepts two forms: a plain whole number, which may be negative, and a percentage of 4096, which
// may have decimals but no sign, since ParseMillionths takes digits and one point only.
std::int32_t ParseTolerance(const std::string& text) {
    if (!text.empty() && text.back() == '%') {
        const std::int64_t millionths = ParseMillionths(text.substr(0, text.size() - 1), "--tolerance");
        // This limit must be tested before the multiplication. At 100000% the product is
        // 100,000,000,000 * 8192, about 8.2e14, which fits 64 bits, and the result of 4,096,000
        // fits the 32-bit return type.
        if (millionths > 100'000'000'000) throw UsageError("--tolerance " + text + " is more than 100000%");
        // percent of 4096, to the nearest whole value, a half up
        return static_cast<std::int32_t>((millionths * 4096 * 2 + 100'000'000) / 200'000'000);
    }
    return static_cast<std::int32_t>(ParseInteger(text, "--tolerance", INT32_MIN, INT32_MAX));
}

// The given list replaces the channels set before instead of adding to them, so all three flags
// are cleared first. Letters may come in either case, in any order and repeated, and commas are
// skipped wherever they stand: "r,b", "rb" and "B,,r,r" give red and blue, or the same pair the
// other way round.
void ParseChannels(const std::string& text, ClipSettings& settings) {
    settings.CheckRed = settings.CheckGreen = settings.CheckBlue = false;
    bool any = false;
    for (char c : text) {
        switch (c) {
        case 'r': case 'R': settings.CheckRed = true; any = true; break;
        case 'g': case 'G': settings.CheckGreen = true; any = true; break;
        case 'b': case 'B': settings.CheckBlue = true; any = true; break;
        case ',': break;
        default:
            throw UsageError("--channels \"" + text + "\": channels are r, g and b, e.g. --channels r,b");
        }
    }
    // Reached with an empty text or one of commas alone, either of which would leave no channel to
    // test.
    if (!any) throw UsageError("--channels needs at least one of r, g, b");
}

}  // namespace

// Reads an unsigned decimal number as a whole count of millionths, so that no binary rounding
// enters: "0.5" gives 500,000 and "12.25" gives 12,250,000. A point with digits on only one side
// is accepted, so ".5" and "5." are both numbers.
std::int64_t ParseMillionths(const std::string& text, const std::string& what) {
    std::int64_t whole = 0;
    std::int64_t fraction = 0;
    int decimals = 0;
    int digits = 0;
    bool point = false;
    for (char c : text) {
        // Only the first point is taken here. A second one falls through to the last branch and is
        // refused as not a number.
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (point) {
                // A seventh decimal is refused, not rounded away, because the result has no place
                // for it. This holds even when that digit is 0.
                if (++decimals > 6) throw UsageError(what + " \"" + text + "\" has more than six decimals");
                fraction = fraction * 10 + (c - '0');
            } else {
                // Nine digits before the point keep the result below 1,000,000,000,000,000, which
                // leaves callers room to multiply it in 64 bits. Leading zeros count towards the
                // nine.
                if (++digits > 9) throw UsageError(what + " \"" + text + "\" is too large");
                whole = whole * 10 + (c - '0');
            }
        } else {
            throw UsageError(what + " \"" + text + "\" is not a number like 0.5");
        }
    }
    // Catches the texts that pass the loop without a digit: the empty one and a lone point.
    if (digits + decimals == 0) throw UsageError(what + " \"" + text + "\" is not a number like 0.5");
    // Scales the fraction to six places. For "0.25", decimals is 2 and fraction is 25, and four
    // more factors of ten make it 250,000.
    for (int i = decimals; i < 6; ++i) fraction *= 10;
    return whole * 1'000'000 + fraction;
}

// Splits the text at its commas and reads each item as a single frame, a range "20-30" with both
// ends included, or an open range "100-". Ranges stay in the order given, and overlaps or repeats
// are neither merged nor refused. An empty text, a doubled comma or a trailing one yields an empty
// item, which ParseInteger refuses.
std::vector<FrameRange> ParseFrameList(const std::string& text, const std::string& option) {
    std::vector<FrameRange> ranges;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t dash = item.find('-');
        FrameRange range{};
        if (dash == std::string::npos) {
            // A single frame is stored as a range whose two ends are equal, so users of the list
            // have one form to handle.
            range.first = range.last = ParseInteger(item, option + ": frame", 0, INT64_MAX / 2);
        } else {
            // An item that starts with a dash, such as "-5", has an empty text before it and is
            // refused here. A range without a start is therefore an error and does not mean "from
            // frame 0".
            range.first = ParseInteger(item.substr(0, dash), option + ": frame", 0, INT64_MAX / 2);
            // A dash at the very end leaves the range open, marked by INT64_MAX as its last frame.
            // A typed number cannot collide with that mark, as it is limited to INT64_MAX / 2.
            // Code that computes last + 1 or a length from such a range would overflow.
            range.last = dash + 1 == item.size() ? INT64_MAX
                                                 : ParseInteger(item.substr(dash + 1), option + ": frame", 0, INT64_MAX / 2);
            if (range.last < range.first) throw UsageError(option + ": range \"" + item + "\" runs backwards");
        }
        ranges.push_back(range);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return ranges;
}


// Reads exactly four whole numbers: column, row, width and height. The rectangle is checked only
// on its own here; whether it lies within the picture cannot be known before the input is opened.
PixelRect ParseRect(const std::string& text, const std::string& option) {
    std::int64_t v[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', start);
        // A comma must follow each of the first three numbers and must not follow the fourth.
        // "1,2,3" fails at the third number, where no comma is found, and "1,2,3,4,5" fails at the
        // fourth, where one is.
        if ((comma == std::string::npos) != (i == 3)) {
            throw UsageError(option + " \"" + text + "\" is not x,y,width,height");
        }
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        static const char* const names[] = {": x", ": y", ": width", ": height"};
        // A position may be 0 but a size must be at least 1, so an empty rectangle never gets
        // through. The cap of 32768 makes the casts to 32 bits below lossless and keeps x + width
        // at 65536 or less. The part's name goes into the message: "--region: width 0 is outside
        // 1..32768".
        v[i] = ParseInteger(item, option + names[i], i < 2 ? 0 : 1, 32768);
        // After the fourth number comma is npos and this sum wraps round to 0, which has no effect
        // because the loop ends there.
        start = comma + 1;
    }
    return {static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]), static_cast<std::int32_t>(v[2]),
            static_cast<std::int32_t>(v[3])};
}

namespace {

// One word of an option's closed set, and what it stands for.
template <class T>
struct Word {
    const char* word;
    T value;
};

// What `text` stands for among `words`; any other word is refused as: option "text" is `choices`.
template <class T>
T Choose(const std::string& text, const char* option, std::initializer_list<Word<T>> words, const char* choices) {
    for (const Word<T>& w : words) {
        if (text == w.word) return w.value;
    }
    // The inner parentheses matter: they build a std::string first, to which the plain C string
    // `option` can then be joined. Without them two character pointers would be added, which does
    // not compile.
    throw UsageError(option + (" \"" + text + "\" is ") + choices);
}

// The value of an option that names a file; an empty one names none and is refused with `refusal`.
const std::string& FileName(const std::string& value, const char* refusal) {
    // Only the empty name is refused. "-" passes, and its meaning as standard output is dealt with
    // by the checks across options.
    if (value.empty()) throw UsageError(refusal);
    return value;
}

// Refuses a name that ends in .png or .PNG and proposes the same name with .svg, so "share.png" is
// answered with "share.svg". Any other ending is accepted as it is.
const std::string& PlotFileName(const std::string& value) {
    const std::string& p = FileName(value, "--plot needs a file name");
    // The length test comes first because size() is unsigned: for a shorter name size() - 4 would
    // wrap round to a huge position and compare would throw std::out_of_range.
    if (p.size() >= 4 && (p.compare(p.size() - 4, 4, ".png") == 0 || p.compare(p.size() - 4, 4, ".PNG") == 0)) {
        throw UsageError("--plot draws SVG; name the file " + p.substr(0, p.size() - 4) + ".svg");
    }
    return p;
}

// The order of the pair is fixed by the --bounds row, which unpacks it with std::tie into
// CheckLower and then CheckUpper. Swapping the two in either place alone would exchange the bounds
// without any error.
std::pair<bool, bool> ParseBounds(const std::string& text) {  // lower, upper
    return Choose<std::pair<bool, bool>>(text, "--bounds", {{"lower", {true, false}}, {"upper", {false, true}},
                                                            {"both", {true, true}}}, "none of lower, upper, both");
}

// What an option takes from the command line: nothing, a value once, or a value each time it
// is given, the values adding up. Only the last may repeat: a second value of anything else
// would silently win.
enum class Takes { Nothing, Value, Values };

// A row of the table: the option's names, what it takes, and how that goes into the options.
struct Option {
    // The long name also serves as the option's identity: it is what GivenOptions records and what
    // WasGiven compares, whichever spelling the user typed.
    const char* name;
    const char* shortName;  // nullptr: none
    Takes takes;
    // A plain function pointer, so the lambdas in the table must not capture anything. A reader
    // reports a bad value by throwing UsageError, and it may have changed `options` by then, as
    // the exception abandons the whole parse.
    void (*read)(CheckOptions& options, const std::string& value);  // value: "" for Takes::Nothing
};

using Text = const std::string&;  // an option's value, as the readers below take it

// Every option, in the order of the help text.
const Option OptionTable[] = {
    {"--stream", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) { o.stream = static_cast<int>(ParseInteger(v, "--stream", 0, INT32_MAX)); }},
    {"--threads", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) { o.threads = static_cast<int>(ParseInteger(v, "--threads", 1, 16)); }},
    {"--allow-decode-errors", nullptr, Takes::Nothing, [](CheckOptions& o, Text) { o.allowDecodeErrors = true; }},

    {"--tolerance", nullptr, Takes::Value, [](CheckOptions& o, Text v) { o.settings.Tolerance = ParseTolerance(v); }},
    {"--channels", nullptr, Takes::Value, [](CheckOptions& o, Text v) { ParseChannels(v, o.settings); }},
    {"--bounds", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) { std::tie(o.settings.CheckLower, o.settings.CheckUpper) = ParseBounds(v); }},
    {"--matrix", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) {
         o.matrix = Choose<MatrixOption>(v, "--matrix",
                                         {{"filter", MatrixOption::Filter}, {"bt709", MatrixOption::Bt709},
                                          {"bt2020nc", MatrixOption::Bt2020nc}, {"stream", MatrixOption::Stream}},
                                         "none of filter, bt709, bt2020nc, stream");
     }},
    {"--range", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) {
         o.range = Choose<RangeOption>(v, "--range",
                                       {{"limited", RangeOption::Limited}, {"full", RangeOption::Full},
                                        {"stream", RangeOption::Stream}},
                                       "none of limited, full, stream");
     }},

    {"--format", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) {
         o.format = Choose<ReportFormat>(v, "--format",
                                         {{"csv", ReportFormat::Csv}, {"jsonl", ReportFormat::JsonLines}},
                                         "neither csv nor jsonl");
     }},
    {"--report", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) { o.reportPath = FileName(v, "--report needs a file name"); }},
    {"--no-report", nullptr, Takes::Nothing, [](CheckOptions& o, Text) { o.noReport = true; }},
    {"--summary", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) { o.summaryPath = FileName(v, "--summary needs a file name"); }},
    {"--html", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) { o.htmlPath = FileName(v, "--html needs a file name"); }},
    {"--plot", nullptr, Takes::Value, [](CheckOptions& o, Text v) { o.plotPath = PlotFileName(v); }},
    {"--quiet", "-q", Takes::Nothing, [](CheckOptions& o, Text) { o.quiet = true; }},
    {"--lang", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) {
         o.language = Choose<Language>(v, "--lang", {{"en", Language::En}, {"ja", Language::Ja}}, "neither en nor ja");
     }},

    {"--output", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) { o.outputPath = FileName(v, "--output needs a file name or -"); }},
    {"--png", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) {
         // The check runs before the assignment, so a pattern it throws on is never stored.
         CheckFramePattern(v);
         o.pngPattern = v;
     }},
    {"--frames", nullptr, Takes::Values,
     [](CheckOptions& o, Text v) {
         // Appends, so "--frames 0,10 --frames 20-30" leaves three ranges. --check-frames may be
         // given only once and so assigns its list instead.
         const std::vector<FrameRange> more = ParseFrameList(v);
         o.frames.insert(o.frames.end(), more.begin(), more.end());
     }},
    {"--worst", nullptr, Takes::Value, [](CheckOptions& o, Text v) { o.worst = ParseInteger(v, "--worst", 1, 10000); }},
    {"--png-mode", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) {
         o.pngMode = Choose<PngMode>(v, "--png-mode", {{"clip", PngMode::Clip}, {"overlay", PngMode::Overlay}},
                                     "neither clip nor overlay");
     }},
    {"--no-caption", nullptr, Takes::Nothing, [](CheckOptions& o, Text) { o.pngCaption = false; }},

    {"--region", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) {
         // hasRegion is set only after ParseRect has returned, so a true flag always comes with a
         // rectangle that passed its checks.
         o.area.region = ParseRect(v, "--region");
         o.area.hasRegion = true;
     }},
    {"--exclude", nullptr, Takes::Values,
     [](CheckOptions& o, Text v) { o.area.exclude.push_back(ParseRect(v, "--exclude")); }},
    {"--check-frames", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) { o.checkFrames = ParseFrameList(v, "--check-frames"); }},

    {"--max-share", nullptr, Takes::Value,
     [](CheckOptions& o, Text v) {
         // The unit is a millionth of a percent: "0.5" is stored as 500,000, and 100% is
         // 100,000,000, the largest value allowed. A negative share is already refused by
         // ParseMillionths, which takes no sign.
         o.maxShareMicroPercent = ParseMillionths(v, "--max-share");
         if (o.maxShareMicroPercent > 100'000'000) throw UsageError("--max-share is a percentage, 0 to 100");
     }},

    {"--help", "-h", Takes::Nothing, [](CheckOptions& o, Text) { o.help = true; }},
    {"--version", nullptr, Takes::Nothing, [](CheckOptions& o, Text) { o.version = true; }},
};

// The row of a name, long or short; nullptr when no option has it.
const Option* FindOption(const std::string& name) {
    // Names must match in full and in case; a shortened "--frame" finds nothing. The table lives
    // as long as the program, so the pointer handed out stays valid.
    for (const Option& option : OptionTable) {
        if (name == option.name || (option.shortName != nullptr && name == option.shortName)) return &option;
    }
    return nullptr;
}

// An argument that starts with "-" but reads like a path: a dot or slash past its dash, as in
// "-x.mp4" or "-clips/a.mov".
bool LooksLikeFileName(const std::string& argument) {
    // The search starts past the dashes, at index 2 for "--" and at 1 otherwise. UnknownOption
    // passes the name already cut at its "=", so in "--foo=a.mov" the dot in the value does not
    // make a mistyped option look like a file.
    return argument.find_first_of("./", argument.compare(0, 2, "--") == 0 ? 2 : 1) != std::string::npos;
}

// The refusal of a name no option has; one that looks like a file name is told how to give it.
UsageError UnknownOption(const std::string& name) {
    // This function returns the exception and leaves the throwing to its caller. The hint offers
    // both ways to name such a file, since "./-x.mp4" no longer starts with a dash and "--" stops
    // the search for options.
    if (LooksLikeFileName(name)) {
        return UsageError("unknown option " + name + "; a file whose name starts with - is given as ./" + name +
                          " or after --: tambril-check [options] -- " + name);
    }
    return UsageError("unknown option " + name + " (see --help)");
}

// What the command line named, beside the values it left in CheckOptions: the checks across
// options ask whether an option was given at all, and an input may be "".
struct GivenOptions {
    std::vector<std::string> names;  // options seen, by their long names
    bool input = false;
};

// `name` must be the long spelling. Asking for "-q" would always give false, even when the user
// typed it.
bool WasGiven(const GivenOptions& given, const char* name) {
    return std::find(given.names.begin(), given.names.end(), name) != given.names.end();
}

// Standard output carries one output at most: the report unless it goes elsewhere or nowhere,
// the clip view, the summary, the plot or the page.
void CheckOneUserOfStandardOutput(const CheckOptions& options) {
    // An empty report path counts as standard output here, whether or not that is a terminal. So
    // "--html -" needs --no-report or a report file even where ReportGoesToStdout would keep the
    // default report off the terminal.
    const bool reportToStdout = !options.noReport && (options.reportPath.empty() || options.reportPath == "-");
    if (options.outputPath == "-" && reportToStdout) {
        throw UsageError("--output - takes standard output; send the report to a file with --report FILE, or use --no-report");
    }
    // Five outputs make ten pairs, and the four tests cover each pair once: the clip view against
    // the report, the page against the other four, the plot against the remaining three, and the
    // summary against the last two. A further output that can go to "-" has to be added to these
    // comparisons.
    if (options.htmlPath == "-" &&
        (reportToStdout || options.outputPath == "-" || options.summaryPath == "-" || options.plotPath == "-")) {
        throw UsageError("--html - takes standard output, which already carries another output; send that to a file");
    }
    if (options.plotPath == "-" && (reportToStdout || options.outputPath == "-" || options.summaryPath == "-")) {
        // The std::string around the choice is needed because two C strings cannot be joined with
        // +. The branches follow the order of the condition, so the summary is named only when
        // neither the report nor the clip view holds standard output.
        throw UsageError("--plot - takes standard output, which already carries the " +
                         std::string(reportToStdout ? "report; use --no-report or --report FILE"
                                     : options.outputPath == "-" ? "clip-view video" : "summary"));
    }
    if (options.summaryPath == "-" && (reportToStdout || options.outputPath == "-")) {
        throw UsageError("--summary - takes standard output, which already carries the " +
                         std::string(reportToStdout ? "report; use --no-report or --report FILE" : "clip-view video"));
    }
}

// What must hold across the options once each is read on its own: an input, what an option
// needs of another, no contradiction, and one user of standard output. The first that fails
// is thrown as a UsageError.
void CheckAcrossOptions(const CheckOptions& options, const GivenOptions& given) {
    if (!given.input) throw UsageError("no input: give a video file, or - for Y4M on standard input (see --help)");
    if (!options.settings.CheckLower && !options.settings.CheckUpper) {
        throw UsageError("--bounds: at least one bound must be tested");
    }
    // --worst needs no such lookup: its reader accepts 1 to 10000, so a count of 0 means that it
    // was not given.
    const bool frames = WasGiven(given, "--frames");
    // When both options are given without a pattern, the message names --frames.
    if ((frames || options.worst > 0) && options.pngPattern.empty()) {
        throw UsageError(std::string(frames ? "--frames" : "--worst") + " needs --png PATTERN to name the pictures");
    }
    if (!options.pngPattern.empty() && !frames && options.worst == 0) {
        throw UsageError("--png needs --frames LIST or --worst N to say which frames to picture");
    }
    // Options that contradict each other, or that would do nothing, are refused.
    if (options.noReport && WasGiven(given, "--report")) {
        // The test asks for the name and not the path, so "--no-report --report -" is refused as
        // well.
        throw UsageError("--no-report and --report contradict each other");
    }
    if (options.noReport && WasGiven(given, "--format")) {
        throw UsageError("--format shapes the report, and --no-report writes none (--summary is always JSON)");
    }
    // Asks whether the option was given, because "--png-mode overlay" stores what the help text
    // states as the default and the value alone would not show it. --no-caption is looked up by
    // name in the same way.
    if (WasGiven(given, "--png-mode") && options.pngPattern.empty()) throw UsageError("--png-mode needs --png PATTERN");
    if (WasGiven(given, "--no-caption") && options.pngPattern.empty()) {
        throw UsageError("--no-caption needs --png PATTERN");
    }
    CheckOneUserOfStandardOutput(options);
}

}  // namespace

// Tells a caller whether the argument after this name belongs to it. Both Value and Values count.
// `name` must come without "=value", since "--report=x" matches no row and gives false, as any
// unknown name does.
bool OptionTakesValue(const std::string& name) {
    const Option* option = FindOption(name);
    return option != nullptr && option->takes != Takes::Nothing;
}

// The report itself is left out on purpose, as ReportGoesToStdout asks this to decide whether the
// report may give way. Any path counts, "-" included.
bool NamesAnotherOutput(const CheckOptions& options) {
    return !options.summaryPath.empty() || !options.htmlPath.empty() || !options.plotPath.empty() ||
           !options.outputPath.empty() || !options.pngPattern.empty();
}

// Needs the reportByDefault that ParseCheckOptions sets at its end. With no report option, "--html
// page.html" keeps the report off a terminal but still sends it into a pipe, and without any other
// output the terminal gets it too.
bool ReportGoesToStdout(const CheckOptions& options, bool stdoutIsTerminal) {
    if (options.noReport) return false;
    // A report the user asked for goes exactly where it was sent, so "--report -" prints it on a
    // terminal even when other outputs are named.
    if (!options.reportByDefault) return options.reportPath == "-";
    return !(stdoutIsTerminal && NamesAnotherOutput(options));
}

// Reads all arguments first and checks how they fit together afterwards, so options may stand in
// any order and before or after the input. `arguments` must not include the program's own name,
// which would be taken as the input.
CheckOptions ParseCheckOptions(const std::vector<std::string>& arguments) {
    CheckOptions options;
    GivenOptions given;
    bool optionsEnded = false;  // after "--"
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An argument is the input when it follows "--", does not start with a dash, or is shorter
        // than two characters. The length test lets a lone "-" mean standard input, and also lets
        // an empty argument through as an input.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            // Tests the flag and not options.input, so an empty first input still counts and a
            // second one is refused.
            if (given.input) {
                throw UsageError("one input only; \"" + options.input + "\" and \"" + argument + "\" given");
            }
            options.input = argument;
            given.input = true;
            continue;
        }
        // Only the first "--" ends the options. A second one is caught by the test above and
        // becomes the input.
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" carries its value; "-q" and "-h" never do.
        const std::size_t equals = argument.compare(0, 2, "--") == 0 ? argument.find('=') : std::string::npos;
        // Without "=", equals is npos and substr returns the whole argument. The cut is at the
        // first "=", so a value may contain more of them: "--html=a=b.html" names the file
        // "a=b.html".
        const std::string name = argument.substr(0, equals);
        const Option* option = FindOption(name);
        if (option == nullptr) throw UnknownOption(name);
        // The comparison uses the row's long name, so "-q --quiet" counts as giving one option
        // twice.
        if (option->takes != Takes::Values && WasGiven(given, option->name)) {
            throw UsageError(std::string(option->name) +
                             " is given twice; only --frames and --exclude may be given more than once");
        }
        given.names.push_back(option->name);
        std::string value;
        // "--name=" carries an empty value, which is not the same as carrying none: it goes to the
        // option's reader, where FileName, for one, refuses it with its own message.
        if (equals != std::string::npos) {
            if (option->takes == Takes::Nothing) throw UsageError(name + " takes no value");
            value = argument.substr(equals + 1);
        } else if (option->takes != Takes::Nothing) {
            if (i + 1 == arguments.size()) throw UsageError(name + " needs a value");
            // Takes the next argument whatever it looks like, which makes "--report -" and
            // "--tolerance -5" work; it also means that "--html --quiet" names a file "--quiet".
            // Advancing i keeps the loop from reading the value again as an argument of its own.
            value = arguments[++i];
        }
        option->read(options, value);
    }
    // Returns before the checks across options, so --help alone does not complain about a missing
    // input. Errors found during the walk still win: "--help --bogus" throws.
    if (options.help || options.version) return options;
    CheckAcrossOptions(options, given);
    // Kept apart from the path because "--report -" and no report option both mean standard
    // output, but only the second may give way on a terminal.
    options.reportByDefault = !options.noReport && !WasGiven(given, "--report");
    return options;
}
