// The parts of a split batch, and the lists of inputs they leave for --merge.
#include "tools/tambril_check/batch/batch_shards.h"

#include <algorithm>
#include <numeric>

#include "tools/tambril_check/batch/json_value.h"
#include "tools/tambril_check/report/report.h"

// Deals a batch's inputs onto parts and turns a part's list of inputs into JSON and back.
// ShardParts goes through indexes sorted largest first and returns the parts in the order of
// `paths`; it needs a size for each path and a count of at least 1. Sizes 5, 4, 3, 3 on two parts
// give 0, 1, 1, 0, which makes 8 and 7 bytes. ReadShardList accepts what ShardListJson writes,
// provided that the shard number is in range and each input has a key.
std::vector<int> ShardParts(const std::vector<std::string>& paths, const std::vector<std::uint64_t>& sizes, int count) {
    std::vector<std::size_t> order(paths.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (sizes[a] != sizes[b]) return sizes[a] > sizes[b];
        if (paths[a] != paths[b]) return paths[a] < paths[b];  // std::string compares bytes as unsigned
        // Settles an input named twice, so the order never depends on how std::sort treats equal
        // elements.
        return a < b;
    });
    std::vector<std::uint64_t> bytes(static_cast<std::size_t>(count), 0);
    std::vector<std::size_t> files(static_cast<std::size_t>(count), 0);
    std::vector<int> part(paths.size(), 0);
    for (const std::size_t i : order) {
        std::size_t lightest = 0;
        for (std::size_t p = 1; p < bytes.size(); ++p) {
            // Empty files add no bytes, so the file count is what spreads them over equally light
            // parts. Strict comparisons keep the lowest number on a full tie.
            if (bytes[p] < bytes[lightest] || (bytes[p] == bytes[lightest] && files[p] < files[lightest])) lightest = p;
        }
        part[i] = static_cast<int>(lightest);
        bytes[lightest] += sizes[i];
        ++files[lightest];
    }
    return part;
}

std::string ShardListName(int shard, int shards) { return std::to_string(shard) + "-of-" + std::to_string(shards) + ".json"; }

std::string ShardListJson(const ShardList& l) {
    std::string json = "{\"type\":\"batch_shard\",\"shard\":" + std::to_string(l.shard) +
                       ",\"shards\":" + std::to_string(l.shards) +
                       ",\"tool\":{\"name\":\"tambril-check\",\"version\":" + JsonString(l.toolVersion) + "},\"settings\":[";
    for (std::size_t i = 0; i < l.settings.size(); ++i) {
        if (i) json += ',';
        json += JsonString(l.settings[i]);
    }
    // Goes in as raw JSON, unescaped; ReadShardList turns the null back into an empty string.
    json += "],\"check_settings\":" + (l.checkSettings.empty() ? std::string("null") : l.checkSettings) +
            ",\"host\":" + JsonString(l.host) + ",\"files_in_all\":" + std::to_string(l.filesInAll) + ",\"inputs\":[";
    for (std::size_t i = 0; i < l.inputs.size(); ++i) {
        if (i) json += ',';
        json += "\n{\"path\":" + JsonString(l.inputs[i].path) +
                ",\"key\":" + JsonString(l.inputs[i].key) + "}";
    }
    return json + "\n]}\n";
}

bool ReadShardList(const std::string& text, ShardList& l) {
    JsonValue v;
    if (!ParseJson(text, v) || v["type"].String() != "batch_shard") return false;
    l.shard = static_cast<int>(v["shard"].Integer(-1));
    l.shards = static_cast<int>(v["shards"].Integer(0));
    // Shards count from 0, so 0 to 7 are valid of 8. The fallbacks -1 and 0 above fail here, which
    // rejects a list without these numbers.
    if (l.shards < 1 || l.shard < 0 || l.shard >= l.shards) return false;
    l.toolVersion = v["tool"]["version"].String();
    l.settings.clear();
    for (const JsonValue& s : v["settings"].items) l.settings.push_back(s.String());
    l.checkSettings = v["check_settings"].IsNull() ? "" : JsonText(v["check_settings"]);
    l.host = v["host"].String();
    l.filesInAll = static_cast<std::size_t>(v["files_in_all"].Integer(0));
    l.inputs.clear();
    for (const JsonValue& in : v["inputs"].items) {
        // The key names the input's result files, so one entry without it rejects the whole list,
        // with `l` already partly filled.
        if (in["key"].String().empty()) return false;
        l.inputs.push_back({in["path"].String(), in["key"].String()});
    }
    return true;
}
