// The parts of a split batch: the rule every machine must work out alike (batch_shards.h):
// largest first, equal sizes in the byte order of their paths, each onto the part with the
// fewest bytes, then the fewest files, then the lowest number; the order the inputs come in
// does not matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/tambril_check/batch/batch_shards.h"

namespace {

struct Case {
    std::vector<std::string> paths;
    std::vector<std::uint64_t> sizes;
    int count;
    std::vector<int> parts;
    const char* why;
};

TEST(ShardParts, FollowsTheRuleWhateverTheOrderOfTheInputs) {
    const Case cases[] = {
        {{"a", "b", "c", "d"}, {10, 10, 10, 10}, 2, {0, 1, 0, 1}, "equal sizes: by path, the fewest files, the lowest number"},
        {{"a", "b", "c", "d"}, {5, 30, 20, 10}, 2, {0, 0, 1, 1}, "the smallest goes where the bytes tie and fewer files are"},
        {{"a", "b", "c"}, {0, 0, 0}, 3, {0, 1, 2}, "files of no size (or not there) spread one a part"},
        {{"a", "b", "c"}, {9, 1, 4}, 1, {0, 0, 0}, "one part takes all"},
        {{"x", "y"}, {7, 3}, 4, {0, 1}, "more parts than files: the last parts stay empty"},
        {{"z", "\xc3\xa9", "B"}, {1, 1, 1}, 2, {1, 0, 0}, "byte order: B before z before a letter in UTF-8"},
        {{"big", "s1", "s2", "s3"}, {100, 40, 40, 40}, 2, {0, 1, 1, 1}, "the largest alone while the others stay lighter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ShardParts(c.paths, c.sizes, c.count), c.parts);
        // The same inputs in the opposite order: each keeps its part.
        std::vector<std::string> paths(c.paths.rbegin(), c.paths.rend());
        std::vector<std::uint64_t> sizes(c.sizes.rbegin(), c.sizes.rend());
        std::vector<int> expected(c.parts.rbegin(), c.parts.rend());
        EXPECT_EQ(ShardParts(paths, sizes, c.count), expected);
    }
}

}  // namespace
