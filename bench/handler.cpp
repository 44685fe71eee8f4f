// The cost of the tick handler itself, with no painting (no event loop runs
// between ticks), and of decoding one of the stored pictures. Runs on Qt's
// offscreen platform unless QT_QPA_PLATFORM says otherwise. Takes Google
// Benchmark's own options.

#include "kordo_wuxel.h"
#include "picture.h"

#include <QApplication>
#include <QResource>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

Kordo_Wuxel* ticking;

// A tick of a running animation: the step rule, the frame bank look-up and
// handing the new picture over with a request to paint it, which does not run
// here since no event loop runs between the ticks.
void BM_Tick(benchmark::State& state)
{
    for (auto _ : state)
        ticking->Timer1_Timer();
}
BENCHMARK(BM_Tick);

// A forward command on every tick takes the longest path through the step rule.
void BM_TickAfterCommand(benchmark::State& state)
{
    for (auto _ : state) {
        ticking->Picture1_KeyPress(',');
        ticking->Timer1_Timer();
    }
}
BENCHMARK(BM_TickAfterCommand);

void BM_DecodeStoredPicture(benchmark::State& state)
{
    QResource resource(QStringLiteral(":/pictures/frames/01.jpg"));
    const QByteArray bytes = resource.uncompressedData();
    const auto data = std::as_bytes(std::span(bytes.constData(), bytes.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::decodeJpeg(data));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeStoredPicture)->Unit(benchmark::kMillisecond);

bool activate(Kordo_Wuxel& window)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (window.v2 == 0 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return window.v2 != 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    platform::decodeStoredPictures();
    QApplication app(argc, argv);

    Kordo_Wuxel shown;
    shown.showCentred();
    if (!activate(shown)) {
        std::fprintf(stderr, "bench-handler: the window was never activated\n");
        return 1;
    }
    shown.Timer1.setInterval(0);
    ticking = &shown;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
