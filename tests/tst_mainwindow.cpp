// The main window: its controls, the roll-up modes with their remembered positions, the
// autosave, the buttons.
#include "about/u_ScrivaInfo.h"
#include "editor/u_ScrivaEinst.h"
#include "main/u_Scriva.h"
#include "platform/sound.h"
#include "store/notestore.h"
#include "support/testenv.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatButton.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QtTest>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{

std::string dataFile(bool mini, qint64 miniTop, qint64 miniLeft, qint64 maxiTop, qint64 maxiLeft,
                     const std::string& quickNote = "note\n")
{
    return "MiniGesetzt=" + std::string(mini ? "1" : "0") + "\nMiniTop=" + std::to_string(miniTop) +
           "\nMiniLeft=" + std::to_string(miniLeft) + "\nMaxiTop=" + std::to_string(maxiTop) +
           "\nMaxiLeft=" + std::to_string(maxiLeft) + "\n[Kurznotiz]\n" + quickNote +
           "{----------}\n\n[Alpha]\nfirst line\n";
}

/// Counts the times the data file is written, by watching its folder: every complete write
/// ends with a file renamed onto the data file's name (or one closed after writing).
class DataFileWrites
{
public:
    explicit DataFileWrites(const QString& folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_watch(
              inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE))
    {
    }
    ~DataFileWrites() { ::close(m_fd); }
    DataFileWrites(const DataFileWrites&) = delete;
    DataFileWrites& operator=(const DataFileWrites&) = delete;

    bool isValid() const { return m_fd >= 0 && m_watch >= 0; }

    /// Writes since the previous call.
    int take()
    {
        int writes = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return writes;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string_view(event->name) == "ScrivaIt.ini")
                    ++writes;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    int m_watch;
};

/// The main window as the program shows it: created, shown, loaded by its own timer from a
/// given data file, with a click sound beside the program.
struct MainWindow {
    TestEnvironment env;
    QTemporaryDir programFolder;
    std::unique_ptr<DataFileWrites> writes;

    explicit MainWindow(const std::string& data)
    {
        QFile sound(programFolder.filePath(QStringLiteral("klick.wav")));
        QVERIFY(sound.open(QIODevice::WriteOnly));
        sound.write("RIFF");
        sound.close();
        platform::SetProgramFolderForTesting(programFolder.path());
        env.writeDataFile(data);
        writes = std::make_unique<DataFileWrites>(env.dataFolder());
        QVERIFY(writes->isValid());
        // No dialog yet, as in the program: the main window makes each when it is first opened.
        env.createMainWindow();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QTRY_VERIFY(Form1->LoadRan());
        writes->take();
    }
    ~MainWindow() { platform::SetProgramFolderForTesting({}); }

    QString soundPath() const { return programFolder.filePath(QStringLiteral("klick.wav")); }

    /// A click on the tool bar's tab, wherever the tab is in the current mode.
    static void clickTab()
    {
        QTest::mouseClick(Form1->DFSToolBar1, Qt::LeftButton, Qt::NoModifier,
                          Form1->DFSToolBar1->TabRect().center());
    }
    /// Lets the click sound's suppression period end, as its timer's tick does.
    static void endSoundPeriod() { Form1->Timer2Timer(); }
    /// A tick of the autosave timer, and the wait until its save, if any, is on the disk.
    static void autosaveTick()
    {
        Form1->Timer3Timer();
        WaitForBackgroundSaves();
    }
};

QRect screenArea()
{
    return QGuiApplication::primaryScreen()->geometry();
}

/// Where the window system puts a shown window of the main window's kind and size that is
/// moved to `position` (the headless one shifts negative frame positions a little).
QPoint whereTheWindowSystemPuts(QPoint position)
{
    QWidget window(nullptr, Form1->windowFlags());
    window.setFixedSize(Form1->size());
    window.move(Form1->DFSToolBar1->Maximized() ? QPoint(100, 100) : QPoint(10, 10));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return {};
    window.move(position);
    QTest::qWait(50);
    return window.pos();
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void windowSettings()
    {
        TestEnvironment env;
        env.writeDataFile(dataFile(false, 0, 0, 0, 0));
        TForm1* form = env.createMainWindow();
        QCOMPARE(form->windowTitle(), QStringLiteral(".Scriva."));
        QCOMPARE(form->windowType(), Qt::Dialog);
        QVERIFY(form->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(form->minimumSize(), QSize(248, 248));
        QCOMPARE(form->maximumSize(), QSize(248, 248));
        QCOMPARE(form->font().pixelSize(), 11);

        QCOMPARE(form->Timer1->interval(), 100);
        QVERIFY(form->Timer1->isActive());
        QCOMPARE(form->Timer2->interval(), 500);
        QVERIFY(!form->Timer2->isActive());
        QCOMPARE(form->Timer3->interval(), 30000);
        QVERIFY(form->Timer3->isActive());
        QVERIFY(!form->Timer3->isSingleShot());
        QCOMPARE(form->KlickSound->text(), QStringLiteral("KlickSound"));
        QCOMPARE(form->ActionList1->Tag, 0);
        QCOMPARE(form->FlatMemo2->Tag, 0);

        // Shown for the first time: centred on the screen, the list has the focus, and
        // nothing is loaded until the timer fires.
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        const QSize outer(248 + TForm1::kFrameWidth, 248 + TForm1::kFrameHeight);
        QCOMPARE(form->pos(), screenArea().topLeft() + QPoint((screenArea().width() - outer.width()) / 2,
                                                              (screenArea().height() - outer.height()) / 2));
        QCOMPARE(form->focusWidget(), static_cast<QWidget*>(form->FlatListBox1));
        QCOMPARE(form->FlatListBox1->Count(), 0);
        QVERIFY(form->FlatMemo2->Lines().isEmpty());
        QTRY_COMPARE(form->FlatListBox1->Count(), 1);
        QVERIFY(!form->Timer1->isActive());
    }

    void controls_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<QString>("caption");
        QTest::newRow("DFSToolBar1") << "DFSToolBar1"
                                     << "Form1" << QRect(0, 0, 248, 248) << QString();
        QTest::newRow("Panel1") << "Panel1"
                                << "DFSToolBar1" << QRect(0, 2, 237, 244) << QString();
        QTest::newRow("Panel2") << "Panel2"
                                << "Panel1" << QRect(0, 0, 233, 152) << QString();
        QTest::newRow("FlatListBox1") << "FlatListBox1"
                                      << "Panel2" << QRect(6, 9, 79, 138) << QString();
        QTest::newRow("FlatMemo1") << "FlatMemo1"
                                   << "Panel2" << QRect(88, 40, 138, 97) << QString();
        QTest::newRow("FlatButton1") << "FlatButton1"
                                     << "Panel2" << QRect(141, 4, 47, 19) << "options";
        QTest::newRow("FlatButton2") << "FlatButton2"
                                     << "Panel2" << QRect(191, 4, 35, 19) << "about";
        QTest::newRow("Panel3") << "Panel3"
                                << "Panel1" << QRect(0, 154, 233, 90) << QString();
        QTest::newRow("GroupBox1") << "GroupBox1"
                                   << "Panel3" << QRect(5, 1, 224, 86) << "quicknote:";
        QTest::newRow("FlatMemo2") << "FlatMemo2"
                                   << "GroupBox1" << QRect(4, 13, 215, 71) << QString();
    }

    void controls()
    {
        QFETCH(QString, control);
        QFETCH(QString, parent);
        QFETCH(QRect, bounds);
        QFETCH(QString, caption);
        TestEnvironment env;
        TForm1* form = env.createMainWindow();
        const QHash<QString, QWidget*> widgets{
            {"Form1", form},
            {"DFSToolBar1", form->DFSToolBar1},
            {"Panel1", form->Panel1},
            {"Panel2", form->Panel2},
            {"FlatListBox1", form->FlatListBox1},
            {"FlatMemo1", form->FlatMemo1},
            {"FlatButton1", form->FlatButton1},
            {"FlatButton2", form->FlatButton2},
            {"Panel3", form->Panel3},
            {"GroupBox1", form->GroupBox1},
            {"FlatMemo2", form->FlatMemo2},
        };
        QWidget* widget = widgets.value(control);
        QWidget* expectedParent = widgets.value(parent);
        if (expectedParent == form->DFSToolBar1 && widget != form->DFSToolBar1)
            expectedParent = form->DFSToolBar1->Contents();
        QCOMPARE(widget->parentWidget(), expectedParent);
        QCOMPARE(widget->geometry(), bounds);
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            QCOMPARE(button->text(), caption);
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            QCOMPARE(group->title(), caption);
    }

    void controlSettings()
    {
        TestEnvironment env;
        TForm1* form = env.createMainWindow();
        QCOMPARE(form->Label1->parentWidget(), form->Panel2);
        QCOMPARE(form->Label1->pos(), QPoint(89, 27));
        QCOMPARE(form->Label1->text(), QStringLiteral("contents:"));
        QCOMPARE(form->Label1->size(), form->Label1->sizeHint());
        QVERIFY(!form->Label1->autoFillBackground());
        QVERIFY(form->FlatMemo1->isReadOnly());
        QVERIFY(!form->FlatMemo2->isReadOnly());
        QCOMPARE(form->FlatMemo1->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(form->FlatMemo2->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(form->DFSToolBar1->Maximized());
        QVERIFY(!form->DFSToolBar1->AutoSize);
        QCOMPARE(form->DFSToolBar1->TabSizeMaximized, 10);
        QCOMPARE(form->DFSToolBar1->TabSizeMinimized, 62);
        QCOMPARE(form->DFSToolBar1->TabIndent, 4);
    }

    void rollUpAndOutRestorePositionsWriteOnceAndClickOnce()
    {
        MainWindow w(dataFile(false, 20, 300, 50, 100));
        QCOMPARE(Form1->pos(), QPoint(100, 50));
        QCOMPARE(w.writes->take(), 0); // a start in maxi mode writes nothing

        MainWindow::clickTab();
        QVERIFY(!Form1->DFSToolBar1->Maximized());
        QCOMPARE(Form1->pos(), QPoint(300, 20));
        QCOMPARE(Form1->size(), QSize(62, 12));
        QCOMPARE(Form1->DFSToolBar1->size(), QSize(62, 12));
        QCOMPARE(w.writes->take(), 1);
        QCOMPARE(w.env.sounds, QStringList{w.soundPath()});
        QCOMPARE(w.env.readDataFile(), dataFile(true, 20, 300, 50, 100));

        MainWindow::endSoundPeriod();
        MainWindow::clickTab();
        QVERIFY(Form1->DFSToolBar1->Maximized());
        QCOMPARE(Form1->pos(), QPoint(100, 50));
        QCOMPARE(Form1->size(), QSize(248, 248));
        QCOMPARE(Form1->DFSToolBar1->size(), QSize(248, 248));
        QCOMPARE(w.writes->take(), 1);
        QCOMPARE(w.env.sounds.size(), 2);
        QCOMPARE(w.env.readDataFile(), dataFile(false, 20, 300, 50, 100));
        QVERIFY(w.env.messages.isEmpty());
    }

    void eachModeKeepsItsOwnPosition()
    {
        MainWindow w(dataFile(false, 0, 0, 50, 100));
        // Dragged in maxi mode, then rolled up: the dragged place is the maxi position.
        Form1->move(210, 140);
        MainWindow::clickTab();
        QCOMPARE(MaxiTop, 140);
        QCOMPARE(MaxiLeft, 210);
        // A mini position of 0, 0 is the screen's top-left corner.
        QCOMPARE(Form1->pos(), screenArea().topLeft());

        // Moving the mini window does not change the maxi position.
        Form1->move(400, 300);
        MainWindow::endSoundPeriod();
        MainWindow::clickTab();
        QCOMPARE(Form1->pos(), QPoint(210, 140));
        QCOMPARE(MiniTop, 300);
        QCOMPARE(MiniLeft, 400);

        MainWindow::endSoundPeriod();
        MainWindow::clickTab();
        QCOMPARE(Form1->pos(), QPoint(400, 300));
        QCOMPARE(w.env.readDataFile(), dataFile(true, 300, 400, 140, 210));
    }

    void rollingUpAndOutQuicklySoundsOnce()
    {
        MainWindow w(dataFile(false, 20, 30, 40, 50));
        MainWindow::clickTab();
        MainWindow::clickTab();
        QVERIFY(Form1->DFSToolBar1->Maximized());
        QCOMPARE(w.writes->take(), 2);
        QCOMPARE(w.env.sounds.size(), 1);
    }

    void offScreenPositionIsBroughtBack_data()
    {
        QTest::addColumn<bool>("mini");
        QTest::addColumn<qint64>("top");
        QTest::addColumn<qint64>("left");
        // Where the window must end: "asked", or the screen edges it is moved against.
        QTest::addColumn<QString>("placement");
        const QRect area = screenArea();
        QTest::newRow("partly on the screen, negative") << false << qint64(-100) << qint64(-200) << "asked";
        QTest::newRow("one corner pixel on the screen")
            << false << qint64(area.bottom()) << qint64(area.right()) << "asked";
        QTest::newRow("far right") << false << qint64(120) << qint64(5000) << "right";
        QTest::newRow("just off the right edge")
            << false << qint64(120) << qint64(area.right() + 1) << "right";
        QTest::newRow("far below") << false << qint64(9000) << qint64(30) << "bottom";
        QTest::newRow("far left") << false << qint64(40) << qint64(-5000) << "left";
        QTest::newRow("far above") << false << qint64(-5000) << qint64(40) << "top";
        QTest::newRow("far above and left") << false << qint64(-5000) << qint64(-5000) << "top left";
        QTest::newRow("extreme numbers") << false << qint64(INT32_MIN) << qint64(INT32_MAX) << "top right";
        QTest::newRow("mini, far right and below") << true << qint64(7000) << qint64(7000) << "bottom right";
        QTest::newRow("mini, on the screen") << true << qint64(33) << qint64(44) << "asked";
    }

    void offScreenPositionIsBroughtBack()
    {
        QFETCH(bool, mini);
        QFETCH(qint64, top);
        QFETCH(qint64, left);
        QFETCH(QString, placement);
        const std::string data =
            mini ? dataFile(true, top, left, 11, 22) : dataFile(false, 11, 22, top, left);
        MainWindow w(data);
        QVERIFY(w.env.errors.isEmpty());

        const QRect area = screenArea();
        const QSize frame = Form1->frameGeometry().size();
        if (placement == QLatin1String("asked")) {
            QTest::qWait(50);
            QCOMPARE(Form1->pos(), whereTheWindowSystemPuts(QPoint(int(left), int(top))));
        } else {
            if (placement.contains(QLatin1String("left")))
                QCOMPARE(Form1->x(), area.left());
            else if (placement.contains(QLatin1String("right")))
                QCOMPARE(Form1->x(), area.right() + 1 - frame.width());
            else
                QCOMPARE(Form1->x(), int(left));
            if (placement.contains(QLatin1String("top")))
                QCOMPARE(Form1->y(), area.top());
            else if (placement.contains(QLatin1String("bottom")))
                QCOMPARE(Form1->y(), area.bottom() + 1 - frame.height());
            else
                QCOMPARE(Form1->y(), int(top));
        }
        // The remembered numbers stay as stored, and the load writes nothing.
        QCOMPARE(mini ? qint64(MiniTop) : qint64(MaxiTop), top);
        QCOMPARE(mini ? qint64(MiniLeft) : qint64(MaxiLeft), left);
        QCOMPARE(w.env.readDataFile(), data);
    }

    void enteringAModeBringsItsOffScreenPositionBack()
    {
        MainWindow w(dataFile(false, -3000, 9000, 10, 20));
        MainWindow::clickTab();
        QCOMPARE(Form1->pos(), QPoint(screenArea().right() + 1 - Form1->frameGeometry().width(), 0));
        QCOMPARE(w.writes->take(), 1);
    }

    void autosaveOnlyAfterChanges()
    {
        MainWindow w(dataFile(false, 1, 2, 3, 4, "note\n"));
        // The load filled the quick note: the first tick saves, but what it would write is
        // the file's own bytes, so the file is not replaced; the next tick does not save.
        MainWindow::autosaveTick();
        QCOMPARE(w.writes->take(), 0);
        MainWindow::autosaveTick();
        QCOMPARE(w.writes->take(), 0);

        // Any number of changes, one save at the next tick.
        Form1->FlatMemo2->setFocus();
        Form1->FlatMemo2->moveCursor(QTextCursor::End);
        QTest::keyClicks(Form1->FlatMemo2, QStringLiteral("book"));
        QCOMPARE(w.writes->take(), 0);
        MainWindow::autosaveTick();
        QCOMPARE(w.writes->take(), 1);
        QCOMPARE(w.env.readDataFile(), dataFile(false, 1, 2, 3, 4, "notebook\n"));
        MainWindow::autosaveTick();
        QCOMPARE(w.writes->take(), 0);

        // Trailing empty lines: the save trims them off the memo, which is a change of its
        // own, so the tick after it saves once more; both find the file already holding
        // "notebook" and replace nothing.
        QTest::keyClick(Form1->FlatMemo2, Qt::Key_Return);
        QTest::keyClick(Form1->FlatMemo2, Qt::Key_Return);
        MainWindow::autosaveTick();
        QCOMPARE(w.writes->take(), 0);
        QCOMPARE(Form1->FlatMemo2->Lines(), QStringList{QStringLiteral("notebook")});
        MainWindow::autosaveTick();
        QCOMPARE(w.writes->take(), 0);
        QCOMPARE(w.env.readDataFile(), dataFile(false, 1, 2, 3, 4, "notebook\n"));
    }

    void emptyQuickNoteStillSavesAtTheFirstTick()
    {
        // The first tick saves even an empty quick note; with the file's own bytes it
        // replaces nothing.
        MainWindow w(dataFile(false, 1, 2, 3, 4, ""));
        MainWindow::autosaveTick();
        QCOMPARE(w.writes->take(), 0);
        QCOMPARE(w.env.readDataFile(), dataFile(false, 1, 2, 3, 4, ""));
    }

    void buttonsShowTheDialogsWithoutBlocking()
    {
        MainWindow w(dataFile(false, 1, 2, 3, 4));
        QTest::mouseClick(Form1->FlatButton1, Qt::LeftButton);
        QVERIFY(Form3->isVisible());
        QVERIFY(!Form3->isModal());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(w.env.sounds.size(), 1);

        QTest::mouseClick(Form1->FlatButton2, Qt::LeftButton);
        QVERIFY(Form2->isVisible());
        QVERIFY(!Form2->isModal());
        QCOMPARE(w.env.sounds.size(), 1); // within the first click's 500 ms

        // Pressed again while its dialog shows: the same dialog, still showing.
        MainWindow::endSoundPeriod();
        TForm3* shown = Form3;
        QTest::mouseClick(Form1->FlatButton1, Qt::LeftButton);
        QCOMPARE(Form3, shown);
        QVERIFY(Form3->isVisible());
        QCOMPARE(w.env.sounds.size(), 2);
        // The main window still takes input.
        QVERIFY(Form1->isEnabled());
        QVERIFY(Form1->isVisible());
    }

    void loadWaitsUntilTheWindowIsOnTheScreen()
    {
        TestEnvironment env;
        env.writeDataFile(dataFile(false, 1, 2, 3, 4, "note\n") + "\n[entry]\nline\n");
        env.createMainWindow();
        Form1->show();
        // The timer fires before the window system has shown the window: nothing is loaded
        // behind a window that has never been painted.
        Form1->Timer1Timer();
        QVERIFY(!Form1->windowHandle()->isExposed());
        QVERIFY(!Form1->LoadRan());
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QTRY_VERIFY(Form1->LoadRan());
        QCOMPARE(Form1->FlatListBox1->Items(),
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("entry")}));
        QCOMPARE(Form1->FlatMemo2->Lines(), QStringList{QStringLiteral("note")});
    }

    void endBeforeTheLoadLeavesTheDataFileAlone()
    {
        TestEnvironment env;
        const std::string data = dataFile(false, 1, 2, 3, 4, "keep me\n");
        env.writeDataFile(data);
        env.createMainWindow();
        delete Form1;
        Form1 = nullptr;
        QCOMPARE(env.readDataFile(), data);
        QCOMPARE(env.readRaw(QStringLiteral("Scriva.bak")), toDisk(data));
    }

    void exitSaveKeepsTheQuickNote()
    {
        auto w = std::make_unique<MainWindow>(dataFile(false, 1, 2, 3, 4, "old\n"));
        Form1->FlatMemo2->SetLines({QStringLiteral("new line"), QStringLiteral("50% \u00a0done")});
        Form1->move(70, 80);
        TestEnvironment& env = w->env;
        delete Form1;
        Form1 = nullptr;
        QCOMPARE(QString::fromLocal8Bit(env.readDataFile()),
                 QString::fromLocal8Bit(dataFile(false, 1, 2, 80, 70, "new line\n50% \u00a0done\n")));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
