/*
 * Makes all three installer windows up front, since a click handler in one reaches another through
 * its global pointer without checking it.
 */
#include "installer/Forms.h"
#include "installer/Fileform.h"
#include "installer/Instrun.h"
#include "installer/Main.h"

void CreateInstallForms()
{
    frmMain = new TfrmMain;
    frmFileCtrls = new TfrmFileCtrls;
    frmInstallRun = new TfrmInstallRun;
}

void FreeInstallForms()
{
    delete frmInstallRun;
    frmInstallRun = nullptr;
    delete frmFileCtrls;
    frmFileCtrls = nullptr;
    delete frmMain;
    frmMain = nullptr;
}
