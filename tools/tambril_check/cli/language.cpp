// The user's language, from Windows' settings for the user or from the locale's environment.
#include "tools/tambril_check/cli/language.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifdef _WIN32
#include <windows.h>
#endif

Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value == nullptr || *value == '\0') continue;
        return std::strncmp(value, "ja", 2) == 0 ? Language::Ja : Language::En;
    }
    return Language::En;
}

Language UserLanguage() {
#ifdef _WIN32
    // The language of the user's menus and dialogs, whatever the code page or the formats.
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? Language::Ja : Language::En;
#else
    return LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
#endif
}
