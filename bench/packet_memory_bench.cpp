// Peak memory of a packet round trip (decode + encode), measured from outside:
//   packet_memory_bench generate FILE [MB]     writes a packet of about MB megabytes (100)
//   /usr/bin/time -v packet_memory_bench roundtrip FILE
// The round trip reads the file, decodes it, lets the input go, encodes, and checks the result
// against the input's hash and size; "Maximum resident set size" is the figure.
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "packet_bench_data.h"

namespace {

using namespace tarko::packet;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

int Generate(const std::string& path, size_t megabytes) {
  DataPacket p;
  p.fields = tarko::bench::BenchFields(20);
  size_t target = megabytes * 1000 * 1000;
  p.reserveBytes(target + 4096);
  for (size_t r = 0; p.rowBytes() < target; ++r) tarko::bench::AddRow(p, r, kRecUnmodified);
  std::string bytes = EncodeDataPacket(p);
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::cout << "wrote " << bytes.size() << " bytes, " << p.rowCount() << " rows\n";
  return 0;
}

int RoundTrip(const std::string& path) {
  std::string input = ReadAll(path);
  size_t size = input.size();
  size_t hash = std::hash<std::string>{}(input);
  DataPacket p = DecodeDataPacket(input);
  std::string().swap(input);  // the decoded packet holds its own copy of the records
  std::string output = EncodeDataPacket(p);
  bool same = output.size() == size && std::hash<std::string>{}(output) == hash;
  std::cout << "packet " << size << " bytes, " << p.rowCount() << " rows, round trip "
            << (same ? "identical" : "DIFFERENT") << "\n";
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "generate") return Generate(argv[2], argc > 3 ? std::stoul(argv[3]) : 100);
    if (mode == "roundtrip") return RoundTrip(argv[2]);
    std::cerr << "usage: packet_memory_bench generate FILE [MB] | roundtrip FILE\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "packet_memory_bench: " << e.what() << "\n";
    return 1;
  }
}
