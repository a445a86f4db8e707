#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

class TForm1;

/// A private world for one test: a temporary data home and runtime folder, message boxes,
/// sounds and shell calls recorded instead of shown, played or started.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    /// The data folder ($XDG_DATA_HOME/Velbrook/ScrivaIt/), created on demand.
    QString dataFolder() const;
    void createDataFolder() const;
    QString dataFilePath() const;
    QString filePath(const QString& name) const;

    /// Writes the data file from memory text: every LF becomes CR LF, as the program writes it.
    void writeDataFile(const std::string& memoryText) const;
    /// Writes raw bytes to a file of the data folder.
    void writeRaw(const QString& name, const std::string& bytes) const;
    /// Raw bytes of a file of the data folder; empty when missing.
    std::string readRaw(const QString& name) const;
    /// The data file in memory form (CR dropped).
    std::string readDataFile() const;
    bool exists(const QString& name) const;

    QStringList messages;
    QStringList errors;
    QStringList sounds;
    QStringList webPages;
    QStringList startedPrograms;

    /// A fresh main window in the global Form1 (the unit's globals reset first), not shown.
    TForm1* createMainWindow();
    /// Runs the deferred load now (as Timer1 would), a shown window once it is on the screen.
    void load();
    /// Writes `dataFile`, creates the three windows as the start does (none shown) and loads.
    void createLoadedWindows(const std::string& dataFile);

private:
    QTemporaryDir m_home;
};

/// Memory text to disk text (LF to CR LF).
std::string toDisk(const std::string& memoryText);
