// The host app's transcript: one line per step on standard output, written
// at once, so that its lines interleave in order with the SDK's log
// (standard error) and the ad server's output wherever they are collected.
// Saying a line takes no memory, so that the host can still tell what became
// of its run when memory has run out.
#pragma once

namespace QuorvelDemo {

// Writes one line, formatted as printf does; a line longer than 4 KiB is cut
// there.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...) noexcept;

}  // namespace QuorvelDemo
