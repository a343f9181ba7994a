// Converting a chat text to GB18030 at the kernel boundary, ours (one iconv
// descriptor kept per thread) against the plain iconv call sequence
// (open, convert, close) on the same text.
#include <iconv.h>

#include <string>

#include "bench/RatioReporter.h"
#include "client/model/QVUitilyText.h"

namespace {

// A chat line of mixed Chinese, ASCII and an emoji, about 200 bytes.
const std::string& ChatText() {
  static const std::string text = [] {
    std::string line;
    for (int i = 0; i < 8; ++i) line += "大家好 hello 欢迎来到房间😀 ";
    return line;
  }();
  return text;
}

void BM_ToGb18030_IconvPerCall(benchmark::State& aState) {
  const std::string& text = ChatText();
  std::string out(text.size() * 2, '\0');
  for (auto _ : aState) {
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* outAt = out.data();
    std::size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &outAt, &outLeft);
    iconv_close(cd);
    benchmark::DoNotOptimize(outAt);
  }
}
BENCHMARK(BM_ToGb18030_IconvPerCall);

void BM_ToGb18030_ExchangeC(benchmark::State& aState) {
  const std::string& text = ChatText();
  for (auto _ : aState) {
    std::optional<std::string> gb = qv::QVUitilyText::exchangeC(text);
    benchmark::DoNotOptimize(gb);
  }
}
BENCHMARK(BM_ToGb18030_ExchangeC);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_ToGb18030_ExchangeC", "BM_ToGb18030_IconvPerCall");
  benchmark::Shutdown();
  return 0;
}
