// Tests of the two languages of what people read (report/messages.h, cli/language.h): the
// user's language from the locale and from --lang; every message in Japanese with the
// arguments of its English; and the page, the plot and the summary lines of one run that
// takes every branch, which in Japanese must keep every number and leave no English words.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/tambril_check/check/colour_choice.h"
#include "tools/tambril_check/cli/language.h"
#include "tools/tambril_check/cli/options.h"
#include "tools/tambril_check/cli/plan.h"
#include "tools/tambril_check/report/html_report.h"
#include "tools/tambril_check/report/messages.h"
#include "tools/tambril_check/report/report.h"
#include "tools/tambril_check/report/timeline_svg.h"

namespace {

TEST(Language, FromTheLocaleInPosixOrder) {
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        Language expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, Language::En},
        {nullptr, nullptr, "ja_JP.UTF-8", Language::Ja},
        {nullptr, nullptr, "ja", Language::Ja},
        {nullptr, nullptr, "C.UTF-8", Language::En},
        {nullptr, nullptr, "en_US.UTF-8", Language::En},
        {"C", nullptr, "ja_JP.UTF-8", Language::En},            // LC_ALL decides, even for C
        {"POSIX", "ja_JP.UTF-8", "ja_JP.UTF-8", Language::En},
        {"ja_JP.eucJP", nullptr, "C", Language::Ja},
        {nullptr, "ja_JP.UTF-8", "en_GB.UTF-8", Language::Ja},  // LC_MESSAGES before LANG
        {nullptr, "de_DE.UTF-8", "ja_JP.UTF-8", Language::En},
        {"", "", "ja_JP.UTF-8", Language::Ja},                  // set but empty: as not set
        {"", "C", "ja_JP.UTF-8", Language::En},
        {"", "", "", Language::En},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "(unset)") + " / " + (c.lcMessages ? c.lcMessages : "(unset)") +
                     " / " + (c.lang ? c.lang : "(unset)"));
        EXPECT_EQ(LanguageOfLocale(c.lcAll, c.lcMessages, c.lang), c.expected);
    }
}

TEST(Language, OptionChoosesEnOrJaAndRefusesAnyOther) {
    EXPECT_EQ(ParseCheckOptions({"-", "--lang", "ja"}).language, Language::Ja);
    EXPECT_EQ(ParseCheckOptions({"-", "--lang=en"}).language, Language::En);
    EXPECT_FALSE(ParseCheckOptions({"-"}).language.has_value());
    EXPECT_EQ(LanguageOf(ParseCheckOptions({"-", "--lang", "ja"})), Language::Ja);
    for (const char* bad : {"xx", "JA", "jp", "ja_JP", ""}) {
        SCOPED_TRACE(bad);
        try {
            ParseCheckOptions({"-", "--lang", bad});
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_EQ(std::string(error.what()), "--lang \"" + std::string(bad) + "\" is neither en nor ja");
        }
    }
    EXPECT_THROW(ParseCheckOptions({"-", "--lang", "en", "--lang", "ja"}), UsageError);
}

std::set<std::string> Placeholders(const std::string& text) {
    std::set<std::string> found;
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == '{' && text[i + 1] >= '0' && text[i + 1] <= '9' && text[i + 2] == '}') found.insert(text.substr(i, 3));
    }
    return found;
}

// A message said without arguments keeps its {N}: its text as the table has it.
TEST(Messages, EveryOneIsInJapaneseWithTheArgumentsOfItsEnglish) {
    for (int i = 0; i < static_cast<int>(Message::Count); ++i) {
        SCOPED_TRACE(i);
        const std::string en = Say(Language::En, static_cast<Message>(i));
        const std::string ja = Say(Language::Ja, static_cast<Message>(i));
        ASSERT_FALSE(en.empty());
        EXPECT_TRUE(std::any_of(ja.begin(), ja.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            << "not Japanese: " << ja;
        // Words the check names in English take that name; Japanese has words of its own.
        if (en != "{0}") {
            EXPECT_EQ(Placeholders(ja), Placeholders(en)) << en << " | " << ja;
        }
    }
}

TEST(Messages, PutTheArgumentsWhereEachLanguageWantsThem) {
    EXPECT_EQ(Say(Language::En, Message::CheckedInput, {"a.mov", "prores", "mov"}), "a.mov (prores in mov): ");
    EXPECT_EQ(Say(Language::Ja, Message::CheckedInput, {"a.mov", "prores", "mov"}), "a.mov（mov の prores）: ");
    // An argument is put in as it is, even one that looks like a place for another.
    EXPECT_EQ(Say(Language::En, Message::FramesMany, {"{1}"}), "{1} frames");
    EXPECT_EQ(VerdictWords(Language::En, Verdict::Incomplete), "INCOMPLETE");
    EXPECT_EQ(VerdictWords(Language::Ja, Verdict::Fail), "不合格");
    EXPECT_EQ(SideWords(Language::Ja, 2, false), "B 下限未満");
    EXPECT_EQ(SideWords(Language::En, 0, true), "R above");
}

// One run through every branch of the page and the summary lines: a file that states its
// length and times its frames at a variable rate, a timecode, the matrix from the stream's
// tag and a range against it, a region, exclusions and listed frames, decode errors with
// lost frames and a decoder's message, more failing runs than the page lists, a worst frame
// pictured, and an early end.
struct BusyRun {
    Y4mFormat format = ParseY4mHeader("YUV4MPEG2 W4 H2 F30000:1001 C422p10");
    SourceInfo info;
    ColourChoice colour;
    CheckOptions options = ParseCheckOptions({"clip.mov", "--max-share", "0.5", "--bounds", "lower", "--region",
                                              "0,0,4,2", "--exclude", "0,0,1,1", "--check-frames", "5-"});
    CheckSettings settings = CheckSettingsOf(options);
    RunSummary summary;
    Timeline timeline;
    std::vector<HtmlPicture> pictures;

    BusyRun() {
        info.container = "mov,mp4,m4a,3gp,3g2,mj2";
        info.codec = "prores";
        info.length = StatedLength::FrameCount;
        info.frameCount = 500;
        info.timestamps = true;
        info.startTimecode = "01:00:00;00";
        info.rangeTag = RangeTag::Limited;
        info.matrixTag = "bt709";
        colour = ChooseColour(MatrixOption::Stream, RangeOption::Full, info);
        format.fullRange = colour.fullRange;

        FrameCounts worst;
        worst.pixels = 8;
        worst.outOfRange = 6;
        worst.below[2] = 5;
        worst.below[0] = 1;
        for (std::int64_t f = 0; f < 430; ++f) {
            FrameCounts counts;
            counts.pixels = 8;
            counts.outOfRange = f % 2 == 0 ? (f == 18 ? 6 : 3) : 0;
            counts.below[2] = counts.outOfRange;
            timeline.Add(f, f == 18 ? worst : counts, f >= 40 && f < 52);
            if (counts.outOfRange > 0) AddFailingFrame(summary.failingRuns, f, f == 18 ? worst : counts);
        }
        summary.frames = 430;
        summary.framesRead = 431;
        summary.framesWithClipping = 215;
        summary.framesFailing = 215;
        summary.worstFrame = 18;
        summary.worst = worst;
        summary.outOfRange = 646;
        summary.pixels = 3440;
        for (int c = 0; c < ChannelCount; ++c) {
            summary.least[c] = -1316276 + c;
            summary.most[c] = 4854148 - c;
        }
        summary.complete = false;
        summary.error = "frame 430: truncated";
        summary.elapsedSeconds = 1.5;
        summary.framesDamaged = 12;
        summary.framesLost = 2;
        for (std::int64_t f = 40; f < 52; f += 4) summary.damagedRuns.push_back({f, f + 2});
        summary.messages.push_back({"the prores decoder", "invalid slice", 3, 41, true});
        summary.timed = true;
        summary.constantRate = false;

        HtmlPicture p;
        p.number = 18;
        p.counts = worst;
        p.notes.timed = true;
        p.notes.time = 1802;
        p.notes.timeBase = {1, 3000};
        p.width = 4;
        p.height = 2;
        p.clipPng = "clip";
        p.overlayPng = "overlay";
        pictures.push_back(p);
    }

    std::string Page(Language language) const {
        HtmlReportInput in;
        in.inputName = "clip.mov";
        in.format = &format;
        in.colour = &colour;
        in.source = &info;
        in.settings = &settings;
        in.summary = &summary;
        in.timeline = &timeline;
        in.framesRead = summary.framesRead;
        in.pictures = &pictures;
        in.toolVersion = "1.0.0";
        in.language = language;
        return HtmlReport(in);
    }

    std::string Lines(Language language) const {
        const ReportFormatter f(settings, "clip.mov", ReportFormat::Csv, format, info, colour, language);
        return f.CheckedText(summary) + f.SummaryText(summary);
    }
};

// The page's tags, each from its "<" to its ">", and where it ends. Scanned by hand: the
// standard library's regular expressions recurse once a character and would take the stack
// of a sanitizer build over a plot's path data.
struct Tag {
    std::string text;
    std::size_t end;  // just past the ">"
};
std::vector<Tag> Tags(const std::string& html) {
    std::vector<Tag> tags;
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        const std::size_t close = html.find('>', at);
        if (close == std::string::npos) break;
        tags.push_back({html.substr(at, close + 1 - at), close + 1});
    }
    return tags;
}

// The value of a tag's attribute; none when the tag has no such attribute.
std::optional<std::string> Attribute(const std::string& tag, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const std::size_t at = tag.find(key);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + key.size();
    return tag.substr(start, tag.find('"', start) - start);
}

// The text a person reads: no style, no tags (so no attributes), entities made characters.
std::string ShownText(const std::string& html) {
    std::string text;
    bool inTag = false;
    const std::size_t styleStart = html.find("<style>"), styleEnd = html.find("</style>");
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (styleStart != std::string::npos && i >= styleStart && i < styleEnd) continue;
        if (html[i] == '<') inTag = true;
        if (!inTag) text += html[i];
        if (html[i] == '>') {
            inTag = false;
            text += ' ';
        }
    }
    for (const auto& [entity, c] :
         {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
        for (std::size_t at; (at = text.find(entity)) != std::string::npos;) {
            text.replace(at, std::string(entity).size(), c);
        }
    }
    return text;
}

// What a person reads or hears of a page: its text, and its pictures' alt and aria-label.
std::string PeopleText(const std::string& html) {
    std::string text = ShownText(html);
    for (const Tag& tag : Tags(html)) {
        for (const char* name : {"alt", "aria-label"}) {
            if (const auto value = Attribute(tag.text, name)) text += " " + *value;
        }
    }
    return text;
}

// Words of two or more Latin letters in `text`, less what the run's input and decoder named
// (the user's and the decoder's words, shown as they are) and the names that are the same in
// every language: the tool, options and formats, standards and their constants.
std::set<std::string> EnglishWords(std::string text) {
    for (const char* given : {"clip.mov", "mov,mp4,m4a,3gp,3g2,mj2", "the prores decoder", "prores",
                              "frame 430: truncated", "invalid slice", "--allow-decode-errors", "--summary"}) {
        for (std::size_t at; (at = text.find(given)) != std::string::npos;) text.replace(at, std::string(given).size(), 1, ' ');
    }
    static const std::set<std::string> Names = {"tambril", "check", "RGB", "CSV", "JSON", "Lines", "bt", "BT", "Kr", "Kb"};
    std::set<std::string> words;
    const auto latin = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        while (end < text.size() && latin(text[end])) ++end;
        if (end - i >= 2 && !Names.count(text.substr(i, end - i))) words.insert(text.substr(i, end - i));
        i = end > i ? end : i + 1;
    }
    return words;
}

std::vector<std::string> Numbers(const std::string& text) {
    std::vector<std::string> numbers;
    const auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    for (std::size_t i = 0; i < text.size();) {
        if (!digit(i)) {
            ++i;
            continue;
        }
        std::size_t start = i > 0 && text[i - 1] == '-' ? i - 1 : i;
        while (digit(i)) ++i;
        if (i + 1 < text.size() && text[i] == '.' && digit(i + 1)) {
            for (++i; digit(i);) ++i;
        }
        numbers.push_back(text.substr(start, i - start));
    }
    return numbers;
}

// Each element with an id: the numbers in the text it shows, in their order.
std::map<std::string, std::vector<std::string>> NumbersById(const std::string& html) {
    std::map<std::string, std::vector<std::string>> found;
    for (const Tag& tag : Tags(html)) {
        const auto id = Attribute(tag.text, "id");
        if (!id) continue;
        const std::string name = tag.text.substr(1, tag.text.find_first_of(" >") - 1);
        const std::size_t end = html.find("</" + name + ">", tag.end);
        found[*id] = Numbers(ShownText(html.substr(tag.end, end - tag.end)));
    }
    return found;
}

// The path data of the plot's lines: where they are drawn, whatever their labels say.
std::vector<std::string> Paths(const std::string& html) {
    std::vector<std::string> paths;
    for (const Tag& tag : Tags(html)) {
        if (tag.text.rfind("<path ", 0) != 0) continue;
        if (const auto d = Attribute(tag.text, "d")) paths.push_back(*d);
    }
    return paths;
}

TEST(Messages, PageInJapaneseKeepsItsIdsNumbersAndLinesAndLeavesNoEnglish) {
    const BusyRun run;
    const std::string en = run.Page(Language::En), ja = run.Page(Language::Ja);
    EXPECT_NE(en.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(ja.find("<html lang=\"ja\">"), std::string::npos);
    EXPECT_NE(en.find("<span class=\"verdict incomplete\" id=\"verdict\">INCOMPLETE</span>"), std::string::npos);
    EXPECT_NE(ja.find("<span class=\"verdict incomplete\" id=\"verdict\">未完了</span>"), std::string::npos);

    // Every branch was taken: the English page says each of these.
    for (const char* said : {"could not make 2 frames", "of the 500 the file states", "variable rate",
                             "the stream is tagged limited", "runs-more", "excluded", "frames checked", "01:00:00;18",
                             "most: B below", "decode errors</text>", "INCOMPLETE: frame 430", "allowed 0.5%"}) {
        EXPECT_NE(en.find(said), std::string::npos) << said;
    }
    // The check below finds English where there is some.
    EXPECT_TRUE(EnglishWords(PeopleText(en)).count("checked"));
    EXPECT_TRUE(EnglishWords(PeopleText(en)).count("overlay"));

    EXPECT_EQ(EnglishWords(PeopleText(ja)), std::set<std::string>()) << PeopleText(ja);
    const auto enIds = NumbersById(en), jaIds = NumbersById(ja);
    EXPECT_GE(enIds.size(), 15u);
    EXPECT_EQ(jaIds, enIds);  // the same ids, with the same numbers in each
    EXPECT_GE(Paths(en).size(), 3u);
    EXPECT_EQ(Paths(ja), Paths(en));
    // The plot: labels in Japanese, the lines' names for scripts in English.
    EXPECT_NE(ja.find(">B 下限未満</text>"), std::string::npos);
    EXPECT_NE(ja.find("data-series=\"B below\""), std::string::npos);
    EXPECT_NE(ja.find("aria-label=\"フレームごとの範囲外の画素の割合\""), std::string::npos);
}

TEST(Messages, SummaryLinesInJapaneseKeepEveryNumberAndLeaveNoEnglish) {
    const BusyRun run;
    const std::string en = run.Lines(Language::En), ja = run.Lines(Language::Ja);
    for (const char* said : {"INCOMPLETE, the input failed after frame 429", "(the file states 500)",
                             "decode errors in 12 frames (40-42, 44-46, 48-50), 2 frames the decoder could not make",
                             "(variable: times from the file)", "and 205 more runs", "from the stream tag bt709",
                             "bounds lower", "region 0,0,4,2"}) {
        EXPECT_NE(en.find(said), std::string::npos) << said;
    }
    EXPECT_EQ(std::count(ja.begin(), ja.end(), '\n'), 2);
    EXPECT_EQ(EnglishWords(ja), std::set<std::string>()) << ja;
    std::vector<std::string> enNumbers = Numbers(en), jaNumbers = Numbers(ja);
    std::sort(enNumbers.begin(), enNumbers.end());
    std::sort(jaNumbers.begin(), jaNumbers.end());
    EXPECT_EQ(jaNumbers, enNumbers) << en << ja;
}

}  // namespace
