// The host app that the stand-in engine plays: the game code that calls the
// SDK. The engine hands it the application's main loop.
#pragma once

namespace QuorvelDemo {

// Runs the host app with the process's arguments; returns its exit status
// (0 when the run went as expected).
int hostMain(int argc, char** argv);

}  // namespace QuorvelDemo
