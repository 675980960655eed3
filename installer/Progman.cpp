#include "installer/Progman.h"

#include "platform/Dde.h"

namespace {

constexpr const char* kProgman = "Progman";

// Opens a conversation with Program Manager, sends the commands one by one
// as long as each is carried out, and closes it again.
template <typename... Commands> bool SendToProgman(const Commands&... commands)
{
    TDdeClientConv dde;
    dde.SetConnectMode(TConnectMode::ddeManual);
    bool done = dde.SetLink(kProgman, kProgman);
    if (done) {
        dde.SetConnectMode(TConnectMode::ddeAutomatic);
        done = (dde.ExecuteMacro(commands, true) && ...);
        dde.SetConnectMode(TConnectMode::ddeManual);
    }
    return done;
}

}  // namespace

bool ProgmanCreateGroup(const std::string& sGroupName, const std::string& sGroupPath)
{
    std::string cmd = "[CreateGroup(" + sGroupName;
    if (!sGroupPath.empty())
        cmd += "," + sGroupPath;
    cmd += ")]";
    return SendToProgman(cmd);
}

bool ProgmanAddItem(const std::string& sGroupName, const std::string& sCmdLine, const std::string& sItemName,
                    const std::string& sWorkDir)
{
    const std::string show = "[ShowGroup(" + sGroupName + ",1)]";
    const std::string add = "[Additem(" + sCmdLine + "," + sItemName + ",,,-1,-1," + sWorkDir + ",)]";
    return SendToProgman(show, add);
}
