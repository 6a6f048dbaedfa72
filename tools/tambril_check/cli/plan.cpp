// The command line turned into the check's settings and a pass's request.
#include "tools/tambril_check/cli/plan.h"

#include <cstdlib>

#include "tools/tambril_check/cli/language.h"

namespace {

// A variable that is not set gives the same result as one set to nothing, an empty string: getenv
// returns null for the first, and a std::string must not be built from null.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

CheckSettings CheckSettingsOf(const CheckOptions& options) {
    CheckSettings s;
    s.clip = options.settings;
    s.matrix = options.matrix;
    s.range = options.range;
    s.area = options.area;
    s.checkFrames = options.checkFrames;
    s.maxShareMicroPercent = options.maxShareMicroPercent;
    s.allowDecodeErrors = options.allowDecodeErrors;
    // Both rows are read from the environment again on each call, so RunRequestOf and
    // ReportFormatterOf agree on them as long as the environment does not change in between.
    s.countPath = Environment(CountRowVariable);
    s.conversionPath = Environment(ConversionVariable);
    return s;
}

std::string InputName(const CheckOptions& options) { return options.input == "-" ? "standard input" : options.input; }

Language LanguageOf(const CheckOptions& options) { return options.language ? *options.language : UserLanguage(); }

RunRequest RunRequestOf(const CheckOptions& options) {
    RunRequest r;
    r.check = CheckSettingsOf(options);
    r.inputName = InputName(options);
    r.format = options.format;
    r.pictureFrames = options.frames;
    r.worst = options.worst;
    r.pictureMode = options.pngMode;
    r.captions = options.pngCaption;
    r.language = LanguageOf(options);
    return r;
}

// Takes the settings, the input's name and the language from the same helpers as RunRequestOf, so
// that a report built here and a pass built there describe the run alike.
ReportFormatter ReportFormatterOf(const CheckOptions& options, const Y4mFormat& format, const SourceInfo& info,
                                  const ColourChoice& colour) {
    return ReportFormatter(CheckSettingsOf(options), InputName(options), options.format, format, info, colour,
                           LanguageOf(options));
}
