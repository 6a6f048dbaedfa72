// A batch split into parts (--shard I/N), one for each machine: which inputs each part takes,
// and the list of them that each part leaves in DIR/shards for --merge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The part of each input when a batch is split into `count` parts: the inputs by size, the
// largest first (equal sizes in the byte order of their paths), each onto the part that
// holds the fewest bytes so far (of equal ones, the fewest files, then the lowest number).
// Every machine that sees the same files works out the same parts.
std::vector<int> ShardParts(const std::vector<std::string>& paths, const std::vector<std::uint64_t>& sizes, int count);

struct ShardInput {
    std::string path;  // as the check is given it
    std::string key;   // its results are files/<key>.json and .html
};

// DIR/shards/<I>-of-<N>.json, written by part I before it checks anything.
struct ShardList {
    int shard = 0, shards = 0;
    std::string toolVersion;
    std::vector<std::string> settings;  // the check's options, as given
    std::string checkSettings;          // the same parsed (batch_result.h)
    std::string host;                   // the machine that ran it
    std::size_t filesInAll = 0;         // the inputs of all the parts together
    std::vector<ShardInput> inputs;     // this part's, in the batch's order
};

std::string ShardListName(int shard, int shards);  // "3-of-8.json"
std::string ShardListJson(const ShardList& list);
// False when `text` is no such list.
bool ReadShardList(const std::string& text, ShardList& list);
