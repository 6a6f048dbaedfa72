// Every text the page, the plot, the summary lines and a dropped run show people, in English and Japanese,
// by a message id. A message holds {0}, {1} ... where its arguments go, so that each
// language puts them in its own order; the numbers in them are formatted alike in both.
#pragma once

#include <initializer_list>
#include <string>

#include "host/host_records.h"
#include "tools/tambril_check/base/language.h"
#include "tools/tambril_check/check/colour_matrix.h"
#include "tools/tambril_check/check/run_summary.h"
#include "tools/tambril_check/input/y4m.h"

enum class Message {
    // Words that stand for a setting or a result. The check names each in English already:
    // there the English message is "{0}" and takes that name.
    VerdictPass, VerdictFail, VerdictIncomplete, RangeLimited, RangeFull, BoundsBoth, BoundsLower, BoundsUpper,
    Mono, MatrixFilter, MatrixBt709, MatrixBt2020nc,
    Below, Above, AllOutOfRange,
    // Joining: ", " between items of a list, " (...)" around an aside, "; " between clauses.
    ListSeparator, Parenthesised, ClauseSeparator, FramesOne, FramesMany,
    // ColourText.
    ColourMatrix, ColourRange, FromDefault, FromOption, FromTag, FromTagNamed, TaggedOther,
    // The line of what was checked.
    CheckedInput, CheckedPicture, WithAlpha, RangeFromOption, RangeTagged, RangeAssumed, FramesPerSecond,
    RateUnknown, VariableRate, CheckedFrames, FromTimecode, CheckedTest, CheckedRegion, CheckedExcluding,
    CheckedFrameList, CheckedTool,
    // The line of results.
    SummaryIncomplete, SummaryFrames, StatesFrames, StatesSeconds, StatesNoLength, SummaryCounts, SummaryDamagedOne,
    SummaryDamagedMany, MoreRuns, LostOne, LostMany, DamageAllowed, DamageFails, FailingFrames, FailingRunItem,
    WorstFrame, RangeList, ChannelReach,
    // The page: the verdict.
    LeadFailing, LeadWorst, LeadClean, DamageReported, DamageAndLost, DamageAllowedPage, DamageFailsPage,
    InputFailed,
    // The page: what was checked.
    HeadingChecked, LabelInput, LabelFormat, LabelPicture, LabelFrameRate, LabelFramesRead, LabelTest, LabelColour,
    LabelAllowedShare, LabelRegion, LabelExcluded, LabelFramesChecked, LabelTool, PictureText, RateText,
    RateUnknownPage, ReadOfStated, ReadStatesSeconds, ReadNoLength, ConstantRate, VariableRatePage, TestText,
    AllowedShareText,
    // The page: the summary, the plot's heading, the tables.
    HeadingSummary, LabelFramesWithClipping, LabelFramesOver, LabelPixelsOut, PixelsOfTotal, LabelReaches,
    ReachText, HeadingTimeline, ColumnFirst, ColumnLast, ColumnFrames, ColumnWorstFrame, ColumnItsShare,
    MessagesIntro, ColumnFrom, ColumnMessage, ColumnTimes, ColumnFirstFrame, HeadingDecodeErrors,
    HeadingFailingRuns, NoFailingRuns, RunsMore,
    // The page: the worst frames and the end.
    PicturesLegend, AltClipView, AltOverlay, CaptionFrame, CaptionSeconds, CaptionShare, CaptionMost, MostText,
    HeadingWorst, NoWorst, Footer,
    // The plot.
    PlotAria, AxisFrame, AxisSpan, AllowedShare, DecodeErrorsMark, IncompleteMark,
    // The run of a file or folder dropped on the program (cli/dropped.h): the plain verdict,
    // and the lines around it.
    DropNotChecked, DropIncomplete, DropFailing, DropDamaged, DropPass, DropPageIs, DropOpenItYourself,
    DropPageNotOurs, DropWhatItDoes, DropPressAKey, DropIndexIs, DropFolderNotOurs, DropBatchPass, DropBatchFail,
    DropBatchNotAllChecked,
    Count
};

// The message in this language, each {N} in it replaced by argument N.
std::string Say(Language language, Message message, std::initializer_list<std::string> arguments = {});

// The words for a setting or a result, in a language.
std::string VerdictWords(Language language, Verdict verdict);     // "FAIL", "不合格"
std::string RangeWords(Language language, bool fullRange);         // "limited", "リミテッド"
std::string BoundsWords(Language language, const ClipSettings& settings);  // "both", "上下両方"
std::string ChromaWords(Language language, const Y4mFormat& format);       // "4:2:0", "mono", "モノクロ"
std::string MatrixWords(Language language, ColourMatrix matrix);  // the matrix and its weights
// A channel out of range on one side: "R below", "B above". channel: 0 (R) to 2 (B).
std::string SideWords(Language language, int channel, bool above);
// "1 frame", "3 frames".
std::string FramesWords(Language language, std::int64_t frames);
