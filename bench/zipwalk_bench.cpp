// The ZIP reader's walk of a ZIP without a central directory (its local headers, each streamed entry
// measured by its data descriptor), tested whole, over two files of the same size: one stored entry of
// plain text, and one whose data is data descriptor lookalikes ("PK\7\8" and eight zero bytes, repeated),
// each with its real signed descriptor behind it. Besides the time, each run reports the most heap memory
// that was in use at once during the run (peak_heap_MB, counted by this program's operator new) and the
// process's peak resident memory so far (maxrss_MB, which only grows from one run to the next).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "archive/zip/arlUnZip.h"

namespace {

std::atomic<int64_t> HeapInUse{0};
std::atomic<int64_t> HeapPeak{0};

void Count(void* P) {
  if (!P) throw std::bad_alloc();
  const int64_t Now = HeapInUse += static_cast<int64_t>(malloc_usable_size(P));
  int64_t Peak = HeapPeak.load();
  while (Now > Peak && !HeapPeak.compare_exchange_weak(Peak, Now)) {
  }
}

}  // namespace

void* operator new(size_t Size) {
  void* P = std::malloc(Size ? Size : 1);
  Count(P);
  return P;
}
void* operator new[](size_t Size) { return operator new(Size); }
void operator delete(void* P) noexcept {
  if (!P) return;
  HeapInUse -= static_cast<int64_t>(malloc_usable_size(P));
  std::free(P);
}
void operator delete[](void* P) noexcept { operator delete(P); }
void operator delete(void* P, size_t) noexcept { operator delete(P); }
void operator delete[](void* P, size_t) noexcept { operator delete(P); }

namespace {

void Put16(std::string& S, uint32_t V) {
  S += static_cast<char>(V & 0xFF);
  S += static_cast<char>((V >> 8) & 0xFF);
}
void Put32(std::string& S, uint32_t V) {
  Put16(S, V & 0xFFFF);
  Put16(S, V >> 16);
}

uint32_t Crc32(const std::string& Data) {
  static uint32_t Table[256];
  if (Table[1] == 0)
    for (uint32_t I = 0; I < 256; ++I) {
      uint32_t C = I;
      for (int K = 0; K < 8; ++K) C = (C & 1) ? 0xEDB88320 ^ (C >> 1) : C >> 1;
      Table[I] = C;
    }
  uint32_t Crc = 0xFFFFFFFF;
  for (const char Ch : Data) Crc = Table[(Crc ^ static_cast<uint8_t>(Ch)) & 0xFF] ^ (Crc >> 8);
  return Crc ^ 0xFFFFFFFF;
}

// A ZIP of one stored entry written to a stream (local sizes 0, a signed data descriptor behind the data)
// and nothing after it, of Megabytes MB of data: lookalikes, or lines of text. Written once per kind and
// size into the temporary folder.
std::string MakeStreamedZip(bool Lookalikes, int64_t Megabytes) {
  const char* Tmp = std::getenv("TMPDIR");
  const std::string Path = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/zipwalk_bench_" +
                           (Lookalikes ? "lookalikes_" : "plain_") + std::to_string(Megabytes) + "_" +
                           std::to_string(getpid()) + ".zip";
  const auto Size = static_cast<size_t>(Megabytes) << 20;
  // A few bytes that are no lookalike first, so that none measures the entry: the real descriptor does.
  std::string Data = "data: ";
  const std::string Unit = Lookalikes ? std::string("PK\7\x08\0\0\0\0\0\0\0\0", 12)
                                      : std::string("a plain line of text with a needle in it\n");
  Data.reserve(Size);
  while (Data.size() + Unit.size() <= Size) Data += Unit;
  Data.resize(Size, ' ');
  std::string Zip;
  const std::string Name = "data.bin";
  Put32(Zip, 0x04034B50), Put16(Zip, 20), Put16(Zip, 8), Put16(Zip, 0), Put32(Zip, 0), Put32(Zip, 0);
  Put32(Zip, 0), Put32(Zip, 0), Put16(Zip, static_cast<uint32_t>(Name.size())), Put16(Zip, 0);
  Zip += Name;
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Zip.data(), static_cast<std::streamsize>(Zip.size()));
  Out.write(Data.data(), static_cast<std::streamsize>(Data.size()));
  std::string Descriptor;
  Put32(Descriptor, 0x08074B50), Put32(Descriptor, Crc32(Data));
  Put32(Descriptor, static_cast<uint32_t>(Data.size())),
      Put32(Descriptor, static_cast<uint32_t>(Data.size()));
  Out.write(Descriptor.data(), static_cast<std::streamsize>(Descriptor.size()));
  return Path;
}

void BM_LocalWalk(benchmark::State& State, bool Lookalikes) {
  const int64_t Megabytes = State.range(0);
  const std::string Path = MakeStreamedZip(Lookalikes, Megabytes);
  int64_t Peak = 0;
  int32_t Tested = 0;
  int32_t Reports = 0;
  for (auto _ : State) {
    State.PauseTiming();
    HeapPeak = HeapInUse.load();
    const int64_t Before = HeapInUse.load();
    State.ResumeTiming();
    {
      TUnZip Zip;
      Zip.SetArchiveFile(Path);
      Zip.FileSpec = {"*.*"};
      Reports = 0;
      Zip.OnError = [&Reports](TZipCommon*, const TArlErrorReport&) { ++Reports; };
      Tested = Zip.TestArchive();
    }
    Peak = std::max(Peak, HeapPeak.load() - Before);
  }
  std::remove(Path.c_str());
  struct rusage Usage {};
  getrusage(RUSAGE_SELF, &Usage);
  State.counters["peak_heap_MB"] = static_cast<double>(Peak) / (1 << 20);
  State.counters["maxrss_MB"] = static_cast<double>(Usage.ru_maxrss) / 1024;
  State.counters["entries_tested"] = Tested;
  State.counters["reports"] = Reports;  // 1: the archive has no central directory and may be cut short
  State.SetBytesProcessed(State.iterations() * (Megabytes << 20));
}

// The plain file first: maxrss_MB then shows what the lookalikes add.
BENCHMARK_CAPTURE(BM_LocalWalk, plain, false)
    ->Arg(20)
    ->Arg(100)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LocalWalk, lookalikes, true)
    ->Arg(20)
    ->Arg(100)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
