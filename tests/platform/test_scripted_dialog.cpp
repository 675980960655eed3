// The scripted answerer that every window test relies on.
#include "support/ScriptedDialog.h"

#include <gtest/gtest.h>

namespace {

// Checks ScriptedDialog, which takes the calls of MessageDlg while it lives and answers from a
// queue filled beforehand with Answer(). What was asked can be read back afterwards, questions
// without a scripted answer separately.
TEST(ScriptedDialog, RecordsEveryBoxAndGivesTheScriptedAnswers)
{
    ScriptedDialog dlg;
    dlg.Answer(TModalResult::mrNo);
    dlg.Answer(TModalResult::mrCancel);
    EXPECT_EQ(MessageDlg("erste ?", TMsgDlgType::mtConfirmation, mbYes | mbNo), TModalResult::mrNo);
    // A notice with only OK answers mrOK by itself and uses up no scripted answer, so mrCancel is
    // still waiting for the second question.
    EXPECT_EQ(MessageDlg("Hinweis", TMsgDlgType::mtInformation, mbOK), TModalResult::mrOK);
    EXPECT_EQ(MessageDlg("zweite ?", TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel),
              TModalResult::mrCancel);
    ASSERT_EQ(dlg.Boxes().size(), 3u);
    EXPECT_EQ(dlg.Texts(), (std::vector<std::string>{"erste ?", "Hinweis", "zweite ?"}));
    EXPECT_EQ(dlg.Boxes()[1].type, TMsgDlgType::mtInformation);
    EXPECT_EQ(dlg.Boxes()[2].buttons, mbYes | mbNo | mbCancel);
    EXPECT_TRUE(dlg.Unscripted().empty());
    EXPECT_EQ(dlg.PendingAnswers(), 0u);
}

TEST(ScriptedDialog, UnscriptedQuestionIsRecordedAndAnswersNothing)
{
    ScriptedDialog dlg;
    EXPECT_EQ(MessageDlg("Wirklich ?", TMsgDlgType::mtConfirmation, mbYes | mbNo), TModalResult::mrNone);
    EXPECT_EQ(dlg.Unscripted(), std::vector<std::string>{"Wirklich ?"});
}

TEST(ScriptedDialog, PutsThePreviousDialogBack)
{
    ScriptedDialog outer;
    {
        ScriptedDialog inner;
        MessageDlg("innen", TMsgDlgType::mtError, mbOK);
    }
    // inner is destroyed by now, so this call reaches outer; innen went to inner alone and is
    // missing from outer's list.
    MessageDlg("aussen", TMsgDlgType::mtError, mbOK);
    EXPECT_EQ(outer.Texts(), std::vector<std::string>{"aussen"});
}

}  // namespace
