// The command line turned into what the layers below take: the check's settings, the name
// the outputs give the input, and the request for one pass.
#pragma once

#include <string>

#include "tools/tambril_check/check/check_settings.h"
#include "tools/tambril_check/cli/options.h"
#include "tools/tambril_check/report/report.h"
#include "tools/tambril_check/run/check_run.h"

// The environment may name the rows the check runs (CheckSettings::countPath and
// conversionPath), so that a run can be repeated on another path: TAMBRIL_CHECK_COUNT_ROW=sse2,
// TAMBRIL_CHECK_CONVERSION=tables.
constexpr const char* CountRowVariable = "TAMBRIL_CHECK_COUNT_ROW";
constexpr const char* ConversionVariable = "TAMBRIL_CHECK_CONVERSION";

CheckSettings CheckSettingsOf(const CheckOptions& options);

// The input as outputs and messages name it: its path, or "standard input" for -.
std::string InputName(const CheckOptions& options);

// The language of the page, the plot and the summary lines: --lang, else the user's.
Language LanguageOf(const CheckOptions& options);

RunRequest RunRequestOf(const CheckOptions& options);

// The report that these options ask for, over an input of this format (ReportFormatter), with
// its lines for people in LanguageOf(options).
ReportFormatter ReportFormatterOf(const CheckOptions& options, const Y4mFormat& format, const SourceInfo& info,
                                  const ColourChoice& colour = {});
