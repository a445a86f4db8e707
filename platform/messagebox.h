#pragma once

#include "platform/testhooks.h"

#include <QString>

namespace platform
{

/// The program's plain message box: one OK button, waits until the user confirms.
/// The caption is the application's title, "Scriva".
void ShowPlainMessage(const QString& text);

/// The application's standard error box for an exception that escaped a handler.
void ShowErrorMessage(const QString& text);

} // namespace platform
