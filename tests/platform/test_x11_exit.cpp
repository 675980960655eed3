// The end of a program on an X display where a clipboard manager runs: text
// selected in a field does not make the end ask the manager to save the
// clipboard (and wait for it); text the user copied is still handed over.
// Runs on an X server of its own (Xvfb) and skips when none can be started.
#include "platform/Application.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cerrno>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// An X server for this program alone; display() is empty when none started.
class TXvfb {
public:
    TXvfb()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number and then a newline, in two
        // writes, once it takes connections; the pipe closes without them
        // when the server cannot start. The pipe stays open until the
        // newline came: closed after the number alone, the server's second
        // write fails and the server ends.
        std::string got;
        char buf[32];
        ssize_t n = 0;
        while (pid_ > 0 && got.find('\n') == std::string::npos &&
               ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0)
                got.append(buf, static_cast<std::size_t>(n));
        close(fds[0]);
        if (got.find('\n') != std::string::npos)
            display_ = ":" + got.substr(0, got.find('\n'));
    }
    ~TXvfb()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (r)
        atom = r->atom;
    std::free(r);
    return atom;
}

// A clipboard manager: owns CLIPBOARD_MANAGER, answers every request to
// save the clipboard at once and counts them.
class TClipboardManager {
public:
    TClipboardManager()
    {
        c_ = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, 0, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          screen->root_visual, 0, nullptr);
        saveTargets_ = Atom(c_, "SAVE_TARGETS");
        primary_ = Atom(c_, "PRIMARY");
        clipboard_ = Atom(c_, "CLIPBOARD");
        xcb_set_selection_owner(c_, window_, Atom(c_, "CLIPBOARD_MANAGER"), XCB_CURRENT_TIME);
        // The program asks for the manager when it ends: the claim must have arrived by then.
        Owned(primary_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TClipboardManager()
    {
        Stop();
        xcb_disconnect(c_);
    }

    // Waits until every request sent before this call has been answered.
    void Stop()
    {
        if (!thread_.joinable())
            return;
        xcb_client_message_event_t stop = {};
        stop.response_type = XCB_CLIENT_MESSAGE;
        stop.format = 32;
        stop.window = window_;
        stop.type = XCB_ATOM_STRING;
        xcb_send_event(c_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&stop));
        xcb_flush(c_);
        thread_.join();
    }

    bool PrimaryOwned() { return Owned(primary_); }
    bool ClipboardOwned() { return Owned(clipboard_); }

    bool Owned(xcb_atom_t selection)
    {
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr);
        const bool owned = r && r->owner != XCB_NONE;
        std::free(r);
        return owned;
    }

    int SaveRequests() const { return saveRequests_; }

private:
    void Serve()
    {
        while (xcb_generic_event_t* e = xcb_wait_for_event(c_)) {
            const int type = e->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                const auto* r = reinterpret_cast<xcb_selection_request_event_t*>(e);
                if (r->target == saveTargets_)
                    ++saveRequests_;
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, r->property, XCB_ATOM_ATOM, 32,
                                    0, nullptr);
                xcb_selection_notify_event_t done = {};
                done.response_type = XCB_SELECTION_NOTIFY;
                done.time = r->time;
                done.requestor = r->requestor;
                done.selection = r->selection;
                done.target = r->target;
                done.property = r->property;
                xcb_send_event(c_, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&done));
                xcb_flush(c_);
            }
            std::free(e);
            if (type == XCB_CLIENT_MESSAGE)
                return;
        }
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t saveTargets_ = XCB_ATOM_NONE;
    xcb_atom_t primary_ = XCB_ATOM_NONE;
    xcb_atom_t clipboard_ = XCB_ATOM_NONE;
    std::thread thread_;
    std::atomic<int> saveRequests_ = 0;
};

struct TEndCase {
    const char* name;
    bool bCopy;        // Ctrl+C after the field's text is selected
    int saveRequests;  // asked of the manager at the end
};

void PrintTo(const TEndCase& row, std::ostream* os) { *os << row.name; }

class X11Exit : public testing::TestWithParam<TEndCase> {
protected:
    // A server of its own for each case: the selections and their times
    // of a case before would stand in the way of this one's claims.
    void SetUp() override
    {
        xvfb_ = std::make_unique<TXvfb>();
        if (xvfb_->display().empty())
            GTEST_SKIP() << "no X server: Xvfb could not be started";
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }

    std::unique_ptr<TXvfb> xvfb_;
};

TEST_P(X11Exit, SelectedTextDoesNotHoldTheEndCopiedTextIsHandedOver)
{
    const TEndCase& row = GetParam();
    TClipboardManager manager;
    bool bPrimaryWhileRunning = false;
    bool bClipboardWhileRunning = false;
    {
        int argc = 1;
        char name[] = "test_platform_x11exit";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        QWidget main;
        auto* edit = new QLineEdit(QStringLiteral("Chorprobe"), &main);
        (new QVBoxLayout(&main))->addWidget(edit);
        QTimer::singleShot(0, &main, [&] {
            edit->setFocus();
            edit->end(false);
            QTest::keyClick(edit, Qt::Key_Home, Qt::ShiftModifier);
            if (row.bCopy)
                QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
            // The program's claims on the selections reach the server through its
            // own connection, when its event loop gets to them: wait for them there.
            bPrimaryWhileRunning = QTest::qWaitFor([&] { return manager.PrimaryOwned(); }, 30000);
            if (row.bCopy)
                bClipboardWhileRunning = QTest::qWaitFor([&] { return manager.ClipboardOwned(); }, 30000);
            Terminate();
        });
        ASSERT_EQ(ApplicationRun(main), 0);
    }
    manager.Stop();
    // Without the selection the case would show nothing.
    EXPECT_TRUE(bPrimaryWhileRunning);
    EXPECT_EQ(bClipboardWhileRunning, row.bCopy);
    EXPECT_EQ(manager.SaveRequests(), row.saveRequests);
}

INSTANTIATE_TEST_SUITE_P(Ends, X11Exit,
                         testing::Values(TEndCase{"selected", false, 0}, TEndCase{"copied", true, 1}),
                         [](const testing::TestParamInfo<TEndCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
