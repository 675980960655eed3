#pragma once
// The reminder's windows for a window test, created and freed by the
// program's own CreateForms()/FreeForms(): a fresh folder with WINDIR under
// it and a scripted answer for every box. The end frees the windows, leaves
// the folder and sets the clock back to the system's.

#include "rules/Clock.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"
#include "ui/Forms.h"
#include "ui/Main.h"

#include <filesystem>
#include <optional>

class TProgramFixture {
public:
    TProgramFixture() : windir_("WINDIR", (dir.Path() / "win").c_str()) {}
    ~TProgramFixture()
    {
        Stop();
        SetClockForTest(std::nullopt);
    }
    TProgramFixture(const TProgramFixture&) = delete;
    TProgramFixture& operator=(const TProgramFixture&) = delete;

    // Makes `where` the current folder, as the program is started in it.
    void Enter(const std::filesystem::path& where) { cd_.emplace(where); }

    // The windows as the program creates them, the list window shown.
    TfrmTermList& Start()
    {
        CreateForms();
        frmTermList->show();
        return *frmTermList;
    }

    // The program ended: its windows freed, the folder left.
    void Stop()
    {
        FreeForms();
        cd_.reset();
    }

    TempDir dir;
    ScriptedDialog dlg;

private:
    ScopedEnv windir_;
    std::optional<ScopedChdir> cd_;
};
