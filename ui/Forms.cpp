/*
 * Creates the four global windows, list window first, and deletes them in reverse.
 */
#include "ui/Forms.h"
#include "ui/About.h"
#include "ui/Help.h"
#include "ui/Main.h"
#include "ui/aender.h"

#include <utility>

void CreateForms(std::unique_ptr<TDateiIdxTermine> opened)
{
    // The constructor sets gPublic and fills the list before frmTermList is assigned.
    frmTermList = new TfrmTermList(std::move(opened));
    frmAbout = new TfrmAbout;
    frmAbout->Init();
    frmHelp = new TfrmHelp;
    frmTermAend = new TfrmTermAend;
}

void FreeForms()
{
    delete frmTermAend;
    frmTermAend = nullptr;
    delete frmHelp;
    frmHelp = nullptr;
    delete frmAbout;
    frmAbout = nullptr;
    // The destructor deletes gPublic, ending the store after the other windows.
    delete frmTermList;
    frmTermList = nullptr;
}
