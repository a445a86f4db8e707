#pragma once

#include <QString>

class QWidget;
class TFlatMemo;

/// Makes the program's windows and flat controls known to screen readers as what they look
/// like: the main window a frame and the others dialogs, the list with one named item per
/// name, the tab strip with one page tab per tab, the drop-down lists with their open part's
/// rows, the tool bar with its roll-up tab; every part a click acts on can be pressed.
/// Called by those controls; installs the interfaces once.
void InstallAccessibleInterfaces();

/// Makes a read-only memo known to screen readers as a link, pressed as it is clicked.
void PresentAsLink(TFlatMemo* memo);

/// Names `control` for screen readers after the caption or label that stands for it, without
/// the caption's closing colon.
void NameAfterCaption(QWidget* control, const QString& caption);
