#pragma once
// Standard output of vexo-cli: every result goes through here, so that a write that fails is seen
// once and turns into exit status 6, while a reader that went away (`| head`) is a quiet end.
// Writes are retried when a signal interrupts them: what the summary counts has been written.
#include <string_view>

namespace vexo {

// A standard descriptor that was closed (`>&-`) would be taken by the next socket or device the
// program opens, and results would go there: such a one is held by /dev/null opened for reading
// only, so that writes to it fail as writes to a closed one do. Called first thing in main.
void HoldClosedStandardDescriptors();
// Queues Text; writes it out at once when the queue is large. False once output has failed.
bool Out(std::string_view Text);
// Writes out all that is queued; false once output has failed.
bool FlushOut();
// After a failed write: the reader went away, which ends a run quietly.
bool OutputReaderGone();
// Flushes, and gives Status, or 6 after one line on standard error when a write failed for any
// reason but a reader that went away.
int FinishOut(int Status);

} // namespace vexo
