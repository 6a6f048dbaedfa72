// What a batch hands its workers: requests that carry any name whole, however they arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tambril_check/base/errors.h"
#include "tools/tambril_check/batch/batch_worker.h"

namespace {

struct Request {
    std::string log;
    std::vector<std::string> arguments;
};

TEST(WorkerRequest, EveryNameComesBackWholeWhateverTheBytesArriveIn) {
    const std::vector<Request> requests = {
        {"w/1/messages.txt", {"-q", "--summary", "w/1/summary.json", "--", "day 1/clip.mov"}},
        {"日本語/ログ.txt", {"--", "line\none\n2\n.mp4"}},    // newlines and digits in a name
        {"log", {"", "--title", "", "12\n", std::string("nul\0byte", 8)}},  // empty and odd ones
        {"", {}},
    };
    std::string stream;
    for (const Request& r : requests) stream += WorkerRequest(r.log, r.arguments);
    // Byte by byte, as a pipe may hand them over: nothing is taken before it is all there.
    std::string arrived;
    std::vector<Request> taken;
    for (const char c : stream) {
        arrived += c;
        Request r;
        while (TakeWorkerRequest(arrived, r.log, r.arguments)) taken.push_back(r);
    }
    EXPECT_TRUE(arrived.empty());
    ASSERT_EQ(taken.size(), requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(taken[i].log, requests[i].log) << i;
        EXPECT_EQ(taken[i].arguments, requests[i].arguments) << i;
    }
    // All at once: the same.
    std::vector<Request> atOnce;
    Request r;
    while (TakeWorkerRequest(stream, r.log, r.arguments)) atOnce.push_back(r);
    EXPECT_EQ(atOnce.size(), requests.size());
}

TEST(WorkerRequest, BytesThatAreNoRequestAreRefusedAndAPartOneWaits) {
    struct Case {
        const char* bytes;
        bool refused;  // else: not all there yet, nothing taken
    };
    const Case cases[] = {
        {"x\n", true},                  // no length
        {"\n", true},                   // an empty one
        {"1\nx", true},                 // a count that is no number
        {"1234567890123", true},        // more digits than a length has, and no end in sight
        {"7\n1000000", true},           // a count of a million arguments
        {"1\n23\nlog1\n", false},        // the count of 2, the log, an argument's length alone
        {"1\n10\n", false},              // the count of 1, an empty log, no argument yet
        {"12", false},
    };
    for (const Case& c : cases) {
        std::string bytes = c.bytes;
        std::string log;
        std::vector<std::string> arguments;
        if (c.refused) {
            EXPECT_THROW(TakeWorkerRequest(bytes, log, arguments), InputError) << c.bytes;
        } else {
            EXPECT_FALSE(TakeWorkerRequest(bytes, log, arguments)) << c.bytes;
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

}  // namespace
