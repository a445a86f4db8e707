#pragma once

#include <QString>
#include <functional>

namespace platform
{

/// The program's plain message box: one OK button, waits until the user confirms.
/// The caption is the application's title, "Scriva".
void ShowPlainMessage(const QString& text);

/// The application's standard error box for an exception that escaped a handler.
void ShowErrorMessage(const QString& text);

/// Receives every message instead of a modal box (tests). `isError` tells the error box
/// from the plain one.
using MessageHandler = std::function<void(const QString& text, bool isError)>;

/// Installs `handler` and returns the previous one; an empty handler restores the real boxes.
MessageHandler SetMessageHandler(MessageHandler handler);

} // namespace platform
