#pragma once

#include <QString>
#include <string>

class QLabel;
class TFlatMemo;

// The note store's operations. They reach the main window's controls and the remembered
// positions through Form1, as the windows expect; the format itself lives in datafile.h.

/// The data folder for `folderName`: the local application-data folder, "Velbrook", the
/// folder name, ending with the separator. Built anew at each call.
std::string GetDataFolder(const std::string& folderName);
/// Full path of a file in the program's data folder.
std::string DataFilePath(std::string_view fileName);

/// On a first start, when the data folder does not exist at all, creates it (private to the
/// user) with an empty data file. An existing folder is left alone, with or without a data file.
void EnsureDataFolder();

/// Start-up backup: copies the data file over "Scriva.bak"; no data file, no copy.
void MakeStartupBackup();
/// The same copy made by the save worker, so that the window need not wait for it; every
/// writer waits for it as for any background save. A copy that fails is told on stderr at
/// once and to the user by TellFailedStartupBackup().
void MakeStartupBackupInBackground();
/// Shows, once per run, that the start-up backup could not be made, if it could not and the
/// main window has loaded its notes; nothing otherwise. The window thread only.
void TellFailedStartupBackup();
/// Ends the start-up backup early, leaving the older backup as it was, when that copy is all
/// the save worker has left to do: for an end of the program that writes nothing. The window
/// thread only (it alone queues saves).
void AbandonStartupBackup();

/// Reads the data file into the main window: mode, positions, quick note, entry names.
/// Ends the program when the data file cannot be opened. Throws std::runtime_error when a
/// coordinate does not convert (the data file then stays held until the program ends).
void LoadNotes();

/// Position of the marked item of Form1->FlatListBox1 below EntryCount, or 0.
int SelectedEntryIndex();

/// Shows the lines of the entry `name` in `memo` and, when given, its name in `label`.
void ReadEntryContents(const QString& name, TFlatMemo* memo, QLabel* label);

/// Writes the mode, the positions and the quick note into the data file, keeping its entries.
/// Waits for the background saves first, so that it is written after them.
void SaveHeaderAndQuickNote();
/// Whether that save would leave the data file as it stands: the file is as last seen here,
/// and so are the mode, the positions and the quick note.
bool SaveHeaderAndQuickNoteWritesNothing();

/// The same save, with the file work made by the save worker: the window's state is taken
/// now (positions remembered, the quick note trimmed on screen) and the call returns at once.
/// A failure shows the warning on the window's thread.
void SaveHeaderAndQuickNoteInBackground();

/// Returns once every background save has been made, after showing the warnings of those
/// that failed. Every writer of the data file but the background save calls it first. Only
/// for the window's thread.
void WaitForBackgroundSaves();

/// Deletes the memo's trailing empty lines on screen, keeping at least one line.
void TrimTrailingEmptyLines(TFlatMemo* memo);

/// Appends the section of a new entry (the memo's lines without trailing empty ones), then
/// adds the name to the main list and trims the memo on screen. Without a data file, the
/// header and the quick note come first, so the result is a valid data file. False (after
/// the warning, with nothing changed) when the data file could not be written.
bool AppendEntry(const QString& name, TFlatMemo* memo);

/// Rewrites the data file without the entry-area sections of `name`. Shows the warning when
/// the data file is missing or cannot be read or replaced; it then stays as it was.
void RemoveEntry(const QString& name);

/// Replaces the sections of `name` with one new section at the end, in one rewrite: if it
/// cannot be written the old sections stay. Otherwise as AppendEntry().
bool ChangeEntry(const QString& name, TFlatMemo* memo);
