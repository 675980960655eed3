#include "installer/Progman.h"

#include "platform/Dde.h"

namespace {

constexpr const char* kProgman = "Progman";

// Opens a conversation with Program Manager, sends the commands without
// waiting and closes it again.
template <typename... Commands> void SendToProgman(const Commands&... commands)
{
    TDdeClientConv dde;
    dde.SetConnectMode(TConnectMode::ddeManual);
    if (dde.SetLink(kProgman, kProgman)) {
        dde.SetConnectMode(TConnectMode::ddeAutomatic);
        (dde.ExecuteMacro(commands, false), ...);
        dde.SetConnectMode(TConnectMode::ddeManual);
    }
}

}  // namespace

void ProgmanCreateGroup(const std::string& sGroupName, const std::string& sGroupPath)
{
    std::string cmd = "[CreateGroup(" + sGroupName;
    if (!sGroupPath.empty())
        cmd += "," + sGroupPath;
    cmd += ")]";
    SendToProgman(cmd);
}

void ProgmanAddItem(const std::string& sGroupName, const std::string& sCmdLine, const std::string& sItemName,
                    const std::string& sWorkDir)
{
    const std::string show = "[ShowGroup(" + sGroupName + ",1)]";
    const std::string add = "[Additem(" + sCmdLine + "," + sItemName + ",,,-1,-1," + sWorkDir + ",)]";
    SendToProgman(show, add);
}
