// The controls' share of a frame: with joypad 1 bound as the run entry binds it, a queued press and
// release, the automatic read, a program's own 16-bit serial read of both ports and the frame-end work; and
// one serial read alone.
#include <benchmark/benchmark.h>

#include "bench/bench_machine.h"
#include "core/button_queue.h"
#include "core/controls.h"

namespace
{
void BindJoypad1()
{
    Kq7ClearControlMap();
    Kq7AttachController(0, kAttachJoypad, 0, 0, 0, 0);
    const char* names[] = {"Joypad1 X", "Joypad1 A", "Joypad1 B",      "Joypad1 Y",     "Joypad1 L",    "Joypad1 R",
                           "Joypad1 Select", "Joypad1 Start", "Joypad1 Up", "Joypad1 Down", "Joypad1 Left", "Joypad1 Right"};
    const uint32_t ids[] = {0x4000, 0x1000, 0x2000, 0x8000, 0x0400, 0x0800, 0x0200, 0x0100, 0x0001, 0x0010, 0x0004, 0x0040};
    for (int i = 0; i < 12; i++)
        Kq7BindButton(ids[i], Kq7ParseCommand(names[i]), 0);
}

void ControlsFrame(benchmark::State& state)
{
    BenchMachine machine;
    BindJoypad1();
    Kq7AttachController(1, kAttachJoypad, 1, 0, 0, 0);
    uint32_t sum = 0;
    int frame = 0;
    for (auto _ : state)
    {
        Kq7QueueButton(0x1000, (++frame & 8) ? 1 : 0);
        Kq7DrainButtonQueue();
        Kq7AutoReadJoypads();
        Kq7WriteJoypadStrobe(1);
        Kq7WriteJoypadStrobe(0);
        for (int i = 0; i < 16; i++)
            sum += Kq7ReadJOYSERn(0) + Kq7ReadJOYSERn(1);
        Kq7ControlsEndOfFrame();
    }
    benchmark::DoNotOptimize(sum);
    Kq7ClearControlMap();
}
BENCHMARK(ControlsFrame);

void SerialRead(benchmark::State& state)
{
    BenchMachine machine;
    BindJoypad1();
    Kq7WriteJoypadStrobe(1);
    Kq7WriteJoypadStrobe(0);
    uint32_t sum = 0;
    for (auto _ : state)
        sum += Kq7ReadJOYSERn(0);
    benchmark::DoNotOptimize(sum);
    Kq7ClearControlMap();
}
BENCHMARK(SerialRead);
} // namespace

BENCHMARK_MAIN();
