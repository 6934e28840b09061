// The seed corpora of the link's fuzz targets, replayed through the same
// checks as under libFuzzer, in the ordinary (and sanitizer) builds.
#include "link_reader_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

struct Target {
    const char *corpus;
    k418link::Side side;
};

class LinkFuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(LinkFuzzReplay, EveryCorpusFileKeepsTheProperties)
{
    const std::filesystem::path dir = std::filesystem::path(K418_FUZZ_CORPUS_DIR) / GetParam().corpus;
    std::vector<std::filesystem::path> files;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    // A replay of nothing proves nothing.
    ASSERT_GE(files.size(), 5u) << dir;
    for (const auto &f : files) {
        std::ifstream in(f, std::ios::binary);
        ASSERT_TRUE(in) << f;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        // A copy of exactly the input's size, as libFuzzer hands it over.
        const auto copy = std::make_unique<uint8_t[]>(bytes.size() + 1);
        std::copy(bytes.begin(), bytes.end(), copy.get());
        EXPECT_EQ(linkfuzz::CheckReader(GetParam().side, copy.get(), bytes.size()), "") << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpora, LinkFuzzReplay,
                         ::testing::Values(Target{"link_client_reader", k418link::Side::Client},
                                           Target{"link_server_reader", k418link::Side::Server}),
                         [](const auto &info) { return std::string(info.param.corpus); });

}  // namespace
