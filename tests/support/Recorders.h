#pragma once
// Stand-ins for tests: a launcher that records what WinExec would start, and
// a terminate handler that records instead of ending the message loops. Each
// installs itself and puts the previous one back when it goes.
//
//   RecordingLauncher launcher;
//   ... code under test calls WinExec ...
//   EXPECT_EQ(launcher.starts[0].program, "xdg-open");

#include "platform/Application.h"
#include "platform/WinApi.h"

#include <string>
#include <vector>

class RecordingLauncher {
public:
    struct Start {
        std::string program;
        std::vector<std::string> args;
    };
    // result: what the launcher reports (true: started).
    explicit RecordingLauncher(bool result = true)
        : previous_(SetLauncher([this, result](const std::string& p, const std::vector<std::string>& a) {
              starts.push_back({p, a});
              return result;
          }))
    {
    }
    ~RecordingLauncher() { SetLauncher(previous_); }
    RecordingLauncher(const RecordingLauncher&) = delete;
    RecordingLauncher& operator=(const RecordingLauncher&) = delete;

    std::vector<Start> starts;

private:
    TLauncher previous_;
};

class RecordingTerminate {
public:
    RecordingTerminate() : previous_(SetTerminateHandler([this] { ++iCalls; })) {}
    ~RecordingTerminate() { SetTerminateHandler(previous_); }
    RecordingTerminate(const RecordingTerminate&) = delete;
    RecordingTerminate& operator=(const RecordingTerminate&) = delete;

    int iCalls = 0;

private:
    TTerminateHandler previous_;
};
