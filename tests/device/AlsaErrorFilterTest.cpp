// ALSA's error messages, each let through once.
#include "device/AlsaErrorFilter.h"
#include "device/JuceMidiPorts.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

TEST(AlsaErrorFilter, LetsEachMessageThroughOnce)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> messages;
        std::vector<std::string> written;
    };
    std::vector<std::string> many;
    // The <= makes distinctLimit + 1 distinct messages, m0 to m64 for the limit of 64 that the
    // expected line names, one more than the filter shows.
    for (std::size_t i = 0; i <= mv::AlsaErrorFilter::distinctLimit; ++i)
        many.push_back("m" + std::to_string(i));
    // Expected: every message but the last, then the limit line in the last one's place.
    std::vector<std::string> manyWritten(many.begin(), many.end() - 1);
    manyWritten.push_back("ALSA: more than 64 different messages; the rest are not shown");
    std::vector<std::string> manyThenMore = many;
    // After the limit's line, neither a repeat (m0) nor a new message writes anything.
    manyThenMore.insert(manyThenMore.end(), {"m0", "another"});

    const std::vector<Case> cases = {
        {"repeats", {"a", "a", "a"}, {"a"}},
        {"a different one later", {"a", "a", "b", "a", "b"}, {"a", "b"}},
        {"past the limit", many, manyWritten},
        {"nothing after the limit's line", manyThenMore, manyWritten},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh filter for each case, so that what one case has seen cannot hold back lines in
        // the next.
        mv::AlsaErrorFilter filter;
        std::vector<std::string> written;
        for (const std::string& m : c.messages)
            if (auto line = filter.admit(m); !line.empty())
                written.push_back(line);
        EXPECT_EQ(written, c.written);
    }
}

// What the port layer installs: ALSA's own lines on standard error, each
// once, however many threads report it.
TEST(AlsaErrorFilter, PortLayerWritesEachAlsaErrorOnce)
{
    // Constructing the layer installs the filter in front of ALSA's error output; the captured
    // stderr shows what it lets through.
    mv::JuceMidiPortLayer layer;
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    // Four threads reporting the same error 50 times each, 200 reports in all, must still yield
    // one line.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            []
            {
                for (int i = 0; i < 50; ++i)
                    snd_lib_error("seq_hw.c", 466, "snd_seq_hw_open", ENOENT, "open %s failed",
                                  "/dev/snd/filter-test");
            });
    for (auto& thread : threads)
        thread.join();
    // A new error after the threads is written, while the repeated one after it is not.
    snd_lib_error("conf.c", 10, "snd_config_load", 0, "filter test %d", 7);
    snd_lib_error("seq_hw.c", 466, "snd_seq_hw_open", ENOENT, "open %s failed", "/dev/snd/filter-test");
    const std::string output = testing::internal::GetCapturedStderr();

    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // A nonzero errno adds its text after a colon; the conf.c line, with 0, has none.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "ALSA lib seq_hw.c:466:(snd_seq_hw_open) open /dev/snd/filter-test failed: No such file "
                  "or directory",
                  "ALSA lib conf.c:10:(snd_config_load) filter test 7",
              }));
}
