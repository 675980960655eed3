#pragma once
// The installer's windows as a whole: the program and its tests create and
// free them in one order.

// Creates the welcome window, the folder window and the copy window, all
// hidden, and sets frmMain, frmFileCtrls and frmInstallRun.
void CreateInstallForms();

// Frees them, the last created first; each pointer is null afterwards.
void FreeInstallForms();
