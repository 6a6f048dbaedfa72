// Which files of a folder a batch takes (globs) and where each one's results go (their keys).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/tambril_check/batch/batch_inputs.h"

namespace {

// A glob with a "/" is held against the whole relative path, one without against the last
// component alone.
TEST(GlobMatches, TakesNamesOrPathsAsTheGlobSays) {
    struct Case {
        const char* glob;
        const char* relative;
        bool matches;
    };
    // "?" takes exactly one character, so clip?.mkv takes neither clip.mkv nor clip12.mkv. "*"
    // takes names with a leading dot too, and an empty glob takes nothing.
    const Case cases[] = {
        {"*.mov", "clip.mov", true},
        {"*.mov", "day 1/clip.mov", true},        // no "/": the name alone
        {"*.mov", "clip.mov.txt", false},
        {"*.MOV", "clip.mov", false},             // bytes, as the names are
        {"day*/*.mov", "day 1/clip.mov", true},
        {"day*/*.mov", "day 1/b/clip.mov", false}, // * stops at "/"
        {"day*/**.mov", "day 1/b/clip.mov", true}, // ** does not
        {"**/clip.mov", "a/b/c/clip.mov", true},
        {"clip?.mkv", "clip1.mkv", true},
        {"clip?.mkv", "clip.mkv", false},
        {"clip?.mkv", "clip12.mkv", false},
        {"clip[0-4].mkv", "clip3.mkv", true},
        {"clip[0-4].mkv", "clip7.mkv", false},
        {"clip[!0-4].mkv", "clip7.mkv", true},
        {"clip[!0-4].mkv", "clip3.mkv", false},
        {"*", ".hidden", true},
        {"夕*.mp4", "夕暮れ.mp4", true},
        {"", "clip.mov", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GlobMatches(c.glob, c.relative), c.matches) << c.glob << " against " << c.relative;
    }
}

// A key must be usable as a path below the results folder. A leading "/" and ".." are therefore
// written as escapes, while "." and doubled slashes drop out, so two spellings of one path give
// one key.
TEST(ResultKey, StaysUnderItsFolderAndNeverSharesOne) {
    struct Case {
        const char* path;
        const char* key;
    };
    // Escapes are "%" and two upper-case hex digits of the byte, such as %3A for ":". The "%"
    // itself becomes %25, which keeps a name that already holds %3A apart from one whose colon was
    // escaped.
    const Case cases[] = {
        {"clip.mp4", "clip.mp4"},
        {"a/b/clip.mp4", "a/b/clip.mp4"},
        {"./a//b/./clip.mp4", "a/b/clip.mp4"},
        {"../up/clip.mp4", "%2E%2E/up/clip.mp4"},
        {"/srv/clips/clip.mp4", "%2F/srv/clips/clip.mp4"},
        {"a:b.mp4", "a%3Ab.mp4"},
        {"100%.mp4", "100%25.mp4"},
        {"ends with.", "ends with%2E"},
        {"x.json/clip.mp4", "x%2Ejson/clip.mp4"},
        {"two\nlines.mov", "two%0Alines.mov"},
        {"日本語.mp4", "日本語.mp4"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResultKey(c.path), c.key) << c.path;

    // Names that differ give keys that differ, however the escapes could be read.
    const std::vector<std::string> paths = {"a/b.mp4", "a%2Fb.mp4", "a:b.mp4", "a%3Ab.mp4", "../x", "%2E%2E/x",
                                            "/x", "%2F/x", "x.json/y", "x%2Ejson/y", "a.", "a%2E"};
    // A set drops repeats, so it is as large as the list only if all twelve keys differ. Each raw
    // path stands beside the name that spells out its escaped form.
    std::set<std::string> keys;
    for (const std::string& p : paths) keys.insert(ResultKey(p));
    EXPECT_EQ(keys.size(), paths.size());
}

}  // namespace
