// Writes the starting corpus for wav_fuzz: one image of each format the decoder knows, and a few
// with bent headers, so the fuzzer starts from every branch rather than from nothing.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/audio/WavImage.h"

using namespace wavimage;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wav_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds = {
      {"pcm8", Linear(kPcm, 8, 1, 8000, 64, Ramp)},
      {"pcm16", Linear(kPcm, 16, 2, 44100, 64, Ramp)},
      {"pcm24", Linear(kPcm, 24, 6, 48000, 16, Ramp)},
      {"pcm32", Linear(kPcm, 32, 2, 96000, 32, Ramp)},
      {"float", Linear(kFloat, 32, 1, 22050, 64, Ramp)},
      {"pcm16_12ch", Linear(kPcm, 16, 12, 48000, 8, Ramp)},
      {"mulaw", Law(kMuLaw, 1, 8000, 64, 0x80)},
      {"alaw", Law(kALaw, 2, 8000, 64, 0xAA)},
      {"ima", Ima(1, 44100, 2)},
      {"ima_stereo", Ima(2, 22050, 1)},
      {"msadpcm", MsAdpcm(1, 44100, 2)},
      {"msadpcm_stereo", MsAdpcm(2, 11025, 1)},
      {"float64", Linear(kFloat, 64, 2, 44100, 32, Ramp)},
      {"extensible24", Extensible(kPcm, 2, 24, 24, 3, 16)},
  };
  {
    Image im;
    im.data = Samples(im.fmt, 32, Ramp);
    im.fact_frames = 32;
    im.list_chunk = true;
    seeds.push_back({"chunks", Build(im)});
    im.data_size = 0xFFFFFF00u;
    seeds.push_back({"data_size_lies", Build(im)});
    auto bare = Linear(kPcm, 16, 1, 8000, 16, Ramp);
    bare.erase(bare.begin(), bare.begin() + 8);  // the chunks without their RIFF header
    seeds.push_back({"no_riff_header", bare});
  }
  for (const auto& [name, bytes] : seeds) {
    const std::string path = dir + "/" + name + ".wav";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      std::perror(path.c_str());
      return 1;
    }
    std::fclose(f);
  }
  return 0;
}
