#pragma once
// The store's problems as the windows show them: each in its own box, in the
// order they arose.

class TDateiIdxTermine;

// Shows the problems datei noted since the last time: a change that could
// not be written as a notice, anything else as an error, each with OK.
void ShowStoreProblems(TDateiIdxTermine& datei);
