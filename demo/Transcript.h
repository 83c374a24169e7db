// The host app's transcript: one line per step on standard output, flushed at
// once, so that its lines interleave in order with the SDK's log (standard
// error) and the ad server's output wherever they are collected.
#pragma once

namespace QuorvelDemo {

// Writes one line, formatted as printf does.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...);

}  // namespace QuorvelDemo
