// The About dialog: what it shows, and that only the link line opens the maker's page.
#include "about/u_ScrivaInfo.h"
#include "main/settings.h"
#include "main/u_Scriva.h"
#include "platform/sound.h"
#include "support/testenv.h"
#include "widgets/TFlatMemo.h"
#include "widgets/colors.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

namespace
{

/// A main window with the About dialog shown over it, as after a press on "about".
struct AboutShown {
    // As a member it is built before the constructor body and destroyed after the destructor body,
    // so the private folders are in place when the windows are created, and the recorded lists can
    // be read for the whole test.
    TestEnvironment env;

    AboutShown()
    {
        env.createMainWindow();
        Form2 = new TForm2;
        // The override outlasts this object unless it is taken back, which the destructor does
        // with an empty string. With SCRIVA_SOURCE_DIR unset the path is just "/resources/".
        platform::SetProgramFolderForTesting(qEnvironmentVariable("SCRIVA_SOURCE_DIR") +
                                             QStringLiteral("/resources/"));
        // The handler shows the global Form2, so the dialog has to exist by now.
        Form1->FlatButton2Click();
        soundPause();
        // Drops whatever the opening press recorded, so that a test counts sounds from zero.
        env.sounds.clear();
    }
    ~AboutShown() { platform::SetProgramFolderForTesting(QString()); }

    /// Ends the click sound's suppression period, as 500 ms of waiting would.
    static void soundPause() { Form1->Timer2Timer(); }
};

} // namespace

// Each test builds its own AboutShown, so clicks, positions and recorded calls do not carry over
// from one test to the next.
class TestAboutDialog : public QObject
{
    Q_OBJECT
private slots:
    void showsNameVersionContactAndLink()
    {
        AboutShown about;
        QVERIFY(Form2->isVisible());
        QCOMPARE(Form2->windowTitle(), QStringLiteral("about Scriva"));
        QCOMPARE(Form2->size(), QSize(300, 301));
        QCOMPARE(Form2->Label1->text(), QStringLiteral("Scriva 1.9"));
        QVERIFY(Form2->Label1->font().bold());
        // pixelSize() is -1 for a font set in points, so this also holds the heading to a size in
        // pixels.
        QCOMPARE(Form2->Label1->font().pixelSize(), 19);

        QCOMPARE(Form2->Image1->pixmap().size(), QSize(159, 138));
        QCOMPARE(Form2->Image1->toolTip(), HomepageDisplayAddress());
        // Drawn transparent: where the picture has its background, the dialog's colour shows.
        const QImage shown = Form2->grab().toImage();
        // The label's geometry is in its parent's coordinates and the grab in the dialog's, so the
        // two meet at the picture's corner while the picture lies directly on the dialog.
        QCOMPARE(shown.pixelColor(Form2->Image1->geometry().bottomLeft()).rgb(), colors::Light3D().rgb());

        const QStringList contact = Form2->FlatMemo1->Lines();
        QVERIFY(contact.size() >= 4);
        // filter() keeps the lines that contain the text, so exactly one contact line may hold an
        // address of this domain.
        QVERIFY(contact.filter(QStringLiteral("@example.org")).size() == 1);
        QVERIFY(Form2->FlatMemo1->isReadOnly());
        // A text edit carries its pointer shape on the viewport, where the default is the I-beam;
        // the arrow tells the user there is nothing to edit.
        QCOMPARE(Form2->FlatMemo1->viewport()->cursor().shape(), Qt::ArrowCursor);

        QCOMPARE(Form2->FlatMemo2->Lines(),
                 QStringList{"You'll find more programs at " + HomepageDisplayAddress()});
        QVERIFY(Form2->FlatMemo2->isReadOnly());
        QVERIFY(Form2->FlatMemo2->font().underline());
        QCOMPARE(Form2->FlatMemo2->viewport()->cursor().shape(), Qt::PointingHandCursor);

        // Typing changes neither memo.
        for (TFlatMemo* memo : {Form2->FlatMemo1, Form2->FlatMemo2}) {
            const QStringList before = memo->Lines();
            memo->setFocus();
            QTest::keyClicks(memo, QStringLiteral("xyz"));
            QTest::keyClick(memo, Qt::Key_Return);
            QCOMPARE(memo->Lines(), before);
        }
    }

    void linkLineOpensThePage()
    {
        AboutShown about;
        // A scroll area gets its mouse input through the viewport, so the clicks go there and not
        // to the memo itself.
        QWidget* link = Form2->FlatMemo2->viewport();
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(about.env.webPages, QStringList{HomepageAddress()});
        QCOMPARE(about.env.sounds.size(), 1);

        // Nothing stops a second opening; the sound keeps its own pace.
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(about.env.webPages.size(), 2);
        // The second click falls into the pause started by the first: two pages, still one sound.
        // Once the pause is ended, the third click gives three pages and two sounds.
        QCOMPARE(about.env.sounds.size(), 1);
        AboutShown::soundPause();
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(about.env.webPages.size(), 3);
        QCOMPARE(about.env.sounds.size(), 2);

        QTest::mouseClick(link, Qt::RightButton);
        QCOMPARE(about.env.webPages.size(), 3);
        QVERIFY(Form2->isVisible());
    }

    // Space opens the link only without Shift, while keypad Enter arrives with KeypadModifier set
    // and must still open it, so the link cannot simply refuse every modifier.
    void linkOpensFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true;
        QTest::newRow("Shift+Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                     << false;
        QTest::newRow("a letter") << int(Qt::Key_X) << Qt::KeyboardModifiers() << false;
    }

    void linkOpensFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, opens);
        AboutShown about;
        TFlatMemo* link = Form2->FlatMemo2;
        QApplication::setActiveWindow(Form2);
        // The focus is parked on the other memo so that the first picture surely shows the link
        // without it; the comparison below would otherwise prove nothing.
        Form2->FlatMemo1->setFocus();
        const QImage unfocused = link->grab().toImage();
        link->setFocus();
        QVERIFY(link->hasFocus());
        // The focus shows on the link line itself.
        QVERIFY(link->grab().toImage() != unfocused);
        QTest::keyClick(link, Qt::Key(key), modifiers);
        QCOMPARE(about.env.webPages, opens ? QStringList{HomepageAddress()} : QStringList());
        QCOMPARE(link->Lines(), QStringList{"You'll find more programs at " + HomepageDisplayAddress()});
    }

    void pictureAndContactLinesOpenNothing()
    {
        AboutShown about;
        QTest::mouseClick(Form2->Image1, Qt::LeftButton);
        QTest::mouseClick(Form2->FlatMemo1->viewport(), Qt::LeftButton);
        QTest::mouseClick(Form2->Label1, Qt::LeftButton);
        QVERIFY(about.env.webPages.isEmpty());
        QVERIFY(about.env.sounds.isEmpty());
    }

    void showingAgainKeepsOneDialogInItsPlace()
    {
        AboutShown about;
        // A position set by hand: if showing the dialog placed it afresh, the comparisons below
        // would notice.
        Form2->move(30, 40);
        Form1->FlatButton2Click();
        QCOMPARE(Form2->pos(), QPoint(30, 40));
        // Form2 is used again after this, so closing may only hide the dialog, not delete it.
        Form2->close();
        QVERIFY(!Form2->isVisible());
        Form1->FlatButton2Click();
        QVERIFY(Form2->isVisible());
        QCOMPARE(Form2->pos(), QPoint(30, 40));
        QVERIFY(!Form2->isModal());
    }
};

QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
