// Build step: compresses one local-content file with brotli and writes it as a C++ byte array.
// Usage: zelvo-pack-asset INPUT OUTPUT.cpp SYMBOL
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <brotli/encode.h>

namespace {

bool read_file(const char* path, std::vector<unsigned char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool compress(const std::vector<unsigned char>& input, std::vector<unsigned char>& out) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  out.resize(size);
  if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                            input.size(), input.data(), &size, out.data()) != BROTLI_TRUE) {
    return false;
  }
  out.resize(size);
  return true;
}

std::string as_source(const std::vector<unsigned char>& bytes, const std::string& symbol) {
  std::string text =
      "// Generated when the program is built; do not edit.\n"
      "#include <cstdint>\n"
      "#include <span>\n\n"
      "namespace zelvo::context::packed {\n"
      "extern const std::span<const std::uint8_t> " + symbol + ";\n"
      "namespace {\n"
      "constexpr std::uint8_t kBytes[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text += (i % 16 == 0) ? "\n    " : " ";
    text += std::to_string(bytes[i]) + ",";
  }
  text += "\n};\n} // namespace\n"
          "const std::span<const std::uint8_t> " + symbol + "{kBytes};\n"
          "} // namespace zelvo::context::packed\n";
  return text;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT.cpp SYMBOL\n", argv[0]);
    return 2;
  }
  std::vector<unsigned char> input;
  std::vector<unsigned char> packed;
  if (!read_file(argv[1], input)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  if (!compress(input, packed)) {
    std::fprintf(stderr, "cannot compress %s\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << as_source(packed, argv[3]);
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
