#pragma once
// A message dialog for tests: records every box and gives scripted answers.
//
//   ScriptedDialog dlg;          // installs itself, uninstalls on destruction
//   dlg.Answer(TModalResult::mrYes);
//   ... code under test shows boxes ...
//   EXPECT_EQ(dlg.Texts(), (std::vector<std::string>{"..."}));
//
// A box with a single OK button needs no scripted answer: it is answered OK.
// Any other box that meets an empty script is recorded in Unscripted() and
// answered mrNone; each test framework checks Unscripted() after a test (the
// fixtures do), so such a test fails with the box's text.

#include "base/MessageDlg.h"

#include <deque>
#include <string>
#include <vector>

struct ShownBox {
    std::string text;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
};

class ScriptedDialog : public IMessageDialog {
public:
    ScriptedDialog() : previous_(GetMessageDialog()) { SetMessageDialog(this); }
    ~ScriptedDialog() override { SetMessageDialog(previous_); }
    ScriptedDialog(const ScriptedDialog&) = delete;
    ScriptedDialog& operator=(const ScriptedDialog&) = delete;

    // Queues the answer for the next box that is not a lone OK box.
    void Answer(TModalResult answer) { script_.push_back(answer); }

    TModalResult Show(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons) override
    {
        boxes_.push_back({std::string(text), type, buttons});
        if (buttons == mbOK && (script_.empty() || script_.front() != TModalResult::mrNone))
            return TModalResult::mrOK;
        if (script_.empty()) {
            unscripted_.emplace_back(text);
            return TModalResult::mrNone;
        }
        const TModalResult answer = script_.front();
        script_.pop_front();
        return answer;
    }

    const std::vector<ShownBox>& Boxes() const { return boxes_; }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& b : boxes_)
            texts.push_back(b.text);
        return texts;
    }
    const std::vector<std::string>& Unscripted() const { return unscripted_; }
    std::size_t PendingAnswers() const { return script_.size(); }
    void Clear()
    {
        boxes_.clear();
        unscripted_.clear();
        script_.clear();
    }

private:
    IMessageDialog* previous_;
    std::deque<TModalResult> script_;
    std::vector<ShownBox> boxes_;
    std::vector<std::string> unscripted_;
};
