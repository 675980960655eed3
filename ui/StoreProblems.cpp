/*
 * Passes problems taken from the store to message boxes, one by one.
 */
#include "ui/StoreProblems.h"

#include "base/MessageDlg.h"
#include "store/DateiIdxTermine.h"

void ShowStoreProblems(TDateiIdxTermine& datei)
{
    // TakeProblems runs once, before the first box opens.
    for (const TProblem& p : datei.TakeProblems())
        MessageDlg(p.sText,
                   p.kind == TProblemKind::kWrite ? TMsgDlgType::mtInformation : TMsgDlgType::mtError, mbOK);
}
