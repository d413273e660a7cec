/*
 * Results pass through two slots: AddResult shifts the current one into the previous slot, while
 * SetPicture empties both in place. Start has to run before SetPicture or DropPreviousResult, and
 * again after Clear, because both dereference the image pointers it creates.
 */
#include "ui/PictureSession.h"

#include <utility>

PictureSession::PictureSession(QObject* parent) : QObject(parent) {}

void PictureSession::Start() {
    picture_ = std::make_shared<CImage>();
    result_ = SessionResult{std::make_shared<CImage>(), {}, {}, 0};
    previous_ = SessionResult{std::make_shared<CImage>(), {}, {}, 0};
    emit PictureChanged();
}

void PictureSession::SetPicture(std::shared_ptr<CImage> picture) {
    picture_ = std::move(picture);
    result_.image->DisposeResource();
    previous_.image->DisposeResource();
    emit PictureChanged();
    emit ResultsChanged();
}

void PictureSession::SetFactor(float factor) {
    if (factor == factor_) return;
    factor_ = factor;
    emit FactorChanged();
}

void PictureSession::SetMethod(int method) {
    if (method == method_) return;
    method_ = method;
    emit MethodChanged();
}

void PictureSession::DropPreviousResult() {
    previous_.image->DisposeResource();
    emit ResultsChanged();
}

void PictureSession::AddResult(SessionResult result) {
    // The old result moves out first; storing the new one before this would overwrite it and lose
    // it.
    previous_ = std::move(result_);
    result_ = std::move(result);
    emit ResultsChanged();
}

void PictureSession::Clear() {
    picture_.reset();
    result_.image.reset();
    previous_.image.reset();
    emit PictureChanged();
    emit ResultsChanged();
}
