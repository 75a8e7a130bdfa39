/*
 * Connects the one shared button queue to the controls: draining repeats Pop until the ring is
 * empty, handing on each report in turn.
 */
#include "core/button_queue.h"

#include "core/controls.h"

namespace
{
Kq7SpscQueue<ButtonReport, kButtonQueueCapacity> ButtonQueue;
} // namespace

bool Kq7QueueButton(uint32_t id, int pressed) { return ButtonQueue.Push({id, static_cast<uint8_t>(pressed ? 1 : 0)}); }

void Kq7DrainButtonQueue()
{
    ButtonReport report;
    while (ButtonQueue.Pop(report))
        Kq7ReportButton(report.Id, report.Pressed);
}

void Kq7ClearButtonQueue() { ButtonQueue.Clear(); }
