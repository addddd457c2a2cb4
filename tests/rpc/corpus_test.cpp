// Replays the fuzzing corpus: every input the fuzzer kept stays a test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/decoder_target.h"

namespace zyn::rpc::test {
namespace {

size_t replay(const std::filesystem::path& folder) {
  size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().string());
    EXPECT_NO_THROW(fuzz::runDecoderTarget(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ++replayed;
  }
  return replayed;
}

TEST(DecoderCorpus, EveryInputDecodesOrIsRefusedCleanly) {
  EXPECT_GE(replay(ZYN_RPC_CORPUS), 10u);
  // The kept corpus holds hundreds of inputs; a handful means it went missing.
  EXPECT_GE(replay(ZYN_RPC_FUZZ_CORPUS), 100u);
}

}  // namespace
}  // namespace zyn::rpc::test
