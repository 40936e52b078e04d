// Data-set layer throughput on a packet of 150,000 rows (10,000 heads with 13 nested rows each):
// open, walk heads and bodies, edit 10,000 body rows, build the delta. Prints rows per second per
// step, the data set's own heap per row and the process's peak memory. Uses the in-memory provider, so
// no server cost is included.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include "platform/db/DBClient.h"
#include "platform/db/MemProvider.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr int kHeads = 10000;
constexpr int kBodyRows = 13;

std::shared_ptr<TPacketMeta> Meta() {
    auto text = [](const char* n, int size, bool key = false) {
        TPacketField f;
        f.name = n;
        f.type = TFieldType::ftString;
        f.size = size;
        f.inKey = key;
        return f;
    };
    TPacketField flag;
    flag.name = "FLAG";
    flag.type = TFieldType::ftFloat;
    auto body = std::make_shared<TPacketMeta>();
    body->tableName = "PERMH";
    body->fields = {text("MH001", 4, true), text("MH002", 2, true), text("MH003", 8), text("MH004", 8), flag};
    TPacketField nested;
    nested.name = "qryBody";
    nested.type = TFieldType::ftDataSet;
    nested.nested = body;
    auto head = std::make_shared<TPacketMeta>();
    head->tableName = "PERMG";
    head->fields = {text("MG001", 6, true), text("MG002", 8), text("MG003", 255), flag, nested};
    return head;
}

TMemoryProviderServer& Server() {
    static TMemoryProviderServer* server = [] {
        auto* s = new TMemoryProviderServer;
        std::vector<TPacketRow> rows;
        rows.reserve(kHeads);
        for (int h = 0; h < kHeads; ++h) {
            std::string year = IntToStr(100000 + h);
            TPacketRow r;
            r.values = {OleVariant::AnsiText(year), OleVariant::AnsiText("20240101"), OleVariant::AnsiText("fiscal year " + year),
                        OleVariant(1.0), OleVariant()};
            r.nested.resize(1);
            for (int p = 1; p <= kBodyRows; ++p) {
                std::string no = (p < 10 ? "0" : "") + IntToStr(p);
                TPacketRow b;
                b.values = {OleVariant::AnsiText(year.substr(0, 4)), OleVariant::AnsiText(no), OleVariant::AnsiText("2024" + no + "01"),
                            OleVariant::AnsiText("2024" + no + "28"), OleVariant(1.0)};
                r.nested[0].rows.push_back(std::move(b));
            }
            rows.push_back(std::move(r));
        }
        s->AddProvider("pvdMain", Meta(), std::move(rows));
        return s;
    }();
    return *server;
}

struct TFixture {
    TComponent owner{nullptr};
    TClientDataSet* head = new TClientDataSet(&owner);
    TClientDataSet* body = new TClientDataSet(&owner);
    void Open() {
        head->SetRemoteServer(&Server());
        head->SetProviderName("pvdMain");
        head->Open();
        body->SetDataSetField(static_cast<TDataSetField*>(head->FieldByName("qryBody")));
        body->SetIndexFieldNames("MH002");
        body->Open();
    }
    void EditRows() {
        head->First();
        while (!head->Eof()) {
            body->SetRecNo(5);
            body->Edit();
            body->FieldByName("MH004")->SetAsString("20240527");
            body->Post();
            head->Next();
        }
    }
};

const int64_t kRows = kHeads * (1 + kBodyRows);

void BM_Open(benchmark::State& state) {
    for (auto _ : state) {
        TFixture f;
        f.Open();
        benchmark::DoNotOptimize(f.head->RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Walk(benchmark::State& state) {
    TFixture f;
    f.Open();
    for (auto _ : state) {
        int64_t seen = 0;
        for (f.head->First(); !f.head->Eof(); f.head->Next()) {
            ++seen;
            for (f.body->First(); !f.body->Eof(); f.body->Next()) seen += f.body->FieldByName("MH004")->AsString().size() > 0;
        }
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Edit(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<TFixture>();
        f->Open();
        state.ResumeTiming();
        f->EditRows();
        benchmark::DoNotOptimize(f->head->ChangeCount());
        // Freeing 140,000 rows is not part of editing them.
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kHeads);
}

void BM_Delta(benchmark::State& state) {
    TFixture f;
    f.Open();
    f.EditRows();
    for (auto _ : state) {
        TDelta d = f.head->GetDelta();
        benchmark::DoNotOptimize(d.rows.size());
    }
    state.SetItemsProcessed(state.iterations() * kHeads);
}

BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Edit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Delta)->Unit(benchmark::kMillisecond)->Iterations(3);

// Bytes in use on the heap, small blocks and mapped ones alike.
size_t HeapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// What an open data set keeps: the heap after opening less the heap before, with the provider's rows
// built beforehand. Whatever the provider still holds once the data set is gone (a key set, the last
// request) is its own and is taken off.
struct TOwnHeap {
    size_t own = 0, providerKept = 0;
};
TOwnHeap OwnHeap() {
    size_t before = HeapInUse();
    auto f = std::make_unique<TFixture>();
    f->Open();
    size_t open = HeapInUse();
    f.reset();
    size_t after = HeapInUse();
    size_t providerKept = after > before ? after - before : 0;
    return {open > before + providerKept ? open - before - providerKept : 0, providerKept};
}

}  // namespace

int main(int argc, char** argv) {
    Server();
    TOwnHeap heap = OwnHeap();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("rows: %lld (heads %d x %d body rows + heads); peak memory: %.1f MiB\n", static_cast<long long>(kRows), kHeads,
                kBodyRows, usage.ru_maxrss / 1024.0);
    std::printf("data set heap: %.1f MiB (the provider kept %zu bytes more)\n", heap.own / 1048576.0, heap.providerKept);
    std::printf("bytes per row: %.0f\n", static_cast<double>(heap.own) / static_cast<double>(kRows));
    return 0;
}
