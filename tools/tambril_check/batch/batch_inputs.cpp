// The files of a batch, and where their results go.
#include "tools/tambril_check/batch/batch_inputs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "tools/tambril_check/base/errors.h"
#include "tools/tambril_check/batch/batch_platform.h"
#include "tools/tambril_check/files/platform.h"

namespace {

// Turns the paths a user names into the batch's inputs and decides where each one's results go.
// CollectInputs takes the named paths, then those of the list; AddNamed passes a file straight
// through but walks a folder, sorts what it finds and keeps what the globs choose. ResultKey then
// makes a relative name from each path, and the first input with a given key wins. Files that
// cannot be read stay in the list with a reason, so they are reported and not silently dropped.
// RefuseInput guards the inputs when outputs are placed.
bool IsSeparator(char c) { return std::strchr(PathSeparators, c) != nullptr; }

// Adds no second separator: "/" and "a" give "/a", and an empty folder gives the name alone.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || IsSeparator(folder.back())) return folder + name;
    return folder + "/" + name;
}

// One character of UTF-8 from `at`: its length in bytes (1 for a byte that starts none).
std::size_t CharacterLength(const std::string& s, std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(s[at]);
    // The lead byte tells the length: 0xC3 announces 2 bytes, 0xE2 announces 3. The loop then
    // wants that many continuation bytes; a cut-off or malformed character counts as 1, so the
    // caller always moves on and never past the end.
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    for (std::size_t i = 1; i < n; ++i) {
        if (at + i >= s.size() || (static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return 1;
    }
    return n;
}

// Matches the rest of the glob from gi against the rest of the text from si, both to their ends.
// Only a star needs recursion, to try each length it could cover; everything else moves forward in
// the loop.
bool Matches(const std::string& g, std::size_t gi, const std::string& s, std::size_t si) {
    while (gi < g.size()) {
        const char c = g[gi];
        if (c == '*') {
            const bool any = gi + 1 < g.size() && g[gi + 1] == '*';
            gi += any ? 2 : 1;
            if (any && gi < g.size() && g[gi] == '/') {
                // "**/" also matches no folder at all.
                if (Matches(g, gi + 1, s, si)) return true;
            }
            for (std::size_t k = si;; ++k) {
                if (Matches(g, gi, s, k)) return true;
                if (k == s.size() || (!any && s[k] == '/')) return false;
            }
        }
        // Comes after the star's case, since a star can still match when the text is used up: "a*"
        // matches "a".
        if (si == s.size()) return false;
        if (c == '?') {
            if (s[si] == '/') return false;
            si += CharacterLength(s, si);
            ++gi;
            continue;
        }
        if (c == '[') {
            std::size_t k = gi + 1;
            const bool negated = k < g.size() && (g[k] == '!' || g[k] == '^');
            if (negated) ++k;
            bool found = false;
            // A "]" in first place is a member and does not close the set, so "[]a]" matches "]"
            // or "a".
            const std::size_t first = k;
            for (; k < g.size() && (g[k] != ']' || k == first); ++k) {
                // A "-" is a range only between two members; right before the "]" it stands for
                // itself, so "[a-]" matches "a" or "-".
                if (k + 2 < g.size() && g[k + 1] == '-' && g[k + 2] != ']') {
                    found = found || (s[si] >= g[k] && s[si] <= g[k + 2]);
                    k += 2;
                } else {
                    found = found || s[si] == g[k];
                }
            }
            if (k < g.size()) {  // a closed set
                // Not even a negated set matches "/", so "[!a]" cannot step into another folder.
                if (found == negated || s[si] == '/') return false;
                ++si;
                gi = k + 1;
                continue;
            }
            // An unclosed "[" is an ordinary character.
        }
        if (c != s[si]) return false;
        ++gi;
        ++si;
    }
    return si == s.size();
}

bool Chosen(const InputChoice& choice, const std::string& relative) {
    const auto matches = [&](const std::string& g) { return GlobMatches(g, relative); };
    // Without includes every file is a candidate; with them one match is enough. A skip that
    // matches wins over any include.
    if (!choice.includes.empty() && std::none_of(choice.includes.begin(), choice.includes.end(), matches)) return false;
    return std::none_of(choice.skips.begin(), choice.skips.end(), matches);
}

// Every file below `folder`, with its relative path from `base`.
void Walk(const std::string& root, const std::string& relativeFolder, const FileId& results,
          std::vector<BatchInput>& found) {
    const std::string here = relativeFolder.empty() ? root : Join(root, relativeFolder);
    for (const FolderEntry& entry : FolderEntries(here)) {
        // Joined with "/" on every platform, because the globs know only that separator.
        const std::string relative = relativeFolder.empty() ? entry.name : relativeFolder + "/" + entry.name;
        const std::string path = Join(root, relative);
        const FileFacts facts = FactsOf(path);
        if (facts.folder) {
            // A link to a folder is not followed (it may lead round in a loop); the folder of
            // the results is not checked.
            if (!entry.link && !(facts.id == results)) Walk(root, relative, results, found);
            continue;
        }
        BatchInput input{path, root, relative, "", ""};
        if (!facts.exists) {
            input.refused = (entry.link ? "a link to nothing: " : "cannot be looked at: ") + facts.why;
        } else if (!facts.regular) {
            input.refused = "not a regular file (a device, FIFO or socket); it is not read";
        }
        // Refused entries are added too, and go through the same choice by globs as the others.
        found.push_back(input);
    }
}

std::vector<std::string> ReadList(const std::string& list) {
    std::FILE* in = list == "-" ? stdin : OpenForReading(list);
    if (in == nullptr) throw InputError("--list " + list + ": cannot open: " + std::strerror(errno));
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    // Asked before the close, after which the stream may not be used.
    const bool failed = std::ferror(in) != 0;
    if (in != stdin) std::fclose(in);
    if (failed) throw InputError("--list " + list + ": cannot be read");
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line break still counts.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a list written on Windows
        if (!line.empty()) paths.push_back(line);
        start = end + 1;
    }
    return paths;
}

void AddNamed(const std::string& path, const InputChoice& choice, const FileId& results, std::vector<BatchInput>& inputs) {
    const FileFacts facts = FactsOf(path);
    if (!facts.folder) {
        // A path named directly, or in the list, does not go through the globs; those choose only
        // among files found in folders.
        BatchInput input{path, "", path, "", ""};
        if (facts.exists && !facts.regular) input.refused = "not a regular file (a device, FIFO or socket); it is not read";
        // A file that cannot be found is handed to the check, which says why as for one file.
        inputs.push_back(input);
        return;
    }
    std::vector<BatchInput> found;
    Walk(path, "", results, found);
    // The system lists a folder in no fixed order; sorting makes the inputs the same from run to
    // run.
    std::sort(found.begin(), found.end(), [](const BatchInput& a, const BatchInput& b) { return a.relative < b.relative; });
    for (BatchInput& f : found) {
        if (Chosen(choice, f.relative)) inputs.push_back(std::move(f));
    }
}

// %XX for a byte that must not stay as it is in a name.
std::string Escaped(unsigned char c) {
    char text[4];
    std::snprintf(text, sizeof text, "%%%02X", c);
    return text;
}

}  // namespace

bool GlobMatches(const std::string& glob, const std::string& relative) {
    if (glob.find('/') != std::string::npos) return Matches(glob, 0, relative, 0);
    const std::size_t slash = relative.rfind('/');
    return Matches(glob, 0, slash == std::string::npos ? relative : relative.substr(slash + 1), 0);
}

// Makes a relative path that stays below the results folder: "/v/../a?.mkv" becomes
// "%2F/v/%2E%2E/a%3F.mkv". An absolute and a relative path therefore get different keys.
std::string ResultKey(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Where the path starts at a root, that root is a part of its own.
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        parts.push_back(path.substr(0, 1) + "%3A");
        start = 2;
    }
#endif
    if (start < path.size() && IsSeparator(path[start])) parts.push_back("%2F");
    while (start < path.size()) {
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        // Dropped so that "a//b", "a/./b" and "a/b" share one key.
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Kept as literal text: a real ".." would lead out of the results folder, and
            // resolving it could be wrong where the folder before it is a link.
            parts.push_back("%2E%2E");
            continue;
        }
        std::string safe;
        for (std::size_t i = 0; i < part.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(part[i]);
            const bool last = i + 1 == part.size();
            // "%" is escaped too, so a file really named "%2F" becomes "%252F" and cannot be taken
            // for the root. Windows drops a dot or space at the end of a name, which would let two
            // names fall together.
            if (c < 0x20 || c == 0x7F || std::strchr("%:<>\"|?*\\", static_cast<char>(c)) || (last && (c == '.' || c == ' '))) {
                safe += Escaped(c);
            } else {
                safe += static_cast<char>(c);
            }
        }
        parts.push_back(safe);
    }
    std::string key;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string part = parts[i];
        const bool folder = i + 1 < parts.size();
        const auto ends = [&](const char* end) {
            return part.size() >= 5 && part.compare(part.size() - 5, 5, end) == 0;
        };
        // The file "x" gets the result "x.json", which a folder "x.json" would need as its own
        // name; the folder becomes "x%2Ejson". The last part is left alone, since it gets its
        // ending later.
        if (folder && (ends(".json") || ends(".html"))) part.replace(part.size() - 5, 1, "%2E");
        key += (i ? "/" : "") + part;
    }
    return key;
}

std::vector<BatchInput> CollectInputs(const std::vector<std::string>& named, const std::string& list,
                                      const InputChoice& choice, const FileId& results) {
    std::vector<BatchInput> inputs;
    for (const std::string& path : named) AddNamed(path, choice, results, inputs);
    if (!list.empty()) {
        for (const std::string& path : ReadList(list)) AddNamed(path, choice, results, inputs);
    }
    std::vector<BatchInput> unique;
    std::set<std::string> keys;
    for (BatchInput& input : inputs) {
        input.key = ResultKey(input.path);
        if (input.key.empty()) input.key = "%2E";  // "." named as a file
        // A file reached twice, say by name and through its folder, is checked once, with the
        // folder and relative path of its first mention.
        if (keys.insert(input.key).second) unique.push_back(std::move(input));
    }
    return unique;
}

void RefuseInput(const OutputTarget& target, const std::vector<FileId>& inputs) {
    for (const FileId& id : inputs) {
        // Compares the files' identities and not their spelling, so an input reached by a
        // different path is still recognised.
        if (target.file == id) throw OutputError(target.path + " is an input of the batch; it stays as it is");
    }
}
