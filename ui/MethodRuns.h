// MethodRuns: chosen methods of the catalogue on one picture, made one after
// another on a thread of its own, for the comparison window's grid and round
// trip.
//
// Each method enlarges the picture to the size given, or, for a round trip,
// the picture reduced by the factor with lanczos3 (each side ReducedSide)
// back to the picture's own size, measuring its PSNR against the picture.
// Each is timed once (GetMilliseconds around the method's call, target
// creation included). Finished is sent on the owner's thread for each method
// as it is done, Done after the last; a Start or Stop first stops what is
// running (waiting for at most the method being run) and drops whatever it
// had not yet delivered. One method at a time: each uses every core itself.
// The busy cursor is shown while it runs.
#pragma once

#include <QObject>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/CImage.h"

class QThread;

class MethodRuns : public QObject {
    Q_OBJECT
public:
    // One method's result.
    struct Run {
        std::shared_ptr<const CImage> image;  // null when it could not be made (memory)
        double ms = 0;                        // one timed run, or the median given
        int runs = 1;                         // the runs ms is the median of
        double psnr = 0;                      // round trip: against the picture, in dB
        bool done = false;
    };
    struct Job {
        std::shared_ptr<const CImage> picture;
        bool roundTrip = false;
        std::int32_t width = 0, height = 0;  // the plain enlargement's size
        double factor = 1;                   // the round trip's
        std::vector<bool> wanted;            // by catalogue position
    };

    explicit MethodRuns(QObject* parent = nullptr);
    ~MethodRuns() override;

    void Start(Job job);
    void Stop();
    bool Busy() const { return worker_ != nullptr; }

signals:
    void Finished(std::size_t method, const MethodRuns::Run& run);
    void Done();

private:
    void Delivered(int generation, std::size_t method, const Run& run);
    void Ended(int generation);

    QThread* worker_ = nullptr;
    std::shared_ptr<std::atomic<bool>> cancel_;
    int generation_ = 0;
};
