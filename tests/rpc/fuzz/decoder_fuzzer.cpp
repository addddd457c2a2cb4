// libFuzzer entry for the frame and message decoders (scripts/fuzz).

#include "fuzz/decoder_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zyn::rpc::fuzz::runDecoderTarget(data, size);
  return 0;
}
