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
#include <thread>

namespace {

Kordo_Wuxel* pendingWindow;
Kordo_Wuxel* requestingWindow;

// At 1 ms nearly every tick finds a repaint already pending for the next
// refresh: this is the step rule, the frame bank look-up and handing over the
// picture reference.
void BM_TickRepaintPending(benchmark::State& state)
{
    for (auto _ : state)
        pendingWindow->Timer1_Timer();
}
BENCHMARK(BM_TickRepaintPending);

// A forward command on every tick takes the longest path through the step rule.
void BM_TickAfterCommand(benchmark::State& state)
{
    for (auto _ : state) {
        pendingWindow->Picture1_KeyPress(',');
        pendingWindow->Timer1_Timer();
    }
}
BENCHMARK(BM_TickAfterCommand);

// At long intervals every tick asks the toolkit for a repaint; the repaint
// itself never runs here.
void BM_TickRequestingRepaint(benchmark::State& state)
{
    for (auto _ : state)
        requestingWindow->Timer1_Timer();
}
BENCHMARK(BM_TickRequestingRepaint);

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

    Kordo_Wuxel pending, requesting;
    pending.showCentred();
    requesting.showCentred();
    if (!activate(pending) || !activate(requesting)) {
        std::fprintf(stderr, "bench-handler: the window was never activated\n");
        return 1;
    }
    // With the timers stopped and earlier repaints done, a refresh period
    // passes with no repaint: from then on every tick of `requesting` asks for
    // one. A tick right after a repaint leaves one pending, and with no event
    // loop running it stays pending.
    pending.Timer1.setInterval(0);
    requesting.Timer1.setInterval(0);
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < settle)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pending.Picture1.repaint();
    pending.Timer1_Timer();
    pendingWindow = &pending;
    requestingWindow = &requesting;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
