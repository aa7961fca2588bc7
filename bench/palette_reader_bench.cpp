// Benchmarks of the palette reader on real files:
// - a first line of 64 MiB, against a bare loop that reads the same file in
//   blocks of 128 bytes, with the memory the line takes;
// - a palette file of 1 GiB with a count of 16, of which only the blocks that
//   hold the first lines may be read.
#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "image/firmware_image.h"
#include "io/io_status.h"
#include "palette/palette_reader.h"
#include "palette/palette_text_file.h"

namespace {

constexpr std::size_t LongLineBytes = std::size_t{64} << 20U;
constexpr off_t LargeFileBytes = off_t{1} << 30U;

std::string TempPath(const char* name) { return std::string("/tmp/sovrelin-bench-") + name; }

const std::string& LongLineFile()
{
    static const std::string path = [] {
        std::string file = TempPath("long-line.pal");
        std::ofstream out(file, std::ios::binary);
        const std::string chunk(1 << 20, 'a');
        for (std::size_t i = 0; i < LongLineBytes / chunk.size(); ++i) {
            out << chunk;
        }
        out << "JASC-PAL\r\n0100\r\n1\r\n1 2 3\r\n";
        return file;
    }();
    return path;
}

const std::string& LargeFile()
{
    static const std::string path = [] {
        std::string file = TempPath("large.pal");
        std::string head = "JASC-PAL\r\n0100\r\n16\r\n";
        for (int n = 0; n < 16; ++n) {
            head += std::to_string(n) + " " + std::to_string(n) + " " + std::to_string(n) + "\r\n";
        }
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size()) ||
            ftruncate(fd, LargeFileBytes) != 0) {
            std::perror(file.c_str());
        }
        close(fd);
        return file;
    }();
    return path;
}

// Bytes this process has read through read(2), as the kernel counts them.
long long BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

sovrelin::PaletteOutcome ReadOnce(const std::string& path, sovrelin::LineText& header)
{
    sovrelin::ClearImage();
    sovrelin::PaletteTextFile file;
    sovrelin::OpenPaletteFile(file, path);
    const auto outcome = sovrelin::ReadPalette(file, false, header);
    sovrelin::ClosePaletteFile(file);
    sovrelin::TestStatus();
    return outcome;
}

// Registered first, so that the peak resident memory it sees is its own.
void BM_FirstLineOf64MiB(benchmark::State& state)
{
    const std::string& path = LongLineFile();
    const long before = PeakResidentKiB();
    std::size_t capacity = 0;
    while (state.KeepRunning()) {
        sovrelin::LineText header;
        benchmark::DoNotOptimize(ReadOnce(path, header));
        capacity = header.Capacity;
        if (header.Size != LongLineBytes + 8) {
            state.SkipWithError("the first line was not read whole");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LongLineBytes));
    state.counters["line_MiB"] = static_cast<double>(LongLineBytes) / (1 << 20);
    state.counters["spare_KiB"] = static_cast<double>(capacity - LongLineBytes - 8) / 1024;
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(PeakResidentKiB() - before) / 1024;
}
BENCHMARK(BM_FirstLineOf64MiB)->Unit(benchmark::kMillisecond);

// The floor: the same file read in blocks of 128 bytes, touching each byte.
void BM_BareBlockLoop(benchmark::State& state)
{
    const std::string& path = LongLineFile();
    while (state.KeepRunning()) {
        const int fd = open(path.c_str(), O_RDONLY);
        std::array<char, 128> block{};
        unsigned sum = 0;
        ssize_t got = 0;
        while ((got = read(fd, block.data(), block.size())) > 0) {
            for (ssize_t i = 0; i < got; ++i) {
                sum += static_cast<unsigned char>(block[static_cast<std::size_t>(i)]);
            }
        }
        close(fd);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LongLineBytes));
}
BENCHMARK(BM_BareBlockLoop)->Unit(benchmark::kMillisecond);

void BM_CountOf16In1GiB(benchmark::State& state)
{
    const std::string& path = LargeFile();
    long long readBytes = 0;
    while (state.KeepRunning()) {
        sovrelin::LineText header;
        const long long before = BytesReadSoFar();
        benchmark::DoNotOptimize(ReadOnce(path, header));
        readBytes = BytesReadSoFar() - before;
    }
    state.counters["file_MiB"] = static_cast<double>(LargeFileBytes) / (1 << 20);
    state.counters["bytes_read"] = static_cast<double>(readBytes);
    if (sovrelin::PaletteEntry(15)[0] != 15) {
        state.SkipWithError("the 16 entries were not read");
    }
}
BENCHMARK(BM_CountOf16In1GiB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
