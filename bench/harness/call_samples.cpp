// Sample and stamp files.
#include "bench/harness/call_samples.h"

#include <unistd.h>

#include <cstdio>

namespace bench {
namespace {

bool writeBytes(const std::string& file, const void* data, size_t size) {
    const std::string partial = file + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, size, 1, out) == 1;
    if (std::fclose(out) != 0 || !written) return false;
    return std::rename(partial.c_str(), file.c_str()) == 0;
}

}  // namespace

bool writeSamples(const std::string& file, const std::vector<CallSample>& samples) {
    return writeBytes(file, samples.data(), samples.size() * sizeof(CallSample));
}

bool readSamples(const std::string& file, std::vector<CallSample>* samples) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return false;
    CallSample sample;
    while (std::fread(&sample, sizeof sample, 1, in) == 1) samples->push_back(sample);
    std::fclose(in);
    return true;
}

bool writeStamp(const std::string& file, int64_t stamp) {
    return writeBytes(file, &stamp, sizeof stamp);
}

bool readStamp(const std::string& file, int64_t* stamp) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return false;
    const bool read = std::fread(stamp, sizeof *stamp, 1, in) == 1;
    std::fclose(in);
    return read;
}

bool fileExists(const std::string& file) { return access(file.c_str(), F_OK) == 0; }

}  // namespace bench
