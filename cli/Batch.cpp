/*
 * Worker threads run one piece of work per name while the calling thread waits and draws. Each
 * worker takes the next free index from an atomic counter, announces the name, runs the work and
 * hands the outcome to a shared Reporter. The Reporter keeps its counts, the progress state and
 * the writes to both streams under one mutex, so lines from different threads do not mix. The
 * caller leaves its wait when the finished count reaches the total, prints the summary and then
 * joins the workers.
 */
#include "cli/Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cli/Progress.h"

namespace cli {

namespace {

// Everything the workers and the drawing share, under one lock.
class Reporter {
public:
    Reporter(std::size_t total, const BatchOptions& options, std::ostream& out, std::ostream& err)
        : options_(options), out_(out), err_(err), start_(std::chrono::steady_clock::now()) {
        state_.total = int(total);
    }

    bool ShowsProgress() const { return options_.progressColumns && !options_.quiet; }

    void Started(const std::string& name) {
        std::lock_guard lock(mutex_);
        state_.current = name;
        DrawLocked();
    }

    void Finished(const FileOutcome& outcome) {
        {
            std::lock_guard lock(mutex_);
            ++state_.finished;
            if (outcome.done) {
                ++done_;
                if (outcome.keptSize) ++kept_;
            } else {
                ++failed_;
            }
            if (!outcome.error.empty()) {
                // Wipes the bar first, since the error would otherwise be written over it;
                // DrawLocked below puts the bar back on the line after the error.
                if (ShowsProgress()) err_ << "\r\x1b[K";
                err_ << outcome.error << std::flush;
            }
            if (outcome.done && !options_.quiet && !ShowsProgress()) out_ << outcome.report << std::flush;
            DrawLocked();
        }
        changed_.notify_all();
    }

    // Redraws the bar every quarter second until every file is finished.
    void WaitForAll() {
        std::unique_lock lock(mutex_);
        // The count is tested again after each wake-up, so a timeout or a spurious wake only
        // causes a redraw. With no names the loop is skipped and the summary reads "0 done, 0
        // failed".
        while (state_.finished < state_.total) {
            changed_.wait_for(lock, std::chrono::milliseconds(250));
            DrawLocked();
        }
        if (ShowsProgress()) err_ << "\r\x1b[K" << std::flush;
        if (!options_.quiet) {
            out_ << done_ << " done, " << failed_ << " failed";
            if (kept_ > 0) out_ << ", " << kept_ << " kept at their size";
            out_ << "\n" << std::flush;
        }
    }

    // Takes no lock, so it may be called only once the workers have been joined, as RunBatch does.
    int failed() const { return failed_; }

private:
    void DrawLocked() {
        if (!ShowsProgress()) return;
        state_.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        err_ << "\r" << ProgressLine(state_, *options_.progressColumns) << "\x1b[K" << std::flush;
    }

    const BatchOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    const std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable changed_;
    ProgressState state_;
    int done_ = 0;
    int failed_ = 0;
    int kept_ = 0;
};

}  // namespace

int RunBatch(const std::vector<std::string>& names, const std::function<FileOutcome(std::size_t)>& work,
             const BatchOptions& options, std::ostream& out, std::ostream& err) {
    Reporter reporter(names.size(), options, out, err);
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // The atomic increment gives each index to exactly one worker, so names start in order but
        // may finish in another.
        for (std::size_t i = next++; i < names.size(); i = next++) {
            reporter.Started(names[i]);
            FileOutcome outcome;
            try {
                outcome = work(i);
            } catch (const std::exception& error) {
                // The work reports its own failures; this only keeps one
                // unexpected error from ending the whole batch.
                outcome.error = "imgscale-cli: " + names[i] + ": " + error.what() + "\n";
            }
            reporter.Finished(outcome);
        }
    };
    // At least one thread per batch, but never more than there are names: 8 jobs for 3 names start
    // 3 threads, and 0 jobs count as 1.
    const std::size_t threads = std::min<std::size_t>(std::size_t(std::max(options.jobs, 1)), names.size());
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(worker);
    reporter.WaitForAll();
    // A worker may still be leaving Finished when WaitForAll returns, and it uses the reporter and
    // the counter on this stack, so both must outlive the join.
    for (std::thread& thread : workers) thread.join();
    return reporter.failed();
}

}  // namespace cli
