// The codec's cost per byte of a typical answer: a dataset text is mostly hexadecimal digits of
// the packet, with some 8-bit text.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "wire/call_codec.h"
#include "wire/latin1.h"
#include "wire/zlib_body.h"

namespace {

using namespace tarko::wire;

std::string DatasetLikeText(size_t bytes) {
  // The fixed seed gives the same text in each run, so sizes and ratios stay comparable.
  std::mt19937 gen(7);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes);
  while (s.size() < bytes) {
    s.append("  Data = {\r\n    ");
    // Three digits in four are forced to 0 and the fourth is drawn from all sixteen, so about 77%
    // are 0 (3/4 + 1/64).
    for (int i = 0; i < 64 && s.size() < bytes; ++i) {
      // Packets repeat a lot (field layouts, small integers); skew the digits like them.
      s.push_back(kHex[gen() % 4 == 0 ? gen() % 16 : 0]);
    }
    s.append("\r\n  \xca\xc7\xd1\xca\xb4\xd5}\r\n");
  }
  // The closing text can overshoot, so the cut makes the size exactly what the throughput figures
  // assume.
  s.resize(bytes);
  return s;
}

void BM_ResultEncodeCompress(benchmark::State& state) {
  // The value is built before the loop, so making the text isn't timed.
  const WireValue v = WireValue::String(DatasetLikeText(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    benchmark::DoNotOptimize(CompressBody(EncodeResult(v)));
  }
  // Throughput counts bytes of plain text, not of the compressed body.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Runs at 65,536 and 8,388,608 bytes, to show small and large answers separately.
BENCHMARK(BM_ResultEncodeCompress)->Arg(64 << 10)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

void BM_ResultDecompressDecode(benchmark::State& state) {
  const WireValue v = WireValue::String(DatasetLikeText(static_cast<size_t>(state.range(0))));
  const std::string body = CompressBody(EncodeResult(v));
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeResult(DecompressBody(body, size_t{1} << 30)));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  // Compressed size over plain size: 0.25 means the body shrank to a quarter.
  state.counters["ratio"] = static_cast<double>(body.size()) / static_cast<double>(state.range(0));
}
BENCHMARK(BM_ResultDecompressDecode)->Arg(64 << 10)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

void BM_Latin1RoundTrip(benchmark::State& state) {
  const std::string bytes = DatasetLikeText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Latin1Utf8ToBytes(BytesToLatin1Utf8(bytes)));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Latin1RoundTrip)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
