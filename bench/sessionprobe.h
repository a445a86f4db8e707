#pragma once

/// Takes the loaded program through a user's session, for the whole-session peak memory: type
/// in the quick note and let the autosave write it; right after that write, open the entry in
/// the middle of the list; open the options dialog's "change an entry" tab and its drop-down
/// of every name; close them; type and autosave again; then quit, which makes the exit save.
/// Each step is painted before the next begins. Run from the event loop once the list shows;
/// the program ends at once with status 1 when the entry or the drop-down did not show.
void RunSession();
