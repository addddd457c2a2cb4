// In-process parts of the main road under Google Benchmark: what the TCP
// transport does to every call without touching a socket (frame split,
// message decoding, the answer's encoding) and the JSON of a dataset page.

#include <benchmark/benchmark.h>

#include "rpc/protocol.h"

namespace {

using zyn::JsonValue;
namespace rpc = zyn::rpc;

std::string callFrame() {
  return rpc::encodeFrame(rpc::encodeMessage(
      rpc::ClientMessage{rpc::CallMessage{42, "TZYNMetodos", "GetCodigoAlteracoesGlobais", {}}}));
}

void FrameAndCallDecode(benchmark::State& state) {
  const std::string preamble = rpc::encodePreamble();
  const std::string frame = callFrame();
  rpc::FrameDecoder decoder;
  std::vector<std::string> frames;
  decoder.feed(preamble, frames);
  for (auto _ : state) {
    frames.clear();
    decoder.feed(frame, frames);
    auto message = rpc::decodeClientMessage(frames.front());
    benchmark::DoNotOptimize(message);
  }
}
BENCHMARK(FrameAndCallDecode);

void ResultEncode(benchmark::State& state) {
  for (auto _ : state) {
    std::string bytes = rpc::encodeFrame(
        rpc::encodeMessage(rpc::ServerMessage{rpc::ResultMessage{42, {JsonValue::number(int64_t{123456})}}}));
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(ResultEncode);

// A page of rows as the provider answers it, encoded and decoded.
JsonValue page(int64_t rows) {
  JsonValue packet = JsonValue::object();
  JsonValue list = JsonValue::array();
  for (int64_t i = 0; i < rows; ++i) {
    JsonValue row = JsonValue::array();
    row.append(JsonValue::number(i));
    row.append(JsonValue::string("Registro de teste número " + std::to_string(i)));
    row.append(JsonValue::string("1234.2500"));
    row.append(JsonValue::string("2026-01-15"));
    list.append(std::move(row));
  }
  packet.add("rows", std::move(list));
  return packet;
}

void DatasetPageEncode(benchmark::State& state) {
  const JsonValue packet = page(state.range(0));
  for (auto _ : state) {
    std::string text = rpc::toJsonText(packet);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(DatasetPageEncode)->Arg(1000);

void DatasetPageDecode(benchmark::State& state) {
  const std::string text = rpc::toJsonText(page(state.range(0)));
  for (auto _ : state) {
    auto value = JsonValue::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(DatasetPageDecode)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
