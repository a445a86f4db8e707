#pragma once

#include "platform/testhooks.h"

#include <QString>

namespace platform
{

/// Opens a web address with the desktop's default handler; a failure is not reported.
void OpenWebPage(const QString& address);

/// Starts a program as a separate process that outlives this one; the result is not reported.
void StartProgram(const QString& path);

} // namespace platform
