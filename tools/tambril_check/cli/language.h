// The language the user reads, for the page, the plot and the summary lines on standard
// error. --lang chooses it (options.h); without it, the user's own: Windows' display language
// for the user, elsewhere the locale the environment names for messages.
#pragma once

#include "tools/tambril_check/base/language.h"

// Of a locale's environment as POSIX orders it: the first of LC_ALL, LC_MESSAGES and LANG that
// is set and not empty decides, Japanese when it starts with "ja" ("ja_JP.UTF-8", "ja"),
// English for anything else ("C", "POSIX", "en_GB.UTF-8"); English when none is set. Null:
// not set.
Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);

// The user's language as this system gives it.
Language UserLanguage();
