#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace veltrano {

// How long work tells how far it got and hears that the user wants it stopped:
// step(done, total) with `total` 0 when the end is not known in advance; false
// once the user cancelled. An empty function never cancels.
using ProgressStep = std::function<bool(std::size_t done, std::size_t total)>;

// Thrown by long work that was cancelled, before it wrote anything: a caller
// catches it to say so and leaves every file as it was.
class WorkCancelled : public std::runtime_error {
public:
    WorkCancelled() : std::runtime_error("operazione annullata") {}
};

// Reports every `every` steps of a loop (and the last one), so that a loop over
// tens of thousands of rows stays cheap; throws WorkCancelled when told to stop.
class ProgressTicker {
public:
    ProgressTicker(const ProgressStep& step, std::size_t total, std::size_t every = 1)
        : step_(step), total_(total), every_(every == 0 ? 1 : every) {}
    // One more step done.
    void advance() {
        ++done_;
        if (step_ && (done_ % every_ == 0 || done_ == total_)) report();
    }
    // Reports where the work stands now (its start).
    void report() const {
        if (step_ && !step_(done_, total_)) throw WorkCancelled();
    }
    // Work found to do after the ticker was made (the rows a search found).
    void expect(std::size_t more) { total_ += more; }
    std::size_t done() const { return done_; }

private:
    const ProgressStep& step_;
    std::size_t total_;
    std::size_t every_;
    std::size_t done_ = 0;
};

}  // namespace veltrano
