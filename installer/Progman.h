#pragma once
// The Program Manager routines: a group and its items, each routine on a DDE
// conversation of its own with service and topic "Progman".
//
//   ProgmanCreateGroup("Zelmora", "");    // [CreateGroup(Zelmora)]
//   ProgmanAddItem("Zelmora", sTargetDir + "zelmora.exe", "Zelmora", sTargetDir);
//
// Each command waits for Program Manager's answer, so the caller learns
// whether the menu holds what was asked. No part is quoted: the pieces
// must hold no "," "(" ")" "[" "]" or '"' (the directory window makes sure of
// that for the target directory). Nothing is cut, whatever the length.
// When no server answers, EDdeError ("Kann DDE-Konversation nicht verbinden")
// leaves the routine before anything is sent.

#include <string>

// Sends "[CreateGroup(" + group + ")]", or with "," + groupPath before the ")"
// when groupPath is not empty. True when Program Manager carried it out.
bool ProgmanCreateGroup(const std::string& sGroupName, const std::string& sGroupPath);

// Sends "[ShowGroup(" + group + ",1)]" and then "[Additem(" + cmdLine + "," +
// title + ",,,-1,-1," + workDir + ",)]" on one conversation. True when
// Program Manager carried out both.
bool ProgmanAddItem(const std::string& sGroupName, const std::string& sCmdLine, const std::string& sItemName,
                    const std::string& sWorkDir);
