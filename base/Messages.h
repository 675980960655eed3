#pragma once
// The messages between windows and the help topics they carry.

// Messages between windows, sent synchronously.
inline constexpr unsigned WM_USER = 1024;
// To the help window: fill it with the topic in wParam.
inline constexpr unsigned WM_HELP_TOPIC = WM_USER;
// To the main window: refill the list after a save or delete.
inline constexpr unsigned WM_TERMLIST_REFRESH = WM_USER + 1;

// Help topics, the wParam of WM_HELP_TOPIC (any value but kHelpMain is the
// edit window's topic).
enum : unsigned { kHelpMain = 0, kHelpEdit = 1 };
