// Replays the fuzzing corpus: every input the fuzzer kept stays a test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/decoder_target.h"

namespace zyn::rpc::test {
namespace {

TEST(DecoderCorpus, EveryInputDecodesOrIsRefusedCleanly) {
  size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ZYN_RPC_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_NO_THROW(fuzz::runDecoderTarget(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ++replayed;
  }
  EXPECT_GE(replayed, 10u);
}

}  // namespace
}  // namespace zyn::rpc::test
