// The language of what people read: the page, the plot and the summary lines. Machine-read
// outputs (the CSV and JSON Lines report, the JSON summary, the ids in the page) are the same
// in every language. The command line chooses it (cli/language.h).
#pragma once

enum class Language { En, Ja };
