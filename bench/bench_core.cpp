/*
 * Measures JSON parsing on a synthetic node list, reported as bytes per second, and the inversion
 * of a 4x4 matrix. The document is built before timing starts.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "core/json.h"
#include "core/maths.h"

static std::string sampleDocument(int nodes) {
    std::string s = "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[";
    for (int i = 0; i < nodes; ++i) {
        if (i) s += ',';
        s += "{\"name\":\"Node" + std::to_string(i) +
             "\",\"children\":[1,2,3],\"translation\":[0.125,-3.5e-2,12.75],\"rotation\":[0,0.7071068,0,0.7071068]}";
    }
    s += "]}";
    return s;
}

static void BM_JsonParse(benchmark::State& state) {
    std::string doc = sampleDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        JVal v = parseJson(doc);
        benchmark::DoNotOptimize(v.members.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_JsonParse)->Arg(100)->Arg(5000);

static void BM_Mat4Inverse(benchmark::State& state) {
    Mat4 m = Mat4::trs(Vec3(1, 2, 3), Quat::axisAngle(normalize(Vec3(1, 1, 0)), 0.3f), Vec3(1, 2, 0.5f));
    for (auto _ : state) {
        // The result feeds the next pass, so the matrix alternates between itself and its inverse.
        // Values stay bounded, and each inversion has to wait for the one before.
        m = m.inverse();
        benchmark::DoNotOptimize(m.m[0]);
    }
}
BENCHMARK(BM_Mat4Inverse);
