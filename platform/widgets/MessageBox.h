// Message boxes with the toolkit's style values.
//
// A MessagePresenter shows a text with a style (MB_ICONERROR and friends) and a
// title, modal, with a single OK button: the Qt message box in the program, a
// recording fake in tests.
#pragma once

#include <memory>
#include <string>

class QWidget;

namespace widgets {

constexpr int MB_OK = 0;
constexpr int MB_ICONERROR = 16;

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    virtual void Show(QWidget* owner, const std::string& text, int style, const std::string& title) = 0;
};

std::shared_ptr<MessagePresenter> QtMessagePresenter();

}  // namespace widgets
