// --merge DIR: one index over the results that the parts of a split batch wrote into DIR.
#include <algorithm>
#include <map>
#include <set>

#include "tools/tambril_check/base/errors.h"
#include "tools/tambril_check/batch/batch.h"
#include "tools/tambril_check/batch/batch_index.h"
#include "tools/tambril_check/batch/batch_platform.h"
#include "tools/tambril_check/batch/batch_result.h"
#include "tools/tambril_check/batch/batch_shards.h"
#include "tools/tambril_check/files/platform.h"

namespace {

// Builds one index from the lists and results that the separately run parts of a batch left in a
// folder. RunMerge reads the parts' lists (ReadParts), looks up the result of each listed input
// (Gather), and installs the index only once settings and versions agree or the request allows a
// mix. The lowest-numbered part present is the reference throughout: the others are compared with
// its settings and version, and the index is given them. Inputs without a result and parts that
// have not run do not stop the merge; they are reported and turn the exit status into 2.
std::string PartName(int shard, int shards) { return "part " + std::to_string(shard) + " of " + std::to_string(shards); }

// How a result or a part differs from the first part in what it was checked with.
std::string Difference(const std::string& settings, const std::string& version, const ShardList& first) {
    std::string why;
    if (settings != first.checkSettings) why = "other settings (" + (settings.empty() ? std::string("none recorded") : settings) + ")";
    if (version != first.toolVersion) why += std::string(why.empty() ? "" : " and ") + "tambril-check " + version;
    return why;
}

// The lists of the parts in DIR/shards, by part; all of one split. Throws InputError.
std::map<int, ShardList> ReadParts(const std::string& out) {
    const std::string folder = Under(out, "shards");
    const std::string none = "--merge " + out + ": no lists of parts in " + folder +
                             "; --merge takes the DIR that batches run with --shard wrote into";
    std::vector<FolderEntry> names;
    try {
        // A missing or unreadable folder ends in the same message as one without lists, so the
        // user is told about --shard instead of a system error.
        names = FolderEntries(folder);
    } catch (const InputError&) {
        throw InputError(none);
    }
    // FolderEntries gives no order; sorting makes the list that an error names the same on each
    // run.
    std::sort(names.begin(), names.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    std::map<int, ShardList> parts;
    for (const FolderEntry& e : names) {
        // The length test comes first: for a shorter name, size() - 5 would wrap around and
        // compare would throw.
        if (e.name.size() < 5 || e.name.compare(e.name.size() - 5, 5, ".json") != 0) continue;
        std::string text;
        ShardList list;
        // The name must be the one its own contents lead to, so a renamed or copied list is
        // refused and no two files can claim the same part.
        if (!ReadWholeFile(Under(folder, e.name), text) || !ReadShardList(text, list) ||
            ShardListName(list.shard, list.shards) != e.name) {
            throw InputError(Under(folder, e.name) + ": not a list of a part's inputs");
        }
        if (!parts.empty() && list.shards != parts.begin()->second.shards) {
            throw InputError(Under(folder, e.name) + " is one of " + std::to_string(list.shards) + " parts, " +
                             ShardListName(parts.begin()->first, parts.begin()->second.shards) + " one of " +
                             std::to_string(parts.begin()->second.shards) +
                             ": the lists of an earlier split are still there; remove those of the split that is not wanted");
        }
        // Keyed by part number, so parts.begin() is the lowest part present, whatever the order of
        // the file names.
        parts[list.shard] = std::move(list);
    }
    if (parts.empty()) throw InputError(none);
    return parts;
}

// What the parts' lists name, each input once, with its result where there is one.
struct Gathered {
    std::vector<IndexEntry> entries;
    std::vector<std::string> missing;     // inputs without a result, and their part
    std::vector<std::string> mismatched;  // parts and results not checked as the first part was
    // A file in two lists counts twice here, while `entries` holds it once.
    std::size_t listed = 0;               // inputs in all the lists
};

Gathered Gather(const std::string& out, const std::map<int, ShardList>& parts) {
    const ShardList& first = parts.begin()->second;
    const int shards = first.shards;
    Gathered g;
    for (const auto& [shard, list] : parts) {
        const std::string why = Difference(list.checkSettings, list.toolVersion, first);
        if (!why.empty()) {
            g.mismatched.push_back(PartName(shard, shards) + " (shards/" + ShardListName(shard, shards) + ") was run with " + why);
        }
    }
    std::set<std::string> keys;
    for (const auto& [shard, list] : parts) {
        g.listed += list.inputs.size();
        for (const ShardInput& in : list.inputs) {
            if (!keys.insert(in.key).second) continue;  // a file in two lists: the input list changed between parts
            IndexEntry e;
            e.key = in.key;
            std::string text;
            const std::string path = Under(Under(out, "files"), in.key + ".json");
            // The path inside the result is compared too: a result left under this key by another
            // input counts as missing.
            if (!ReadWholeFile(path, text) || !ReadResult(text, e.result) || e.result.input.path != in.path) {
                g.missing.push_back(in.path + " (" + PartName(shard, shards) + ")");
                // ReadResult has already filled this in when only the path differs; start again
                // from an empty result so that nothing of another input reaches the index.
                e.result = FileResult{};
                e.result.input.path = in.path;
                e.result.reason = "no result yet (" + PartName(shard, shards) + ")";
                g.entries.push_back(std::move(e));
                continue;
            }
            const std::string why = Difference(e.result.checkSettings, e.result.toolVersion, first);
            // A mismatched result still becomes an entry, since RunMerge goes on with it when
            // `mixed` is set.
            if (!why.empty()) g.mismatched.push_back("files/" + in.key + ".json (" + in.path + ") was checked with " + why);
            g.entries.push_back(std::move(e));
        }
    }
    return g;
}

}  // namespace

int RunMerge(const MergeRequest& request) {
    const auto tell = [&](const std::string& text) {
        if (request.tell) request.tell(text);
    };
    const std::map<int, ShardList> parts = ReadParts(request.out);
    const ShardList& first = parts.begin()->second;
    const int shards = first.shards;
    Gathered g = Gather(request.out, parts);
    // Checked before InstallIndex, so a refused merge leaves an existing index as it was.
    if (!g.mismatched.empty() && !request.mixed) {
        for (const std::string& m : g.mismatched) tell("tambril-check: --merge: " + m + "\n");
        std::string given;
        for (const std::string& a : first.settings) given += (given.empty() ? "" : " ") + a;
        throw InputError("--merge " + request.out + ": " + std::to_string(g.mismatched.size()) +
                         (g.mismatched.size() == 1 ? " result or part differs" : " results or parts differ") + " from " +
                         PartName(first.shard, shards) + " (" + (given.empty() ? "default settings" : given) +
                         ", tambril-check " + first.toolVersion +
                         "); nothing is written. Check them again with the same settings, or --merge-mixed takes them as they are");
    }
    SortForIndex(g.entries);
    InstallIndex(request.out, g.entries, first.settings, first.toolVersion, {});
    int status = BatchExitStatus(g.entries);
    bool allRan = true;
    // Part numbers run from 0 to shards - 1: with lists for 0 and 2 of 3, part 1 is reported as
    // not run.
    for (int i = 0; i < shards; ++i) {
        if (parts.count(i)) continue;
        tell("tambril-check: --merge: " + PartName(i, shards) + " has not run: shards/" + ShardListName(i, shards) +
             " is missing\n");
        allRan = false;
        status = 2;
    }
    for (const std::string& m : g.missing) tell("tambril-check: --merge: no result yet: " + m + "\n");
    // Compared only when every part has a list, since a missing one lowers the sum anyway. Three
    // lists of 30, 30 and 28 inputs against a batch of 90 give 88 and are reported.
    if (allRan && g.listed != first.filesInAll) {
        tell("tambril-check: --merge: the parts list " + std::to_string(g.listed) + " files, the batch had " +
             std::to_string(first.filesInAll) + ": the inputs changed between the parts; run them again\n");
        status = 2;
    }
    if (!g.missing.empty()) status = 2;
    // `quiet` drops only this summary; the warnings above are told regardless.
    if (!request.quiet) {
        tell("tambril-check: " + std::to_string(g.entries.size()) + (g.entries.size() == 1 ? " file" : " files") +
             CountsText(g.entries) + " from " + std::to_string(parts.size()) + " of " + std::to_string(shards) +
             " parts; index: " + Under(request.out, "index.html") + "\n");
    }
    return status;
}
