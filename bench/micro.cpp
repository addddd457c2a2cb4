// In-process parts of the main road under Google Benchmark: what the TCP
// transport does to every call without touching a socket (frame split,
// message decoding, the answer's encoding), the JSON of a dataset page, a
// PNG's decoding with and without 1,000 text chunks, and both PNG decoders
// on an image whose image data carries zeros after its rows.

#include <benchmark/benchmark.h>

#include "hr_payroll/portal/imagens_talvo.h"
#include "rpc/protocol.h"
#include "support/image_bombs.h"
#include "vendor_services/png_image.h"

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

// A 256 x 256 wallpaper, then the same image with 1,000 zTXt chunks around
// its image data (7.8 MB of text that libpng would inflate to 8 GB; the
// decoder hands libpng only the pixels' and colours' chunks): the text
// should cost the walk over its bytes, against the plain image's decoding.
void PngDecode(benchmark::State& state) {
  namespace vs = zyn::vendor_services;
  vs::ImagemRGBA imagem{256, 256, std::vector<uint8_t>(256 * 256 * 4)};
  for (size_t i = 0; i < imagem.pixels.size(); ++i) imagem.pixels[i] = static_cast<uint8_t>(i * 7 + i / 1024);
  const std::string simples = vs::codificaPng(imagem);
  const std::string bytes = state.range(0) != 0 ? zyn::test::pngTextBomb(simples) : simples;
  for (auto _ : state) {
    vs::ImagemRGBA decodificada = vs::decodificaPng(bytes);
    benchmark::DoNotOptimize(decodificada);
  }
}
BENCHMARK(PngDecode)->ArgName("zTXt_chunks_x1000")->Arg(0)->Arg(1);

// A valid 16 x 16 PNG of 16.7 MB whose zlib stream carries zeros after its
// rows (16 GB inflated, which libpng's reader would go through a kilobyte
// at a time once the rows are read), in the wallpaper decoder (0) and the
// HR portal's conversion (1): the refusal should cost the rows' inflation
// and the walk over the bytes, not the stream's rest.
void PngZerosAfterRows(benchmark::State& state) {
  namespace vs = zyn::vendor_services;
  const vs::ImagemRGBA imagem{16, 16, std::vector<uint8_t>(16 * 16 * 4, 0x80)};
  const std::string bytes = zyn::test::pngZerosAfterRows(vs::codificaPng(imagem), 16'700'000);
  bool recusada = false;
  for (auto _ : state) {
    std::string copia = bytes;
    try {
      if (state.range(0) == 0)
        benchmark::DoNotOptimize(vs::decodificaPng(copia));
      else
        zyn::hr_payroll::GetConvertPNGToJPG(copia);
    } catch (const std::exception&) {
      recusada = true;
    }
    benchmark::DoNotOptimize(copia);
  }
  state.SetLabel(recusada ? "refused" : "decoded");
}
BENCHMARK(PngZerosAfterRows)->ArgName("portal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
