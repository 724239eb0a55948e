// A small pool of worker threads for bundle work (verifying, inflating, decoding). Jobs must not
// touch engine objects; they hand results back through state the main thread polls.
#pragma once

#include <functional>

namespace skald::engine::bundle {

// Runs `job` on a worker; the pool starts on first use and joins its threads at exit. A job that
// throws is caught; the caller's own state must record failure before anything can throw.
void RunInBackground(std::function<void()> job);

}  // namespace skald::engine::bundle
