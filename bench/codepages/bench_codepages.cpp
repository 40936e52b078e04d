// Throughput of simplified -> traditional -> simplified over 10 MB of Chinese text: the translator's
// UTF-8 facade (code-page bytes through the conversion library) beside OpenCC's s2t/t2s converters.
// The library folder may be given with QW_DEVIRIREDU_DIR in the environment.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <opencc/opencc.h>

#include "core/Translator.h"

namespace {

// Built on the first call and then shared, so both benchmarks convert the same bytes.
const std::string& Text() {
    static const std::string text = [] {
        const std::string sample =
            "会计期间设置作业：年度与期别的开始日期和结束日期，第十三期用于调整。"
            "新增、更改、删除、查询、打印、确认、取消确认与作废都需要相应的权限。"
            "数据库连接失败时请检查应用服务器的地址与端口，然后重新登录系统。\n";
        std::string t;
        // Whole samples are appended, so the text may pass 10 MB by less than one sample; the
        // reserve covers that. No UTF-8 character is cut at the end.
        t.reserve(10 * 1024 * 1024 + sample.size());
        while (t.size() < 10 * 1024 * 1024) t += sample;
        return t;
    }();
    return text;
}

// An environment value that is set but empty counts as not set, and the folder fixed at build time
// is used.
std::string LibraryFolder() {
    const char* env = std::getenv("QW_DEVIRIREDU_DIR");
    return env && *env ? env : QW_DEVIRIREDU_DIR;
}

void BM_FacadeRoundTrip(benchmark::State& state) {
    TTranslator translator(LibraryFolder());
    const std::string& text = Text();
    for (auto _ : state) {
        std::string big5 = translator.GBToBIG5(text);
        std::string gb = translator.BIG5ToGB(big5);
        benchmark::DoNotOptimize(gb.data());
        // Compares byte lengths, not the text itself.
        if (gb.size() != text.size()) state.SkipWithError("round trip changed the text length");
    }
    // The text is counted once per round trip although it is converted twice; BM_OpenCCRoundTrip
    // counts the same way, so the rates compare.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

struct OpenCC {
    // opencc_open reports failure as -1 cast to the handle type, not as null, so users of handle
    // must test for that value.
    explicit OpenCC(const char* config) : handle(opencc_open((std::string(QW_OPENCC_DATA_DIR) + "/" + config).c_str())) {}
    ~OpenCC() {
        if (handle != reinterpret_cast<opencc_t>(-1)) opencc_close(handle);
    }
    std::string Convert(const std::string& in) const {
        char* out = opencc_convert_utf8(handle, in.data(), in.size());
        // A failed conversion gives an empty string. The result is copied because the library's
        // buffer is released next.
        std::string r = out ? out : "";
        opencc_convert_utf8_free(out);
        return r;
    }
    opencc_t handle;
};

void BM_OpenCCRoundTrip(benchmark::State& state) {
    OpenCC s2t("s2t.json"), t2s("t2s.json");
    // Both handles are checked before the first conversion, as Convert does not check.
    if (s2t.handle == reinterpret_cast<opencc_t>(-1) || t2s.handle == reinterpret_cast<opencc_t>(-1)) {
        state.SkipWithError("OpenCC configuration not found");
        return;
    }
    const std::string& text = Text();
    for (auto _ : state) {
        std::string gb = t2s.Convert(s2t.Convert(text));
        benchmark::DoNotOptimize(gb.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_FacadeRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenCCRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
