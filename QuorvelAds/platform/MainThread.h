// Which thread is the process's main thread: the one the process started on,
// where the host runs the main run loop and calls the SDK's public interface.
#pragma once

namespace QuorvelAds {

bool isMainThread();

}  // namespace QuorvelAds
