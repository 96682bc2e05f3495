#pragma once

#include <cstddef>
#include <functional>

namespace veltrano {

// Runs work(k) for every k in [0, count) on up to `threads` threads of its own,
// handing the indexes out in order. Each time a work(k) has ended, done(k) runs
// on the calling thread (in the order the works end), so that whatever speaks
// to the user does so from one thread. A work that returns false, or throws, or
// a done that throws, stops the handing out; the first exception is rethrown on
// the calling thread once every thread has ended. Nothing is left running.
void RunInParallel(std::size_t count, std::size_t threads,
                   const std::function<bool(std::size_t)>& work,
                   const std::function<void(std::size_t)>& done = {});

}  // namespace veltrano
