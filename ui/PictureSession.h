// PictureSession: what the main window has made of its picture, for every
// window that shows it. It holds the opened picture, the factor of the
// slider, the method chosen in the method list and the last two results,
// each with the method that made it and its time.
//
// The main window is its one writer and owns it; the comparison window reads
// it and hears of every change through its signals, each sent once the
// change is complete. Between Start and Clear the three images are objects,
// never null; an image without pixels stands for "none". Nothing here copies
// pixels: the images are shared with whoever shows them.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "image/CImage.h"

// One result and what the main window's caption says about it.
struct SessionResult {
    std::shared_ptr<CImage> image;
    std::string method;        // as the method list shows it
    std::string seconds;       // the time as the caption writes it
    std::int64_t elapsed = 0;  // the resampling time in the millisecond clock's units
};

class PictureSession : public QObject {
    Q_OBJECT
public:
    explicit PictureSession(QObject* parent = nullptr);

    const std::shared_ptr<CImage>& Picture() const { return picture_; }
    const std::shared_ptr<CImage>& Result() const { return result_.image; }
    const std::shared_ptr<CImage>& PreviousResult() const { return previous_.image; }
    const SessionResult& ResultNote() const { return result_; }
    const SessionResult& PreviousNote() const { return previous_; }
    // The slider's factor; a reference stays valid as long as the session.
    const float& Factor() const { return factor_; }
    // The method chosen in the main window's list (ResizeImage's index).
    int Method() const { return method_; }

    // Empty picture and results (objects without pixels); PictureChanged.
    void Start();
    // A new picture: both results give back their pixels (the objects stay,
    // so that whoever shares them sees them go). PictureChanged, then
    // ResultsChanged.
    void SetPicture(std::shared_ptr<CImage> picture);
    // FactorChanged, when it changes.
    void SetFactor(float factor);
    // MethodChanged, when it changes.
    void SetMethod(int method);
    // The previous result gives back its pixels, its note kept; ResultsChanged.
    void DropPreviousResult();
    // `result` becomes the result, the old result the previous one; ResultsChanged.
    void AddResult(SessionResult result);
    // Lets go of the picture and both results (null afterwards); PictureChanged
    // and ResultsChanged.
    void Clear();

signals:
    void PictureChanged();
    void FactorChanged();
    void MethodChanged();
    void ResultsChanged();

private:
    std::shared_ptr<CImage> picture_;
    SessionResult result_;
    SessionResult previous_;
    float factor_ = 0.0f;
    int method_ = -1;
};
