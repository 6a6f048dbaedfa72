// The texts for people in English and Japanese, one row per message.
#include "tools/tambril_check/report/messages.h"

#include <cstddef>
#include <iterator>

#include "tools/tambril_check/check/check_settings.h"
#include "tools/tambril_check/check/colour_choice.h"
#include "tools/tambril_check/report/report.h"

namespace {

// Holds each message as an English and a Japanese template in one constant table and builds
// finished text from it. Say goes straight to the row whose position equals the message's number,
// picks a column by language and copies the template, filling in its numbered places. That lookup
// relies on the table keeping the order of the Message enum, which a compile-time check enforces.
// The functions after Say turn a setting, a result, a channel side or a frame count into an id
// plus arguments and leave the wording to Say. No state is kept between calls, so their order does
// not matter.
struct Row {
    // Read by InIdOrder alone: Say finds a row by its position and does not look at this field.
    Message id;
    // Both texts must be given in every row. InIdOrder compares ids only, so a row with its last
    // text left out would still compile and hold a null pointer there, which Say would then read
    // through.
    const char* en;
    // Takes the same arguments as the English text, so {1} must mean the same thing in both
    // columns, though the order may differ. A text may also leave an argument out: the verdict
    // rows have {0} in English and a fixed word here.
    const char* ja;
};

// In the order of the ids (checked below). Japanese takes Japanese punctuation: "、" between
// items, "。" between clauses, "（...）" around an aside.
constexpr Row Rows[] = {
    {Message::VerdictPass, "{0}", "合格"},
    {Message::VerdictFail, "{0}", "不合格"},
    {Message::VerdictIncomplete, "{0}", "未完了"},
    {Message::RangeLimited, "{0}", "リミテッド"},
    {Message::RangeFull, "{0}", "フル"},
    {Message::BoundsBoth, "{0}", "上下両方"},
    {Message::BoundsLower, "{0}", "下限のみ"},
    {Message::BoundsUpper, "{0}", "上限のみ"},
    {Message::Mono, "{0}", "モノクロ"},
    {Message::MatrixFilter, "{0}", "filter（BT.601 の係数 1.402、0.344、0.714、1.772）"},
    {Message::MatrixBt709, "{0}", "bt709（BT.709: Kr 0.2126、Kb 0.0722、厳密）"},
    {Message::MatrixBt2020nc, "{0}", "bt2020nc（BT.2020 非定輝度: Kr 0.2627、Kb 0.0593、厳密）"},
    {Message::Below, "{0} below", "{0} 下限未満"},
    {Message::Above, "{0} above", "{0} 上限超過"},
    {Message::AllOutOfRange, "all out of range", "範囲外（全体）"},

    {Message::ListSeparator, ", ", "、"},
    {Message::Parenthesised, " ({0})", "（{0}）"},
    {Message::ClauseSeparator, "; ", "。"},
    {Message::FramesOne, "{0} frame", "{0} フレーム"},
    {Message::FramesMany, "{0} frames", "{0} フレーム"},

    {Message::ColourMatrix, "matrix {0}{1}", "マトリクス {0}{1}"},
    {Message::ColourRange, ", range {0}{1}", "、レンジ {0}{1}"},
    {Message::FromDefault, " by default", "（既定）"},
    {Message::FromOption, " from the option", "（オプションで指定）"},
    {Message::FromTag, " from the stream tag", "（ストリームのタグから）"},
    {Message::FromTagNamed, " from the stream tag {0}", "（ストリームのタグ {0} から）"},
    {Message::TaggedOther, " (the stream is tagged {0})", "（ストリームのタグは {0}）"},

    {Message::CheckedInput, "{0} ({1} in {2}): ", "{0}（{2} の {1}）: "},
    {Message::CheckedPicture, "{0}x{1} {2}{3} {4}-bit, {5} range ({6}), ",
     "{0}x{1} {2}{3} {4} ビット、{5}レンジ（{6}）、"},
    {Message::WithAlpha, " with alpha", " アルファ付き"},
    {Message::RangeFromOption, "from the option", "オプションで指定"},
    {Message::RangeTagged, "tagged", "タグによる"},
    {Message::RangeAssumed, "assumed", "推定"},
    {Message::FramesPerSecond, "{0} frames a second", "毎秒 {0} フレーム"},
    {Message::RateUnknown, "frame rate unknown", "フレームレート不明"},
    {Message::VariableRate, " (variable: times from the file)", "（可変: 時刻はファイルから）"},
    {Message::CheckedFrames, ", {0} frames", "、{0} フレーム"},
    {Message::FromTimecode, " from {0}", "（{0} から）"},
    {Message::CheckedTest, "; tolerance {0}, channels {1}, bounds {2}, allowed share {3}%",
     "。許容幅 {0}、チャンネル {1}、判定 {2}、許容割合 {3}%"},
    {Message::CheckedRegion, ", region {0}", "、領域 {0}"},
    {Message::CheckedExcluding, ", excluding {0}", "、除外 {0}"},
    {Message::CheckedFrameList, ", frames {0}", "、フレーム {0}"},
    {Message::CheckedTool, "; tambril-check {0}, {1} s", "。tambril-check {0}、{1} 秒"},

    {Message::SummaryIncomplete, "INCOMPLETE, the input failed after frame {0}: ",
     "未完了、入力の読み取りがフレーム {0} の後で失敗しました: "},
    {Message::SummaryFrames, "{0} frames checked", "{0} フレームを検査"},
    {Message::StatesFrames, " (the file states {0})", "（ファイルの記載は {0} フレーム）"},
    {Message::StatesSeconds, " (the file states {0} s)", "（ファイルの記載は {0} 秒）"},
    {Message::StatesNoLength, " (the file states no length: a cut at a frame's end would go unseen)",
     "（ファイルに長さの記載がなく、フレームの区切りで途切れていても気づけません）"},
    {Message::SummaryCounts, ", {0} with pixels out of range, {1} over the allowed share of {2}%",
     "、範囲外の画素があるもの {0}、許容割合 {2}% を超えるもの {1}"},
    {Message::SummaryDamagedOne, "; decode errors in {0} frame", "。デコードエラー {0} フレーム"},
    {Message::SummaryDamagedMany, "; decode errors in {0} frames", "。デコードエラー {0} フレーム"},
    {Message::MoreRuns, ", and {0} more runs", "、ほか {0} 区間"},
    {Message::LostOne, ", {0} frame the decoder could not make", "、デコードできなかったフレーム {0}"},
    {Message::LostMany, ", {0} frames the decoder could not make", "、デコードできなかったフレーム {0}"},
    {Message::DamageAllowed, " (allowed by --allow-decode-errors)", "（--allow-decode-errors により許容）"},
    {Message::DamageFails, ", which fail the run", "、このため不合格"},
    {Message::FailingFrames, "; failing frames {0}", "。不合格フレーム {0}"},
    {Message::FailingRunItem, "{0} (worst {1}, {2}%)", "{0}（最悪 {1}、{2}%）"},
    {Message::WorstFrame, "; worst frame {0} ({1}% out of range)", "。最悪のフレーム {0}（範囲外 {1}%）"},
    {Message::RangeList, "; range {0}", "。値の範囲 {0}"},
    {Message::ChannelReach, "{0} {1} .. {2} ({3}% .. {4}%)", "{0} {1} .. {2}（{3}% .. {4}%）"},

    {Message::LeadFailing,
     "<span id=\"frames-failing\">{0}</span> of <span id=\"frames\">{1}</span> frames checked have more than "
     "<span id=\"max-share\">{2}</span>% of their pixels out of the RGB range",
     "検査した <span id=\"frames\">{1}</span> フレームのうち <span id=\"frames-failing\">{0}</span> "
     "フレームで、RGB の範囲外の画素が <span id=\"max-share\">{2}</span>% を超えています"},
    {Message::LeadWorst,
     "; the worst, frame <span id=\"worst-frame\">{0}</span>, has <span id=\"worst-share\">{1}</span>%.",
     "。最悪はフレーム <span id=\"worst-frame\">{0}</span> の <span id=\"worst-share\">{1}</span>% です。"},
    {Message::LeadClean, "; no pixel is out of range.", "。範囲外の画素はありません。"},
    {Message::DamageReported, "<strong>Decode errors:</strong> the decoder reported damage in {0}",
     "<strong>デコードエラー:</strong> デコーダーが {0}の損傷を報告しました"},
    {Message::DamageAndLost, "<strong>Decode errors:</strong> the decoder reported damage in {0} and could not make {1}",
     "<strong>デコードエラー:</strong> デコーダーが {0}の損傷を報告し、{1}をデコードできませんでした"},
    {Message::DamageAllowedPage, "; allowed by --allow-decode-errors, they do not fail the run.",
     "。--allow-decode-errors により許容されるため、不合格にはなりません。"},
    {Message::DamageFailsPage, "; damaged pictures are not the video, so the run fails.",
     "。損傷した画像は本来の映像ではないため、不合格です。"},
    {Message::InputFailed, "<strong>The input failed after frame {0}:</strong> ",
     "<strong>入力の読み取りがフレーム {0} の後で失敗しました:</strong> "},

    {Message::HeadingChecked, "What was checked", "検査の内容"},
    {Message::LabelInput, "input", "入力"},
    {Message::LabelFormat, "format", "形式"},
    {Message::LabelPicture, "picture", "画像"},
    {Message::LabelFrameRate, "frame rate", "フレームレート"},
    {Message::LabelFramesRead, "frames read", "読み込んだフレーム"},
    {Message::LabelTest, "test", "判定"},
    {Message::LabelColour, "colour", "色の変換"},
    {Message::LabelAllowedShare, "allowed share", "許容割合"},
    {Message::LabelRegion, "region", "領域"},
    {Message::LabelExcluded, "excluded", "除外"},
    {Message::LabelFramesChecked, "frames checked", "検査するフレーム"},
    {Message::LabelTool, "tool", "ツール"},
    {Message::PictureText, "{0}x{1}, {2}, {3}-bit, {4} range", "{0}x{1}、{2}、{3} ビット、{4}レンジ"},
    {Message::RateText, "{0} frames/s ({1}/{2})", "{0} フレーム/秒（{1}/{2}）"},
    {Message::RateUnknownPage, "unknown", "不明"},
    {Message::ReadOfStated, "{0} of the {1} the file states", "{0}（ファイルの記載は {1} フレーム）"},
    {Message::ReadStatesSeconds, "{0}; the file states {1} s", "{0}（ファイルの記載は {1} 秒）"},
    {Message::ReadNoLength, "{0}; the file states no length", "{0}（ファイルに長さの記載なし）"},
    {Message::ConstantRate, "; at a constant rate", "、固定レート"},
    {Message::VariableRatePage, "; at a variable rate (times from the file)", "、可変レート（時刻はファイルから）"},
    {Message::TestText, "tolerance {0} (of 4096), channels {1}, bounds {2}",
     "許容幅 {0}（4096 中）、チャンネル {1}、判定する側 {2}"},
    {Message::AllowedShareText, "{0}% of a frame's pixels", "1 フレームの画素の {0}%"},

    {Message::HeadingSummary, "Summary", "概要"},
    {Message::LabelFramesWithClipping, "frames with pixels out of range", "範囲外の画素があるフレーム"},
    {Message::LabelFramesOver, "frames over the allowed share", "許容割合を超えるフレーム"},
    {Message::LabelPixelsOut, "pixels out of range, over the run", "範囲外の画素（全フレーム）"},
    {Message::PixelsOfTotal, "{0} of {1} ({2}%)", "{0} / {1}（{2}%）"},
    {Message::LabelReaches, "{0} reaches", "{0} の範囲"},
    {Message::ReachText, "{0} .. {1} ({2}% .. {3}% of the range)", "{0} .. {1}（範囲の {2}% .. {3}%）"},
    {Message::HeadingTimeline, "Share of pixels out of range, frame by frame", "フレームごとの範囲外の画素の割合"},
    {Message::ColumnFirst, "first", "最初"},
    {Message::ColumnLast, "last", "最後"},
    {Message::ColumnFrames, "frames", "フレーム数"},
    {Message::ColumnWorstFrame, "worst frame", "最悪のフレーム"},
    {Message::ColumnItsShare, "its share out of range", "その範囲外の割合"},
    {Message::MessagesIntro, "What the decoder and the file's reader said:", "デコーダーとファイルの読み込みが出したメッセージ:"},
    {Message::ColumnFrom, "from", "出所"},
    {Message::ColumnMessage, "message", "メッセージ"},
    {Message::ColumnTimes, "times", "回数"},
    {Message::ColumnFirstFrame, "first frame", "最初のフレーム"},
    {Message::HeadingDecodeErrors, "Decode errors", "デコードエラー"},
    {Message::HeadingFailingRuns, "Runs of failing frames", "不合格フレームの区間"},
    {Message::NoFailingRuns, "None: every frame checked is within the allowed share.",
     "ありません。検査したすべてのフレームが許容割合に収まっています。"},
    {Message::RunsMore, "and {0} more runs: the JSON summary (--summary) lists all of them.",
     "ほかに {0} 区間あります。JSON の要約（--summary）にはすべて載っています。"},

    {Message::PicturesLegend,
     "Left, the clip view: pixels out of range in their own colour, the rest black. Right, the overlay: the frame "
     "dimmed; a channel out of range lights its primary, solid above the range{0}, striped below it{1}; where "
     "several channels leave, their colours mix (yellow R+G, magenta R+B, cyan G+B, white all three).",
     "左はクリップビュー: 範囲外の画素をその色のまま、ほかを黒で示します。右はオーバーレイ: フレームを暗くし、"
     "範囲外のチャンネルをその原色で示します。範囲の上に出たものは塗りつぶし{0}、下に出たものは斜線{1}です。"
     "複数のチャンネルが外れた所では色が混ざります（黄 R+G、マゼンタ R+B、シアン G+B、白は 3 つすべて）。"},
    {Message::AltClipView, "clip view of frame {0}", "フレーム {0} のクリップビュー"},
    {Message::AltOverlay, "overlay of frame {0}", "フレーム {0} のオーバーレイ"},
    {Message::CaptionFrame, "frame <b>{0}</b>", "フレーム <b>{0}</b>"},
    {Message::CaptionSeconds, " ({0} s)", "（{0} 秒）"},
    {Message::CaptionShare, ": <span class=\"share\">{0}</span>% out of range",
     ": 範囲外 <span class=\"share\">{0}</span>%"},
    {Message::CaptionMost, "; most: {0}", "。最多: {0}"},
    {Message::MostText, "{0}, {1}% of the pixels", "{0}、画素の {1}%"},
    {Message::HeadingWorst, "The worst frames", "範囲外の最も多いフレーム"},
    {Message::NoWorst, "No frame has a pixel out of range.", "範囲外の画素のあるフレームはありません。"},
    {Message::Footer, "Written by tambril-check {0}. The per-frame figures are in its CSV or JSON Lines report.",
     "tambril-check {0} が作成しました。フレームごとの数値は CSV または JSON Lines のレポートにあります。"},

    {Message::PlotAria, "share of pixels out of range per frame", "フレームごとの範囲外の画素の割合"},
    {Message::AxisFrame, "frame", "フレーム"},
    {Message::AxisSpan, " (each point: the largest share over {0} frames)", "（各点は {0} フレーム中の最大の割合）"},
    {Message::AllowedShare, "allowed {0}%", "許容 {0}%"},
    {Message::DecodeErrorsMark, "decode errors", "デコードエラー"},
    {Message::IncompleteMark, "INCOMPLETE: {0}", "未完了: {0}"},

    {Message::DropNotChecked, "NOT CHECKED: this file could not be checked; the message above says why.",
     "チェックできませんでした。理由は上のメッセージのとおりです。"},
    {Message::DropIncomplete, "INCOMPLETE: the file could not be read to its end. {0} frames were checked before it "
                              "failed: {1}",
     "未完了: ファイルを最後まで読めませんでした。失敗するまでに {0} フレームをチェックしました: {1}"},
    {Message::DropFailing, "FAIL: {0} of the {1} frames have pixels that would clip when the video becomes RGB. The "
                           "worst is frame {2}, with {3}% of its pixels out of range.",
     "不合格: {1} フレームのうち {0} フレームに、RGB に変換するとクリップする画素があります。最も多いのはフレーム "
     "{2} で、画素の {3}% が範囲外です。"},
    {Message::DropDamaged, "FAIL: the decoder found {0} damaged frames and {1} frames it could not make. No pixel of "
                           "the rest would clip, but the pictures checked are not the whole video.",
     "不合格: デコーダが破損したフレームを {0} 個、作れなかったフレームを {1} 個見つけました。残りにクリップする"
     "画素はありませんが、チェックした画像は動画のすべてではありません。"},
    {Message::DropPass, "PASS: no pixel of the {0} frames would clip when the video becomes RGB.",
     "合格: {0} フレームのどの画素も、RGB に変換してクリップすることはありません。"},
    {Message::DropPageIs, "The report page: {0}", "レポートのページ: {0}"},
    {Message::DropOpenItYourself, "The browser could not be started; open the page yourself: {0}",
     "ブラウザーを起動できませんでした。ページを直接開いてください: {0}"},
    {Message::DropPageNotOurs, "{0} is there already and is not a page this program wrote, so it stays as it is. "
                               "Move or rename it, then drop the video again.",
     "{0} はすでにあり、このプログラムが書いたページではないため、そのままにします。移動するか名前を変えてから、"
     "もう一度動画をドロップしてください。"},
    {Message::DropWhatItDoes,
     "tambril-check finds the pixels of a video that would clip when it becomes RGB.\n"
     "Drop a video file on tambril-check.exe: it writes a report page beside the video and opens it. Drop a folder or "
     "several files: it checks every video in them, writes the results into a folder beside them and opens their "
     "list.\nFrom a command prompt, tambril-check --help shows every option.",
     "tambril-check は、動画を RGB に変換するとクリップする画素を見つけます。\n"
     "動画ファイルを tambril-check.exe にドロップすると、動画の隣にレポートのページを書いて開きます。フォルダーや"
     "複数のファイルをドロップすると、その中のすべての動画を調べ、結果を隣のフォルダーに書いて一覧を開きます。\n"
     "コマンド プロンプトでは tambril-check --help ですべてのオプションを表示します。"},
    {Message::DropPressAKey, "Press any key to close this window.", "何かキーを押すと、このウィンドウを閉じます。"},
    {Message::DropIndexIs, "The list of every file: {0}", "すべてのファイルの一覧: {0}"},
    {Message::DropFolderNotOurs, "{0} is there already and holds files this program did not write, so nothing is "
                                 "written into it. Move or rename it, then drop again.",
     "{0} はすでにあり、このプログラムが書いたものでないファイルがあるため、何も書き込みません。移動するか名前を"
     "変えてから、もう一度ドロップしてください。"},
    {Message::DropBatchPass, "PASS: no pixel of any file would clip when the video becomes RGB.",
     "合格: どのファイルにも、RGB に変換してクリップする画素はありません。"},
    {Message::DropBatchFail, "FAIL: some files have frames that would clip when the video becomes RGB. The list shows "
                             "them first.",
     "不合格: RGB に変換するとクリップするフレームを含むファイルがあります。一覧の最初に表示します。"},
    {Message::DropBatchNotAllChecked, "NOT ALL CHECKED: some files could not be checked or were not read to their "
                                      "end. The list says which, and why.",
     "一部未チェック: チェックできなかったファイル、または最後まで読めなかったファイルがあります。どれなのか、その"
     "理由は一覧にあります。"},
};

// Compares each row's id with its index, then the number of rows with Message::Count. Count is the
// last enumerator and none has an explicit value, so it equals the number of messages.
constexpr bool InIdOrder() {
    for (std::size_t i = 0; i < std::size(Rows); ++i) {
        // Catches rows that are swapped, repeated or left out before the end. If the row for id 5
        // were missing, index 5 would hold id 6 and the check would fail there.
        if (Rows[i].id != static_cast<Message>(i)) return false;
    }
    // The loop cannot notice rows missing at the very end, since the ones that are there still
    // match their indexes. The size comparison catches that case.
    return std::size(Rows) == static_cast<std::size_t>(Message::Count);
}
// Say indexes Rows without a check of its own, so this is what ties an id to its text. A new
// message needs its enumerator before Count and its row at the same position, or the build stops
// here.
static_assert(InIdOrder(), "Rows holds every message once, in the order of the ids");

}  // namespace

// Makes one pass over the template, copying bytes and swapping each {N} for its argument. For
// CheckedInput with the arguments a, b and c, English gives "a (b in c): " and Japanese "a（c の b）:
// ", from the same argument list. An argument may be used more than once or not at all.
std::string Say(Language language, Message message, std::initializer_list<std::string> arguments) {
    // The message must be a real one: Count is not a message, and as an index it would lie one
    // past the last row.
    const Row& row = Rows[static_cast<std::size_t>(message)];
    // Any language other than Ja gets the English text.
    const char* text = language == Language::Ja ? row.ja : row.en;
    std::string out;
    // Going byte by byte also suits the Japanese texts: in UTF-8 no byte of a multi-byte character
    // equals '{', so a placeholder cannot be found inside one.
    for (const char* p = text; *p != '\0'; ++p) {
        // Worked out before it is known whether p[1] is a digit. For another character the value
        // means nothing, and one below '0' wraps to a huge number, but the digit tests in the
        // condition below keep it from being used.
        const std::size_t n = static_cast<std::size_t>(p[1] - '0');
        // The order of the tests matters. p[1] can be read because p[0] is not the terminator, and
        // p[2] is read only once p[1] is known to be a digit, so the scan stays inside the string.
        // One digit is accepted, which limits a message to {0} to {9}. The last test keeps n
        // inside the argument list.
        if (p[0] == '{' && p[1] >= '0' && p[1] <= '9' && p[2] == '}' && n < arguments.size()) {
            // The argument goes straight to the output and is not scanned again, so a file name
            // that contains "{1}" appears as it is and does not pull in another argument.
            out += arguments.begin()[n];
            // Moves to the closing brace; the loop's own ++p then steps past it. In "{0} frames"
            // the scan goes on at the space after the brace.
            p += 2;
        } else {
            // Also takes a brace that starts no placeholder, and a placeholder with no matching
            // argument: with one argument given, "{1}" comes out as those three characters.
            out += *p;
        }
    }
    return out;
}

// Picks the row by verdict and hands over the check's own English word as the argument. The range,
// bounds, mono and matrix words below work the same way: the English row is just "{0}", while the
// Japanese row has its own text and ignores the argument.
std::string VerdictWords(Language language, Verdict verdict) {
    // Any verdict other than Pass and Fail is worded as incomplete, so a new enumerator would need
    // its own case here and its own row.
    const Message id = verdict == Verdict::Pass ? Message::VerdictPass
                       : verdict == Verdict::Fail ? Message::VerdictFail
                                                  : Message::VerdictIncomplete;
    return Say(language, id, {VerdictWord(verdict)});
}

std::string RangeWords(Language language, bool fullRange) {
    // For a full range, English returns whatever RangeName(true) gives and Japanese returns "フル".
    return Say(language, fullRange ? Message::RangeFull : Message::RangeLimited, {RangeName(fullRange)});
}

// Chooses the row from the two flags, while the English wording comes from BoundsText.
std::string BoundsWords(Language language, const ClipSettings& settings) {
    // The last case is reached whenever CheckLower is off, without a look at CheckUpper. The
    // choice therefore counts on at least one side being checked: with both off, the Japanese text
    // would still say upper only.
    const Message id = settings.CheckLower && settings.CheckUpper ? Message::BoundsBoth
                       : settings.CheckLower                     ? Message::BoundsLower
                                                                 : Message::BoundsUpper;
    return Say(language, id, {BoundsText(settings)});
}

// Only a format with a single plane has a translated name. Other layouts return the name from
// ChromaLayoutName unchanged in both languages.
std::string ChromaWords(Language language, const Y4mFormat& format) {
    const std::string name = ChromaLayoutName(format);
    return format.planes == 1 ? Say(language, Message::Mono, {name}) : name;
}

// English takes its whole text from MatrixDescription, but the Japanese rows spell out the
// coefficients themselves. A change to a matrix's name or weights must be made in those rows too.
std::string MatrixWords(Language language, ColourMatrix matrix) {
    // Every matrix other than Bt709 and Bt2020nc falls through to the filter row.
    const Message id = matrix == ColourMatrix::Bt709      ? Message::MatrixBt709
                       : matrix == ColourMatrix::Bt2020nc ? Message::MatrixBt2020nc
                                                          : Message::MatrixFilter;
    return Say(language, id, {MatrixDescription(matrix)});
}

// The channel letter is the same in both languages and only the words for the side differ: channel
// 2 with above set gives "B above" in English and "B 上限超過" in Japanese. PictureWriter asks for
// English whatever the language of the report, as its caption font has ASCII alone.
std::string SideWords(Language language, int channel, bool above) {
    // Indexed by channel without a range check, so the caller must pass 0, 1 or 2.
    static const char* const Names[] = {"R", "G", "B"};
    return Say(language, above ? Message::Above : Message::Below, {Names[channel]});
}

std::string FramesWords(Language language, std::int64_t frames) {
    // Only exactly 1 takes the singular; 0 gives "0 frames". The two Japanese rows are identical,
    // since the noun does not change with the number, but both must exist to keep the table
    // complete.
    return Say(language, frames == 1 ? Message::FramesOne : Message::FramesMany, {std::to_string(frames)});
}
