#pragma once

#include <optional>

// What the program says to the terminal it was started from: its options, read before the
// application object exists so that they answer without a display, and the one line it
// writes when no display can be opened.

/// Answers --help and --version (exit code 0) and refuses unknown options and arguments
/// (the error and the usage on stderr, exit code 2). Empty when the program is to start;
/// Qt's own options (-platform, -display, -style...) are left for the application object.
std::optional<int> AnswerCommandLine(int argc, char** argv);

/// While it lives, a platform that cannot be opened ends the program with one line on
/// stderr and exit code 1, where Qt would abort with a page of advice. Qt's other start-up
/// messages are passed on when it ends.
class DisplayFailureGuard
{
public:
    DisplayFailureGuard();
    ~DisplayFailureGuard();
    DisplayFailureGuard(const DisplayFailureGuard&) = delete;
    DisplayFailureGuard& operator=(const DisplayFailureGuard&) = delete;
};
