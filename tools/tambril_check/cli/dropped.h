// A video dropped on tambril-check.exe in Explorer. Explorer starts the program with the
// file's path and a console window of its own, which closes the moment the program ends: so
// the program checks the file with the default settings, writes the page beside it, says the
// verdict in plain words, opens the page in the browser and waits for a key. Started from a
// command prompt, whose console it shares, it is the ordinary command line.
#pragma once

#include <string>
#include <vector>

#include "tools/tambril_check/base/language.h"
#include "tools/tambril_check/check/run_summary.h"

// The page beside the video: "D:\clips\movie.mp4" gives "D:\clips\movie.mp4.tambril.html"
// (the whole name, so that movie.mp4 and movie.mov keep a page each).
std::string DroppedPagePath(const std::string& video);

// Whether the page may be written at `path`: nothing is there, or a page this program wrote
// (it carries HtmlPageMarker near its start). Any other file, a folder or what cannot be read is
// never replaced.
bool PageMayBeWritten(const std::string& path);

// The verdict in plain words, with why, from the run's summary; null when the file could
// not be checked at all (the message before it says why).
std::string PlainVerdict(Language language, const RunSummary* summary);

// Several files or a folder dropped: a batch into a folder beside them. One folder "D:\clips"
// gives "D:\clips.tambril"; several files or folders, "tambril-check" in the folder that holds
// the first (a drive's root dropped, that folder inside it).
std::string DroppedBatchFolder(const std::vector<std::string>& items);
// The folder that holds `path` ("" for none: a drive's root, or a bare name), and its name in it.
std::string HoldingFolder(const std::string& path);

// Whether a batch may write into `folder`: it is not there, or holds nothing but what a batch
// writes (its results, index and work folders).
bool BatchFolderMayBeWritten(const std::string& folder);

// The texts of the dropped run, each a line or more.
enum class DropText {
    PageIs,
    OpenItYourself,
    PageNotOurs,
    WhatItDoes,
    PressAKey,
    IndexIs,
    FolderNotOurs,
    BatchPass,
    BatchFail,
    BatchNotAllChecked,
};
std::string DropMessage(Language language, DropText text, const std::string& name = "");

#ifdef _WIN32
// Whether the console window is this program's alone, with its input and output: Explorer
// made it for this run.
bool ConsoleIsOwn();
// Opens `path` with the program the user has for it; false when that could not start.
bool OpenWithDefaultProgram(const std::string& path);
// Waits for one key pressed in the console (keys pressed before the prompt do not count).
void WaitForKey();
#endif
