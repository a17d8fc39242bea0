// The string hash against std::unordered_map, and sorting a string list
// (byte order and caseless) against std::sort with strcmp, on the same data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvel/szhash.h"
#include "qvel/szlist.h"

namespace {

// Size of both key sets and of the name list, and the item count reported per iteration, so the
// rates of all these benchmarks stay comparable.
constexpr int kCount = 100000;

// Key set 0: numbered keys with a common prefix, as configuration readers
// see them; the additive hash clusters them. Key set 1: random keys.
const std::vector<std::string> &Keys(int set) {
    // Both sets are built on the first call, whichever one is asked for, and then kept. The
    // benchmarks call this before their timed loop, so building the keys is not measured.
    static const std::vector<std::string> numbered = [] {
        std::vector<std::string> v;
        v.reserve(kCount);
        // The product stays below 792 million, so it fits an int. 1000003 is prime and larger than
        // kCount, so no two values of i give the same number and every insert adds a new key. For
        // i = 127 the product is 1005713 and the key is config.key.5710.
        for (int i = 0; i < kCount; ++i) v.push_back("config.key." + std::to_string(i * 7919 % 1000003));
        return v;
    }();
    static const std::vector<std::string> random = [] {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
        std::mt19937 rng(4711);
        std::vector<std::string> v;
        v.reserve(kCount);
        for (int i = 0; i < kCount; ++i) {
            // The random part is 8 to 24 characters long, before the index is appended.
            std::string s(8 + rng() % 17, 'x');
            // sizeof counts the terminating NUL, so one is taken off to keep it out of the keys.
            for (char &c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
            s += std::to_string(i);  // unique
            v.push_back(std::move(s));
        }
        return v;
    }();
    return set == 0 ? numbered : random;
}

// File-name-like names in mixed case, some with non-ASCII letters.
const std::vector<std::string> &Names() {
    static const std::vector<std::string> names = [] {
        static const char *const parts[] = {"photo", "Report", "ÄPFEL", "straße", "Backup", "video",
                                            "Élan",  "notes",  "MUSIC", "draft",  "Öl",     "zeta"};
        std::mt19937 rng(12345);
        std::vector<std::string> v;
        v.reserve(kCount);
        for (int i = 0; i < kCount; ++i) {
            // Two parts out of 12 and a number below 100000 give 14.4 million combinations, so
            // equal names can occur and the sorts must cope with them. The fixed seed gives every
            // sort the same input.
            std::string s = parts[rng() % 12];
            s += '_';
            s += parts[rng() % 12];
            s += '-' + std::to_string(rng() % 100000);
            v.push_back(std::move(s));
        }
        return v;
    }();
    return names;
}

void BM_SzHashInsertFind(benchmark::State &state) {
    const auto &keys = Keys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Allocation and release are inside the timing, as are the construction and destruction of
        // the map in the counterpart below.
        PQLIBSZHASH h = QLIBCSzHashAlloc(0);
        for (const auto &k : keys) QLIBCSzHashSetValue(&h, k.c_str(), "value");
        size_t found = 0;
        for (const auto &k : keys) found += QLIBCSzHashGetValue(h, k.c_str()) != nullptr;
        if (found != keys.size()) state.SkipWithError("lost keys");
        QLIBCSzHashFree(h);
    }
    // One item stands for one insert plus one lookup of the same key.
    state.SetItemsProcessed(state.iterations() * kCount);
}
// The argument picks the key set: 0 the numbered keys, 1 the random ones.
BENCHMARK(BM_SzHashInsertFind)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapInsertFind(benchmark::State &state) {
    const auto &keys = Keys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<std::string, std::string> m;
        for (const auto &k : keys) m[k] = "value";
        size_t found = 0;
        for (const auto &k : keys) found += m.find(k) != m.end();
        if (found != keys.size()) state.SkipWithError("lost keys");
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_UnorderedMapInsertFind)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void SortList(benchmark::State &state, LIST_SORT_OP mode) {
    const auto &names = Names();
    for (auto _ : state) {
        // The sort works on the list itself, so each iteration needs a fresh unsorted one;
        // otherwise later iterations would time the sorting of sorted data. Filling and freeing
        // are kept out of the timing.
        state.PauseTiming();
        PQLIBSZLIST l = QLIBCSzListAlloc(0);
        for (const auto &n : names) QLIBCSzListPush(&l, n.c_str());
        state.ResumeTiming();
        QLIBCSzListSort(l, mode);
        // Checks the recorded mode and the item count, not the order of the items.
        if (l->fMode != mode || l->nItem != kCount) state.SkipWithError("not sorted");
        state.PauseTiming();
        QLIBCSzListFree(l);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_SzListSortBytes(benchmark::State &state) { SortList(state, OP_SORTED); }
BENCHMARK(BM_SzListSortBytes)->Unit(benchmark::kMillisecond);

void BM_SzListSortCaseless(benchmark::State &state) { SortList(state, OP_UNICODE_SORTED); }
BENCHMARK(BM_SzListSortCaseless)->Unit(benchmark::kMillisecond);

void BM_StdSortStrcmp(benchmark::State &state) {
    const auto &names = Names();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<const char *> v;
        v.reserve(names.size());
        for (const auto &n : names) v.push_back(n.c_str());
        state.ResumeTiming();
        // Only pointers move; the strings stay in the static list, which outlives v. The
        // comparison must be strict, since std::sort requires that equal names compare false both
        // ways.
        std::sort(v.begin(), v.end(), [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdSortStrcmp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
