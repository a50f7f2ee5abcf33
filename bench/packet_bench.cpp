// Throughput of the packet codecs on a 500-record x 40-column delta (one edit batch) and on a
// 100,000-row x 20-column packet, each next to a plain memcpy of the same number of bytes.
// Bytes processed are the binary packet's size for every codec, so the rates compare directly.
#include <benchmark/benchmark.h>

#include <cstring>

#include "dataaccess/packet/dataset_text.h"
#include "packet_bench_data.h"

namespace tarko::bench {
namespace {

// Times building, encoding, decoding and compressing packets of two fixed shapes. Each benchmark
// takes a shape index, gets that shape's packet and its encoded forms from a shared cache, repeats
// one operation in the timed loop, and reports through a common closing step. The cache is filled
// on first use, before the timed loop starts, so preparing the inputs is not measured.
struct Shape {
  size_t rows;
  size_t columns;
  bool delta;
};
// The benchmark argument indexes this array and the fixture cache alike, so a new shape needs a
// larger cache and another Arg.
const Shape kShapes[] = {{500, 40, true}, {100000, 20, false}};

DataPacket Make(const Shape& s) {
  return s.delta ? BenchDelta(s.rows, s.columns) : BenchPacket(s.rows, s.columns);
}

struct Fixture {
  DataPacket packet;
  std::string bytes;
  std::string text;
  std::string compressed;
};

const Fixture& Get(int64_t shape) {
  static Fixture fixtures[2];
  Fixture& f = fixtures[shape];
  // Empty bytes mark a shape not built yet. Later calls return the same object, which lives until
  // the program ends.
  if (f.bytes.empty()) {
    f.packet = Make(kShapes[shape]);
    f.bytes = EncodeDataPacket(f.packet);
    f.text = PacketToDatasetText(f.packet);
    f.compressed = CompressPacketString(f.text);
  }
  return f;
}

void Finish(benchmark::State& state, const Fixture& f) {
  // Five iterations over a 2,000,000-byte packet count as 10,000,000 bytes, even where the codec
  // reads or writes text of another length.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(f.bytes.size()));
  state.counters["packet_bytes"] = static_cast<double>(f.bytes.size());
}

void BM_Memcpy(benchmark::State& state) {
  const Fixture& f = Get(state.range(0));
  // Allocated once outside the loop, so the baseline times the copy alone.
  std::string dst(f.bytes.size(), '\0');
  for (auto _ : state) {
    std::memcpy(dst.data(), f.bytes.data(), f.bytes.size());
    benchmark::DoNotOptimize(dst.data());
    // Makes the compiler treat the copied bytes as read; otherwise it could drop the memcpy.
    benchmark::ClobberMemory();
  }
  Finish(state, f);
}

void BM_Build(benchmark::State& state) {
  const Fixture& f = Get(state.range(0));
  // Generates the packet anew on each pass, so the cost of making the values is included; the
  // fixture serves only for the byte count.
  for (auto _ : state) benchmark::DoNotOptimize(Make(kShapes[state.range(0)]));
  Finish(state, f);
}

void BM_Encode(benchmark::State& state) {
  const Fixture& f = Get(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(EncodeDataPacket(f.packet));
  Finish(state, f);
}

void BM_Decode(benchmark::State& state) {
  const Fixture& f = Get(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeDataPacket(f.bytes));
  Finish(state, f);
}

void BM_DecodeAllValues(benchmark::State& state) {
  const Fixture& f = Get(state.range(0));
  for (auto _ : state) {
    DataPacket p = DecodeDataPacket(f.bytes);
    // Reads each row's values after a fresh decode, so the time beyond BM_Decode is the cost of
    // getting the values out.
    for (size_t r = 0; r < p.rowCount(); ++r) benchmark::DoNotOptimize(p.rowValues(r));
  }
  Finish(state, f);
}

void BM_TextEncode(benchmark::State& state) {
  const Fixture& f = Get(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(PacketToDatasetText(f.packet));
  Finish(state, f);
  state.counters["text_bytes"] = static_cast<double>(f.text.size());
}

void BM_TextDecode(benchmark::State& state) {
  const Fixture& f = Get(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(DatasetTextToPacket(f.text));
  Finish(state, f);
}

void BM_Compress(benchmark::State& state) {
  const Fixture& f = Get(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(CompressPacketString(f.text));
  Finish(state, f);
  // Taken from the cached result; set beside packet_bytes it shows the size of the compressed text
  // against the binary packet.
  state.counters["compressed_bytes"] = static_cast<double>(f.compressed.size());
}

void BM_Decompress(benchmark::State& state) {
  const Fixture& f = Get(state.range(0));
  // Starts from the cached compressed text and stops at the dataset text; turning that into a
  // packet is timed by BM_TextDecode.
  for (auto _ : state) benchmark::DoNotOptimize(DecompressPacketString(f.compressed));
  Finish(state, f);
}

// Arg 0: the 500 x 40 delta; arg 1: the 100,000-row packet.
#define PACKET_BENCH(fn) BENCHMARK(fn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)
PACKET_BENCH(BM_Memcpy);
PACKET_BENCH(BM_Build);
PACKET_BENCH(BM_Encode);
PACKET_BENCH(BM_Decode);
PACKET_BENCH(BM_DecodeAllValues);
PACKET_BENCH(BM_TextEncode);
PACKET_BENCH(BM_TextDecode);
PACKET_BENCH(BM_Compress);
PACKET_BENCH(BM_Decompress);

}  // namespace
}  // namespace tarko::bench

BENCHMARK_MAIN();
