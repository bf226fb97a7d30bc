#include "vcl/Classes.h"

#include <cstdio>
#include <memory>

#include "vcl/SysUtils.h"

namespace vcl {

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(FileName.c_str(), "rb"), &std::fclose);
  if (!f) throw Exception("Cannot open file \"" + FileName + "\"");
  std::vector<std::byte> data;
  std::byte chunk[65536];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, f.get());
    data.insert(data.end(), chunk, chunk + n);
    if (n < sizeof chunk) break;
  }
  if (std::ferror(f.get())) throw Exception("Stream read error");
  data_.swap(data);
}

}  // namespace vcl
