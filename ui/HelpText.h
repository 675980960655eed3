#pragma once
// The two built-in help texts of the reminder, line by line.
//
// The help window adds the lines one by one to its read-only text field, so
// every element is one line without a line break of its own. Lines are UTF-8;
// indentation is done with tab characters. Both texts share one layout: a
// title block, the short list under "Hier können Sie:", the contents list
// under "Inhalt:", then the sections, each closed by a rule line of 63
// underscores, and the closing line "\t\t\tEnde des Hilfetextes".

#include <string>
#include <vector>

// Help for the main window "Termine anzeigen" (topic 0).
const std::vector<std::string>& HelpTextMain();

// Help for the edit window "Termine ändern" (every other topic).
const std::vector<std::string>& HelpTextEdit();
