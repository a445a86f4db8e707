#pragma once

#include <QString>

class QWidget;

/// Makes the flat list and the tab strip known to screen readers as what they look like: a
/// list with one named item per name, and a page-tab list with one named page tab per tab.
/// Called by those controls; installs the interfaces once.
void InstallAccessibleInterfaces();

/// Names `control` for screen readers after the caption or label that stands for it, without
/// the caption's closing colon.
void NameAfterCaption(QWidget* control, const QString& caption);
