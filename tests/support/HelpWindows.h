#pragma once
// The help and About windows in place as frmHelp and frmAbout, made ready as
// the program makes them; taken out of place again at the end.

#include "ui/About.h"
#include "ui/Help.h"

struct THelpWindows {
    THelpWindows()
    {
        about.Init();
        frmHelp = &help;
        frmAbout = &about;
    }
    ~THelpWindows()
    {
        frmHelp = nullptr;
        frmAbout = nullptr;
    }
    THelpWindows(const THelpWindows&) = delete;
    THelpWindows& operator=(const THelpWindows&) = delete;

    TfrmHelp help;
    TfrmAbout about;
};
