// The stand-in controls the windows are built from: the sorted list, the memo, the roll-up
// tool bar, the drop-down list.
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatComboBox.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"
#include "widgets/collationkeys.h"
#include "widgets/pngpicture.h"

#include <QColorSpace>
#include <QDirIterator>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Renders the widget off screen through grab, so it works before the widget is shown and whatever
// covers it. The point counts pixels of the grabbed image, which match widget coordinates at a
// device pixel ratio of 1.
QColor pixel(QWidget* widget, QPoint at)
{
    return widget->grab().toImage().pixelColor(at);
}

// Delivers the event straight to the widget, past the window system and its choice of receiver,
// and the handler has run by the time this returns. Coordinates are the widget's own and may lie
// outside it, which the drop-down tests use.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    // The buttons state is the one after the event: a press includes its button, a release no
    // longer does. A move carries none, so a widget sees it as hovering rather than dragging.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

/// Counts the mouse presses that reach a widget.
class PressCounter : public QObject
{
public:
    // Grows by one for each press the filtered object is offered, including one that a child
    // ignored and Qt then passed up to its parent.
    int presses = 0;

protected:
    // Installed on a window, this tells whether a press on a child was accepted there: Qt offers
    // an ignored mouse press to the parent next, and the parent's filters see it first.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        // False lets the event go on to the widget, so counting does not change what the test
        // observes.
        return false;
    }
};

/// A tool bar in a window of the main window's size, shown.
struct BarWindow {
    // Declared before the bar because the bar's initializer takes its address. As the parent it
    // also deletes the bar, so nothing else may.
    QWidget window;
    TDFSToolBar* bar = new TDFSToolBar(&window);

    BarWindow()
    {
        window.resize(248, 248);
        bar->setGeometry(0, 0, 248, 248);
        // The drawing test compares pixels with this same 240 grey, so the two have to change
        // together.
        bar->TabColor = QColor(240, 240, 240);
    }
    void show()
    {
        // A separate step from construction, so that a test can attach spies or set sizes before
        // the first show. A failed check returns from this helper alone; the calling test runs on,
        // already marked as failed.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

/// A list of `count` numbered names, `width` digits each.
QStringList numberedNames(int count, int width)
{
    // The numbers are padded with zeros so that sorting by text gives numeric order and an item's
    // index equals its number: 300 names of width 3 run from "entry 000" to "entry 299". That
    // holds while the count fits into the width.
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QStringLiteral("entry %1").arg(i, width, 10, QLatin1Char('0')));
    return names;
}

/// A drop-down list of `count` numbered names in a shown window, `chosen` chosen, at the
/// options dialog's size; counts the OnChange signals from then on.
struct ComboWindow {
    // The order of these members matters: the combo needs the window as its parent and the spy
    // needs the combo. Destruction runs backwards, so the spy goes before the window deletes the
    // combo.
    QWidget window;
    TFlatComboBox* combo = new TFlatComboBox(&window);
    // Connected before the constructor body fills the list, so the tests that expect a count of 0
    // also require SetItems and SetItemIndex to emit no OnChange.
    QSignalSpy changes{combo, &TFlatComboBox::OnChange};

    ComboWindow(int count, int chosen, QPoint at = QPoint(100, 100))
    {
        // The top left corner is a parameter so that a test can put the control near the end of
        // the screen, where the list has no room below it.
        window.setGeometry(QRect(at, QSize(200, 60)));
        combo->setGeometry(10, 17, 136, 21);
        combo->SetItems(numberedNames(count, 7));
        combo->SetItemIndex(chosen);
        window.show();
        // Ends the whole run, since the tests built on this struct open a pop-up and compare
        // screen positions, which mean nothing without a window on screen.
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window with the drop-down list did not show");
    }
    /// Opens the drop-down part the way a click on the control does; the open part.
    QWidget* open()
    {
        // The drop-down part is found as the application's active pop-up, so the result is null
        // when nothing opened; callers check it before sending events to it.
        combo->showPopup();
        return QApplication::activePopupWidget();
    }
    /// Middle of the `row`th row from the top of the open part.
    static QPoint rowPoint(int row) { return QPoint(10, 1 + row * TFlatComboBox::kItemHeight + 6); }
};

/// An image's pixels alone: a colour space that a picture file names is kept by Qt's reader,
/// but painting a picture does not apply it.
QImage pixelsOf(const QImage& image)
{
    // One common format lets pictures compare equal by their pixels: QImage's comparison treats
    // images of different formats as different.
    QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    // The conversion carries the colour space along, so it is cleared on the copy. Setting it
    // changes the label alone, not the pixel values.
    pixels.setColorSpace(QColorSpace());
    return pixels;
}

// Sends one wheel event however many notches are asked for: 2 gives a single angle delta of 240,
// -1 gives -120, towards the user. The pixel delta stays empty, so the receiver has to go by the
// angle.
void sendWheel(QWidget* widget, int notchesUp)
{
    const QPoint at(10, 10);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, notchesUp * 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

// Qt Test runs a slot once for each row its "_data" partner adds, with the row's columns fetched
// by name and type. The tests build their own widgets, and the folder of generated pictures is the
// one member they share: the data function of the picture test fills it and the test reads it
// back.
class TestWidgets : public QObject
{
    Q_OBJECT
private slots:
    // ---- PNG pictures ------------------------------------------------------------------

    void pngPicturesShowAsQtReadsThem_data()
    {
        QTest::addColumn<QString>("path");
        // Lists the pictures directly inside the resource folder, not those in folders below it. A
        // picture added there becomes a row of its own without a change here.
        QDirIterator pictures(QStringLiteral(":/resources"), {QStringLiteral("*.png")});
        while (pictures.hasNext()) {
            const QString path = pictures.next();
            QTest::newRow(qPrintable(path)) << path;
        }
        QTest::newRow("the group-box frame")
            << QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");

        // Every kind of PNG Qt writes, each with see-through and half-see-through pixels.
        QImage picture(13, 7, QImage::Format_ARGB32);
        // Column 0 is fully see-through and the others fall from alpha 240 at x = 1 to 75 at x =
        // 12. Red changes with x, green with y and blue with both, so swapped channels or shifted
        // rows show up as different pixels.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgba(x * 19, y * 36, (x * y) % 256, x == 0 ? 0 : 255 - x * 15));
        // The conversion to each format decides what kind of PNG gets written. At 13 pixels wide,
        // a row of the one-bit picture ends inside a byte, which a reader has to handle.
        const std::pair<const char*, QImage::Format> kinds[] = {
            {"true colour with alpha", QImage::Format_ARGB32},
            {"true colour", QImage::Format_RGB32},
            {"16 bits a sample", QImage::Format_RGBA64},
            {"grey", QImage::Format_Grayscale8},
            {"16-bit grey", QImage::Format_Grayscale16},
            {"palette with alpha", QImage::Format_Indexed8},
            {"one bit", QImage::Format_Mono},
        };
        // The kind's name serves as file name and row name alike. The damaged copies made below
        // are cut from one of these files, so this loop has to run first.
        for (const auto& [name, format] : kinds) {
            const QString path = m_pictures.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
            QVERIFY(picture.convertToFormat(format).save(path, "PNG"));
            QTest::newRow(name) << path;
        }

        QFile whole(m_pictures.filePath(QStringLiteral("true colour.png")));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        // Adds the row only once the content is written in full, since a failed check returns from
        // the lambda before reaching it. The file closes when the lambda ends, so the test finds
        // complete content.
        const auto write = [this](const char* name, const QByteArray& content) {
            QFile file(m_pictures.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
            QTest::newRow(name) << file.fileName();
        };
        write("cut short", bytes.left(bytes.size() / 2));
        // Eight bytes are the whole PNG signature, so the file passes for a PNG by its start but
        // has no header and no pixels.
        write("only the signature", bytes.left(8));
        write("not a picture", QByteArrayLiteral("[Kurznotiz]\r\n"));
        write("empty", {});
        // Nothing writes this name, so the row covers a path that cannot be opened.
        QTest::newRow("missing") << m_pictures.filePath(QStringLiteral("missing.png"));
    }

    void pngPicturesShowAsQtReadsThem()
    {
        QFETCH(QString, path);
        QImageReader reader(path, "png");
        // The expected picture takes the same way through QPixmap as the shown one, so that the
        // pixmap's own format conversion does not count as a difference. A picture Qt cannot read
        // gives a null image here, and PngPicture has to give a null one too.
        const QImage expected = QPixmap::fromImage(reader.read()).toImage();
        const QImage shown = PngPicture(path).toImage();
        // Null state and size come before the pixels so that a failure names the simplest
        // difference first.
        QCOMPARE(shown.isNull(), expected.isNull());
        QCOMPARE(shown.size(), expected.size());
        QCOMPARE(pixelsOf(shown), pixelsOf(expected));
        // An icon lists the sizes its pictures' headers give.
        const QSize header = QImageReader(path, "png").size();
        // QImageReader takes the size from the header without decoding the pixels, so a damaged
        // picture with an intact header may still have a size to list. The same path goes in
        // twice, yet its size is expected once.
        QCOMPARE(PngIcon(path, path, {}).availableSizes(),
                 header.isValid() ? QList<QSize>{header} : QList<QSize>());
    }

    // ---- TFlatListBox ------------------------------------------------------------------

    void listSortsWithoutCaseAndKeepsFirstOfEqualNames_data()
    {
        // The expected lists follow two rules: order ignores case, and of names equal but for case
        // the one added first stays. With b, a, B, c, A the list keeps b and a and refuses B and
        // A, giving a, b, c.
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("mixed case") << QStringList{"beta", "Alpha", "gamma", "ALPHA2", "Delta"}
                                    << QStringList{"Alpha", "ALPHA2", "beta", "Delta", "gamma"};
        QTest::newRow("same name in three cases")
            << QStringList{"Note", "note", "NOTE"} << QStringList{"Note"};
        QTest::newRow("equal name later")
            << QStringList{"b", "a", "B", "c", "A"} << QStringList{"a", "b", "c"};
        QTest::newRow("upper before lower") << QStringList{"Zed", "apple", "Mango", "banana"}
                                            << QStringList{"apple", "banana", "Mango", "Zed"};
        QTest::newRow("empty name") << QStringList{"x", "", "y", ""} << QStringList{"", "x", "y"};
    }

    void listFillsInBulkAsOneByOneInAnyLocale_data()
    {
        // Collation differs between these: Turkish, for one, pairs dotted and dotless i in its own
        // way, so which names count as equal can depend on the row.
        QTest::addColumn<QString>("locale");
        QTest::newRow("C") << QStringLiteral("C");
        QTest::newRow("German") << QStringLiteral("de_DE");
        QTest::newRow("Turkish") << QStringLiteral("tr_TR");
        QTest::newRow("Greek") << QStringLiteral("el_GR");
    }

    void listFillsInBulkAsOneByOneInAnyLocale()
    {
        // Letters whose case folding is not one ASCII letter for another, and letters that order
        // after the surrogates as code units but before them as characters (fullwidth ones).
        const QStringList names{"Äpfel",
                                "apfel",
                                "äpfel",
                                "Straße",
                                "STRASSE",
                                "strasse",
                                "Σίσυφος",
                                "σίσυφος",
                                "ςa",
                                "σa",
                                "Σa",
                                "\U0001F600b",
                                "\U0001F600B",
                                "\U00010400x",
                                "\U00010428x",
                                "\uFF21\uFF22",
                                "\uFF41\uFF42",
                                "ǅ",
                                "ǆ",
                                "Ǆ",
                                "İstanbul",
                                "istanbul",
                                "ISTANBUL",
                                "ı",
                                "zed",
                                "Zed",
                                "",
                                "\u0001",
                                "\u200B",
                                "a b",
                                "ab",
                                "a-b",
                                "Å",
                                "A\u030A",
                                "10",
                                "9"};
        QFETCH(QString, locale);
        // Holds the default locale as it was, because the next line changes it for the whole
        // process.
        const QLocale previous;
        QLocale::setDefault(QLocale(locale));
        // Filled by single additions, this list is the reference that the bulk fill has to match,
        // both in order and in which of several equal names stays.
        TFlatListBox oneByOne;
        for (const QString& name : names)
            oneByOne.Add(name);
        TFlatListBox bulk;
        bulk.AddMany(names);

        // The keys laid side by side order every pair as the collator compares it.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Made from the same collator that is compared against below, so any difference comes from
        // the keys. The result is empty when no keys can be made.
        const std::optional<CollationKeys> keys = CollationKeys::Make(collator, names);
        // Put back before the first check: a failing check returns at once and would leave the
        // row's locale to the tests that follow.
        QLocale::setDefault(previous);
        QCOMPARE(bulk.Items(), oneByOne.Items());
#ifdef SCRIVA_HAVE_ICU
        // With ICU, keys are required in every row but the C locale. Otherwise their absence would
        // go unnoticed, because the loop below skips its work without keys.
        QCOMPARE(keys.has_value(), locale != QLatin1String("C"));
#endif
        // Goes through all ordered pairs, 36 times 36, a name against itself included. An empty
        // result ends the loop at once and passes.
        for (int a = 0; keys && a < names.size(); ++a) {
            for (int b = 0; b < names.size(); ++b) {
                const int compared = collator.compare(names[a], names[b]);
                // Less is asked both ways round, so equality is checked as well: when the collator
                // returns 0, neither name may come before the other.
                QVERIFY2(keys->Less(a, b) == (compared < 0) && keys->Less(b, a) == (compared > 0),
                         qPrintable(names[a] + QLatin1String(" against ") + names[b]));
            }
        }
    }

    void listSortsWithoutCaseAndKeepsFirstOfEqualNames()
    {
        QFETCH(QStringList, added);
        QFETCH(QStringList, listed);

        TFlatListBox oneByOne;
        for (const QString& name : added)
            oneByOne.Add(name);
        // Checked first, so that a wrong order in single additions is told apart from a fault of
        // the bulk fill.
        QCOMPARE(oneByOne.Items(), listed);

        TFlatListBox bulk;
        bulk.AddMany(added);
        QCOMPARE(bulk.Items(), listed);

        // A bulk fill into a list that already holds names follows the same rules.
        TFlatListBox mixed;
        // Rounds down: of five names two are added singly and three in bulk. For Note, note, NOTE
        // the first is already listed when the bulk fill brings the other two, which must both be
        // refused.
        const qsizetype half = added.size() / 2;
        for (const QString& name : added.mid(0, half))
            mixed.Add(name);
        mixed.AddMany(added.mid(half));
        QCOMPARE(mixed.Items(), listed);
    }

    void listAddRefusesAnEqualName()
    {
        TFlatListBox list;
        QVERIFY(list.Add(QStringLiteral("Shopping")));
        // Add reports the refusal by returning false, and the spelling already listed stays as it
        // was.
        QVERIFY(!list.Add(QStringLiteral("SHOPPING")));
        QCOMPARE(list.Items(), QStringList{QStringLiteral("Shopping")});
    }

    void listBulkFillKeepsTheMarkedName()
    {
        TFlatListBox list;
        list.AddMany({QStringLiteral("m"), QStringLiteral("x")});
        // Marks x in the list m, x. The second fill puts a and b in front and z behind, so the
        // mark has to move from index 1 to 3 to stay on the same name.
        list.SetItemIndex(1);
        list.AddMany({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("z")});
        QCOMPARE(list.Item(list.ItemIndex()), QStringLiteral("x"));
        QCOMPARE(list.ItemIndex(), 3);
    }

    void listMarksAndClicksAnyItem()
    {
        // Far more items than a fixed table of marks would hold.
        TFlatListBox list;
        list.resize(79, 138);
        list.AddMany(numberedNames(300, 3));
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QSignalSpy clicks(&list, &TFlatListBox::OnClick);

        // Far beyond the 300 items, so the list has to stop at its end by itself.
        list.ScrollBy(1000);
        QVERIFY(list.CanScrollUp());
        QVERIFY(!list.CanScrollDown());
        // The last visible row sits just above the bottom strip.
        const int rowHeight = list.fontMetrics().height();
        // Whole rows only, as the division drops a part row at the bottom. With 11-pixel strips
        // and 13-pixel rows, (138 - 22) / 13 gives 8 rows, and the middle of the last one lies at
        // 11 + 7 * 13 + 6 = 108.
        const int visible = (138 - 2 * TFlatListBox::kScrollStripHeight) / rowHeight;
        const int y = TFlatListBox::kScrollStripHeight + (visible - 1) * rowHeight + rowHeight / 2;
        QTest::mouseClick(&list, Qt::LeftButton, Qt::NoModifier, QPoint(20, y));
        QCOMPARE(list.ItemIndex(), 299);
        QVERIFY(list.Selected(299));
        QVERIFY(!list.Selected(0));
        QCOMPARE(clicks.count(), 1);

        // Home has to move the mark, bring the first row into view and open the item, which raises
        // the click count just as a mouse click does.
        QTest::keyClick(&list, Qt::Key_Home);
        QCOMPARE(list.ItemIndex(), 0);
        QCOMPARE(list.TopIndex(), 0);
        QCOMPARE(clicks.count(), 2);
    }

    void listHeldKeyOpensOnceForTheRepeatsThatQueuedUp()
    {
        TFlatListBox list;
        list.resize(79, 138);
        list.AddMany(numberedNames(50, 2));
        list.SetItemIndex(0);
        QSignalSpy clicks(&list, &TFlatListBox::OnClick);

        // Ten repeats of a held Down arrive while the first one's entry is being opened.
        for (int i = 0; i < 10; ++i) {
            // The last argument marks the press as an automatic repeat; QTest::keyClick sends
            // ordinary presses, hence the event built by hand.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(&list, &repeat);
        }
        // The events were sent without returning to the event loop, so no timer can have run yet.
        // The mark follows each repeat at once, from 0 to 10, while opening waits.
        QCOMPARE(list.ItemIndex(), 10);
        QCOMPARE(clicks.count(), 0);
        // Lets the event loop run until the delayed click arrives.
        QTRY_COMPARE(clicks.count(), 1);
        // The repeats that queued up open nothing more: none within a few of its delays.
        QTest::qWait(3 * TFlatListBox::kRepeatClickDelay);
        QCOMPARE(clicks.count(), 1);

        // A single press still opens at once.
        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(list.ItemIndex(), 11);
        QCOMPARE(clicks.count(), 2);
    }

    void listScrollStripsGreyTheirArrows_data()
    {
        // The last two columns hold before the clicks: a direction is open exactly when items lie
        // hidden that way. Scrolling by 1000 stops at the end, so that row has only the way up.
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("scrollBy");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("down");
        QTest::newRow("few items") << 3 << 0 << false << false;
        QTest::newRow("many, at the top") << 50 << 0 << false << true;
        QTest::newRow("many, in the middle") << 50 << 10 << true << true;
        QTest::newRow("many, at the bottom") << 50 << 1000 << true << false;
    }

    void listScrollStripsGreyTheirArrows()
    {
        QFETCH(int, items);
        QFETCH(int, scrollBy);
        QFETCH(bool, up);
        QFETCH(bool, down);
        TFlatListBox list;
        list.resize(79, 138);
        for (int i = 0; i < items; ++i)
            list.Add(QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')));
        // Has to follow the resize and the fill, because how far the list can move depends on its
        // height and on its number of items.
        list.ScrollBy(scrollBy);
        QCOMPARE(list.CanScrollUp(), up);
        QCOMPARE(list.CanScrollDown(), down);

        // The arrows sit in the middle of the 11-pixel strips: dark when they can scroll,
        // grey when they cannot.
        const QImage image = list.grab().toImage();
        // The limit lies well below the disabled grey, whose lightness is 160, and leaves some
        // room around pure black.
        const auto isDark = [](QColor c) {
            return c.lightness() < 60;
        };
        // Column 39 is the middle of 79 columns, and row 5 the middle of the top strip's rows 0 to
        // 10. The bottom strip covers rows 127 to 137, with its middle at 132.
        QCOMPARE(isDark(image.pixelColor(39, 5)), up);
        QCOMPARE(isDark(image.pixelColor(39, 138 - 6)), down);
        if (!up)
            QCOMPARE(image.pixelColor(39, 5), QColor(160, 160, 160));

        // A click on a strip scrolls one row that way, or does nothing at its end.
        const int top = list.TopIndex();
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Row 10 is the last row of the top strip, and the click further down hits row 127, the
        // first of the bottom strip. Both strips thus have to react right up to the edge next to
        // the items.
        QTest::mouseClick(&list, Qt::LeftButton, Qt::NoModifier, QPoint(39, 10));
        QCOMPARE(list.TopIndex(), up ? top - 1 : top);
        const int afterUp = list.TopIndex();
        // Read after the first click, since scrolling up can open the way down. At the bottom the
        // top index goes from T to T - 1, and the second click takes it back to T.
        const bool canDown = list.CanScrollDown();
        QTest::mouseClick(&list, Qt::LeftButton, Qt::NoModifier, QPoint(39, 138 - 11));
        QCOMPARE(list.TopIndex(), canDown ? afterUp + 1 : afterUp);
        QCOMPARE(list.ItemIndex(), -1); // a click on a strip marks nothing
    }

    // ---- TFlatMemo ---------------------------------------------------------------------

    void memoLines_data()
    {
        // A break ends a line instead of starting one: the count is the number of breaks, plus one
        // if text follows the last of them. So "a\n\n" has the two lines "a" and "", while "a\n"
        // has one.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("one line") << QStringLiteral("a") << QStringList{"a"};
        QTest::newRow("break at the end opens no line") << QStringLiteral("a\n") << QStringList{"a"};
        QTest::newRow("two breaks at the end") << QStringLiteral("a\n\n") << QStringList{"a", ""};
        QTest::newRow("only a break") << QStringLiteral("\n") << QStringList{""};
        QTest::newRow("empty first line") << QStringLiteral("\nb") << QStringList{"", "b"};
        QTest::newRow("inner empty line") << QStringLiteral("a\n\nb\n") << QStringList{"a", "", "b"};
        QTest::newRow("non-breaking space and percent")
            << QStringLiteral("50\u00a0%s %d") << QStringList{QStringLiteral("50\u00a0%s %d")};
    }

    void memoLines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        TFlatMemo memo;
        memo.setPlainText(text);
        QCOMPARE(memo.Lines(), lines);
        QCOMPARE(memo.LineCount(), lines.size());

        TFlatMemo filled;
        // Goes the other way, from lines to text and back, where an empty last line and an empty
        // list have to survive.
        filled.SetLines(lines);
        QCOMPARE(filled.Lines(), lines);
    }

    void memoDropsTrailingEmptyLines_data()
    {
        // The kept text loses the break in front of the dropped lines too: "a\n\n\n" holds a and
        // two empty lines and becomes "a". With just one break at the end there is no empty line
        // to drop, so "a\n" stays, and a text of breaks alone shrinks to a single empty line.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("one break at the end opens no line") << QStringLiteral("a\n") << QStringLiteral("a\n");
        QTest::newRow("empty last lines") << QStringLiteral("a\n\n\n") << QStringLiteral("a");
        QTest::newRow("inner empty lines stay") << QStringLiteral("a\n\nb\n\n") << QStringLiteral("a\n\nb");
        QTest::newRow("only breaks keep one line") << QStringLiteral("\n\n\n") << QStringLiteral("\n");
        QTest::newRow("one empty line stays") << QStringLiteral("\n") << QStringLiteral("\n");
        QTest::newRow("a line separator is part of its line")
            << QStringLiteral("a\u2028\n\n") << QStringLiteral("a\u2028");
    }

    void memoDropsTrailingEmptyLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        TFlatMemo memo;
        memo.setPlainText(text);
        // Created after the text is set, so that it counts what the dropping does and nothing
        // before it.
        QSignalSpy changes(&memo, &TFlatMemo::OnChange);
        memo.DropTrailingEmptyLines();
        QCOMPARE(memo.Text(), kept);
        // Dropping nothing must not look like an edit; dropping several lines counts as one
        // change.
        QCOMPARE(changes.size(), kept == text ? 0 : 1);
    }

    void memoTakesSoftLineBreaksAsLines()
    {
        TFlatMemo memo;
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        memo.setFocus();
        QTest::keyClicks(&memo, QStringLiteral("one"));
        // Qt's text editors insert a line separator character for Shift+Return, not a paragraph
        // break. Lines has to split there as well, or both words would come back as one line.
        QTest::keyClick(&memo, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(&memo, QStringLiteral("two"));
        QCOMPARE(memo.Lines(), (QStringList{"one", "two"}));
    }

    void memoChangeFiresForEveryChange()
    {
        TFlatMemo memo;
        QSignalSpy changes(&memo, &TFlatMemo::OnChange);
        memo.SetLines({QStringLiteral("a")});
        QCOMPARE(changes.count(), 1);
        memo.SetLines({QStringLiteral("a")}); // the same text counts as a change too
        QCOMPARE(changes.count(), 2);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        memo.setFocus();
        QTest::keyClicks(&memo, QStringLiteral("bc"));
        // Two calls of SetLines and then one signal for each typed character: 2 + 2.
        QCOMPARE(changes.count(), 4);
    }

    void memoKeepsTheCaretWhenLinesAreTakenFromTheEnd()
    {
        TFlatMemo memo;
        memo.SetLines({QStringLiteral("first"), QStringLiteral("second")});
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        memo.setFocus();
        QTextCursor caret = memo.textCursor();
        // Position 3 lies inside "first", in the text that both versions share, so the caret still
        // has a place once the second line is gone.
        caret.setPosition(3);
        memo.setTextCursor(caret);
        memo.SetLines({QStringLiteral("first")});
        QCOMPARE(memo.Lines(), QStringList{QStringLiteral("first")});
        QCOMPARE(memo.textCursor().position(), 3);
        // Adding at the end must not pull the caret along either, as writing through the memo's
        // own cursor would.
        memo.AddLine(QStringLiteral("third"));
        QCOMPARE(memo.Lines(), (QStringList{"first", "third"}));
        QCOMPARE(memo.textCursor().position(), 3);
    }

    void memoShowsExactlyTheNextText_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // Long enough that the memo compares it in more than one piece.
        QString large;
        for (int line = 0; large.size() < 200000; ++line)
            large += QStringLiteral("line %1 of a long text, Gr\u00fc\u00dfe\n").arg(line);
        // Works on a copy and keeps the length, so the row differs from the large text in exactly
        // one character.
        const auto changedAt = [&large](qsizetype at, QChar to) {
            QString changed = large;
            changed[at] = to;
            return changed;
        };
        QTest::newRow("the same text") << large << large;
        QTest::newRow("lines added at the end") << large << large + QStringLiteral("more\n\n");
        // The cut falls at a fixed character count, not at a line end chosen for it, so the
        // remaining text may stop in the middle of a line.
        QTest::newRow("lines taken from the end") << large << large.left(150001);
        QTest::newRow("another first character") << large << changedAt(0, u'X');
        // The places lie on both sides of 65536, just past its double, and at the very end. The
        // last character of the text is a line break, so that row also takes away the closing
        // break.
        for (const qsizetype at : {qsizetype(65535), qsizetype(65536), qsizetype(131073), large.size() - 1})
            QTest::addRow("another character at %lld", static_cast<long long>(at))
                << large << changedAt(at, u'#');
        // A separator is shown as a new line much like a break is, so a memo that compared by
        // appearance would miss this change. The text read back has to contain the separator
        // itself.
        const qsizetype lineEnd = large.indexOf(QLatin1Char('\n'), 100000);
        QTest::newRow("a line separator where a line ended")
            << large << changedAt(lineEnd, QChar::LineSeparator);
        QTest::newRow("a large text after a small one") << QStringLiteral("a\n") << large;
        QTest::newRow("a small text after a large one") << large << QStringLiteral("a\n");
    }

    void memoShowsExactlyTheNextText()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        TFlatMemo memo;
        memo.SetText(before);
        // Created after the first text is in place. The second SetText must give exactly one
        // signal, even in the row where both texts are equal and however many pieces are replaced.
        QSignalSpy changes(&memo, &TFlatMemo::OnChange);
        memo.SetText(after);
        QCOMPARE(memo.Text(), after);
        QCOMPARE(changes.count(), 1);
    }

    void memoTabKeysMoveTheFocusOn_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("focusTo");
        // Spelled out as the flags type because the streamed value has to have the column's type;
        // the bare enumerator is a different one.
        const auto none = Qt::KeyboardModifiers(Qt::NoModifier);
        const auto shift = Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("Tab") << false << int(Qt::Key_Tab) << none << "after";
        // Qt reports Shift+Tab as a key of its own, Backtab, with the Shift modifier still set.
        QTest::newRow("Shift+Tab") << false << int(Qt::Key_Backtab) << shift << "before";
        QTest::newRow("Tab, read-only") << true << int(Qt::Key_Tab) << none << "after";
        QTest::newRow("Shift+Tab, read-only") << true << int(Qt::Key_Backtab) << shift << "before";
    }

    void memoTabKeysMoveTheFocusOn()
    {
        QFETCH(bool, readOnly);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, focusTo);
        QWidget window;
        // The order of creation is the order in which Tab visits the widgets, so the memo under
        // test has to be made between the other two.
        auto* before = new TFlatMemo(&window);
        auto* memo = new TFlatMemo(&window);
        auto* after = new TFlatMemo(&window);
        memo->SetLines({QStringLiteral("a line")});
        memo->SetReadOnly(readOnly);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        memo->setFocus();
        // Focus arrives only once the window is active, which can take a while. A key sent earlier
        // would be judged against the wrong starting point.
        QVERIFY(QTest::qWaitFor([&] { return memo->hasFocus(); }));

        QTest::keyClick(memo, Qt::Key(key), modifiers);

        QCOMPARE(QApplication::focusWidget(), focusTo == QLatin1String("after") ? after : before);
        // The key must move the focus without also typing a tab character into the memo.
        QCOMPARE(memo->Lines(), QStringList{QStringLiteral("a line")});
    }

    // ---- TDFSToolBar -------------------------------------------------------------------

    void barExpandedAndRolledUpSizes()
    {
        BarWindow w;
        w.show();
        TDFSToolBar* bar = w.bar;
        QVERIFY(bar->Maximized());
        // Expanded, the tab is a 10-pixel column that starts 2 pixels from the top. The contents
        // begin at 14, which leaves a gap of 4, and fill the rest: 248 - 14 = 234 wide and 248 - 2
        // = 246 high.
        QCOMPARE(bar->TabRect(), QRect(0, 2, 10, 246));
        QCOMPARE(bar->Contents()->geometry(), QRect(14, 2, 234, 246));
        QVERIFY(bar->Contents()->isVisible());

        bar->SetMaximized(false);
        // Rolled up, the height is the 2 pixels above the tab plus the tab's 10, and the tab now
        // lies flat, 62 pixels wide.
        QCOMPARE(bar->height(), 12);
        QCOMPARE(bar->TabRect(), QRect(0, 2, 62, 10));
        QVERIFY(!bar->Contents()->isVisible());

        bar->SetMaximized(true);
        QCOMPARE(bar->height(), 248);
        QVERIFY(bar->Contents()->isVisible());
    }

    void barTogglesOnlyOnAClickOnTheTab_data()
    {
        // A toggle needs press and release on the tab, with the left button; the two points may
        // differ, as (5, 100) and (6, 120) do. The tab starts at y = 2, so a press at (5, 0)
        // misses it.
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("press and release on the tab")
            << QPoint(5, 100) << QPoint(6, 120) << int(Qt::LeftButton) << true;
        QTest::newRow("released away from the tab")
            << QPoint(5, 100) << QPoint(60, 100) << int(Qt::LeftButton) << false;
        QTest::newRow("pressed away from the tab")
            << QPoint(60, 100) << QPoint(5, 100) << int(Qt::LeftButton) << false;
        QTest::newRow("pressed on the top edge")
            << QPoint(5, 0) << QPoint(5, 100) << int(Qt::LeftButton) << false;
        QTest::newRow("right button") << QPoint(5, 100) << QPoint(5, 100) << int(Qt::RightButton) << false;
    }

    void barTogglesOnlyOnAClickOnTheTab()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        QFETCH(int, button);
        QFETCH(bool, toggles);
        BarWindow w;
        w.show();
        PressCounter window;
        // The filter sits on the parent window, where a press would arrive next if the bar ignored
        // it.
        w.window.installEventFilter(&window);
        QSignalSpy restores(w.bar, &TDFSToolBar::OnRestore);

        const auto mouseButton = Qt::MouseButton(button);
        sendMouse(w.bar, QEvent::MouseButtonPress, press, mouseButton);
        sendMouse(w.bar, QEvent::MouseButtonRelease, release, mouseButton);
        QCOMPARE(w.bar->Maximized(), !toggles);
        // OnRestore announces rolling up and OnMaximize rolling out, so the first click from the
        // expanded state must raise OnRestore.
        QCOMPARE(restores.count(), toggles ? 1 : 0);
        // The press is the bar's: the window never sees it (no drag, no other handler).
        QCOMPARE(window.presses, 0);

        if (toggles) {
            // Rolled up, the tab is the 62-pixel strip; a click on it rolls out again.
            sendMouse(w.bar, QEvent::MouseButtonPress, QPoint(50, 6));
            sendMouse(w.bar, QEvent::MouseButtonRelease, QPoint(50, 6));
            QVERIFY(w.bar->Maximized());
        }
    }

    void barEventsSeeTheNewSizeAndValue()
    {
        BarWindow w;
        w.show();
        TDFSToolBar* bar = w.bar;
        QList<QPair<bool, int>> seen;
        // Both handlers read the bar while the signal is being sent. The recorded pairs are right
        // only if value and height are already changed before the signal goes out.
        connect(bar, &TDFSToolBar::OnRestore, this, [&] { seen.append({bar->Maximized(), bar->height()}); });
        connect(bar, &TDFSToolBar::OnMaximize, this, [&] { seen.append({bar->Maximized(), bar->height()}); });
        QSignalSpy maximizes(bar, &TDFSToolBar::OnMaximize);

        bar->SetMaximized(true); // its value already: nothing happens
        QVERIFY(seen.isEmpty());
        bar->SetMaximized(false);
        // Repeats the value the bar already has; the two entries expected below show that it sends
        // nothing.
        bar->SetMaximized(false);
        bar->SetMaximized(true);
        QCOMPARE(seen, (QList<QPair<bool, int>>{{false, 12}, {true, 248}}));
        QCOMPARE(maximizes.count(), 1);
    }

    void barRollUpRemembersAutoSizeAndHeight()
    {
        BarWindow w;
        w.bar->AutoSize = true;
        // Differs from the size the bar starts with, so the check at the end tells the height
        // remembered at roll-up from a fixed or initial one.
        w.bar->resize(248, 200);
        w.bar->SetMaximized(false);
        // Rolling up switches AutoSize off and rolling out brings back the earlier setting
        // together with the height.
        QVERIFY(!w.bar->AutoSize);
        w.bar->SetMaximized(true);
        QVERIFY(w.bar->AutoSize);
        QCOMPARE(w.bar->height(), 200);
    }

    void barResizeFiresOnEveryChangeButNotAtShow()
    {
        BarWindow w;
        // Connected before the first show on purpose: Qt delivers the size set on a hidden widget
        // as a resize event when it is shown, and that one must not reach OnResize.
        QSignalSpy resizes(w.bar, &TDFSToolBar::OnResize);
        w.show();
        QCOMPARE(resizes.count(), 0);
        // Rolling up and rolling out change the height, and the explicit resize to 62 the width;
        // either kind of change has to count once.
        w.bar->SetMaximized(false);
        QCOMPARE(resizes.count(), 1);
        w.bar->resize(62, w.bar->height()); // the window's width follows
        QCOMPARE(resizes.count(), 2);
        w.bar->resize(62, w.bar->height()); // no change
        QCOMPARE(resizes.count(), 2);
        w.bar->SetMaximized(true);
        QCOMPARE(resizes.count(), 3);
    }

    void barTabDrawingAndHighlight()
    {
        BarWindow w;
        w.show();
        TDFSToolBar* bar = w.bar;
        const QColor face(240, 240, 240);
        // Column 0 lies inside the tab but beside grip and arrow, so it shows the plain face
        // colour and, later, the highlight.
        QCOMPARE(pixel(bar, QPoint(0, 100)), face);
        // Grip: a white and a navy dot in a 3 x 3 cell; the arrow in navy near the tab's top.
        QCOMPARE(pixel(bar, QPoint(2, 14)), QColor(Qt::white));
        QCOMPARE(pixel(bar, QPoint(3, 15)), QColor(0, 0, 128));
        QCOMPARE(pixel(bar, QPoint(4, 15)), face);
        QCOMPARE(pixel(bar, QPoint(5, 7)), QColor(0, 0, 128));

        sendMouse(bar, QEvent::MouseMove, QPoint(5, 100));
        QVERIFY(bar->TabHighlighted());
        QCOMPARE(pixel(bar, QPoint(0, 100)), QColor(207, 207, 255));
        sendMouse(bar, QEvent::MouseMove, QPoint(100, 100));
        QVERIFY(!bar->TabHighlighted());
        sendMouse(bar, QEvent::MouseMove, QPoint(5, 100));
        // Qt sends Leave when the pointer goes out of the widget. No further move arrives then, so
        // the highlight has to be cleared by this event alone.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(bar, &leave);
        QVERIFY(!bar->TabHighlighted());
        QCOMPARE(pixel(bar, QPoint(0, 100)), face);

        bar->SetMaximized(false);
        // Column 61 is the last of the 62-pixel tab, so the check covers the rolled-up tab to its
        // right edge.
        QCOMPARE(pixel(bar, QPoint(61, 3)), face);
    }

    // ---- TFlatComboBox -----------------------------------------------------------------

    void dropDownKeysMoveTheMarkAndEnterChooses_data()
    {
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("expected");
        using Keys = QList<int>;
        // 25 items, 10 rows in view.
        QTest::newRow("Down from no choice") << -1 << Keys{Qt::Key_Down, Qt::Key_Return} << 0;
        QTest::newRow("Down") << 3 << Keys{Qt::Key_Down, Qt::Key_Enter} << 4;
        QTest::newRow("Up at the top") << 0 << Keys{Qt::Key_Up, Qt::Key_Return} << 0;
        QTest::newRow("Down at the end") << 24 << Keys{Qt::Key_Down, Qt::Key_Return} << 24;
        // A page is the ten visible rows: 2 + 10 = 12. From 20 the sum would be 30, so the mark
        // stops at the last index, 24; upwards, 4 - 10 stops at 0.
        QTest::newRow("Page Down") << 2 << Keys{Qt::Key_PageDown, Qt::Key_Return} << 12;
        QTest::newRow("Page Down past the end") << 20 << Keys{Qt::Key_PageDown, Qt::Key_Return} << 24;
        QTest::newRow("Page Up") << 15 << Keys{Qt::Key_PageUp, Qt::Key_Return} << 5;
        QTest::newRow("Page Up past the top") << 4 << Keys{Qt::Key_PageUp, Qt::Key_Return} << 0;
        QTest::newRow("Home") << 15 << Keys{Qt::Key_Home, Qt::Key_Return} << 0;
        QTest::newRow("End") << 3 << Keys{Qt::Key_End, Qt::Key_Return} << 24;
        QTest::newRow("Enter on the chosen item") << 7 << Keys{Qt::Key_Return} << 7;
        // Down moves the mark to 4, but Escape closes the list without taking it over, so moving
        // the mark alone must not change the choice.
        QTest::newRow("Escape keeps the choice") << 3 << Keys{Qt::Key_Down, Qt::Key_Escape} << 3;
        QTest::newRow("Enter with nothing marked") << -1 << Keys{Qt::Key_Return} << -1;
    }

    void dropDownKeysMoveTheMarkAndEnterChooses()
    {
        QFETCH(int, chosen);
        QFETCH(QList<int>, keys);
        QFETCH(int, expected);
        ComboWindow w(25, chosen);
        QWidget* dropDown = w.open();
        QVERIFY(dropDown);
        // The last key of each row closes the list, so no key goes to a closed one. The checks
        // after the loop still use the widget, which therefore has to outlive its closing.
        for (int key : keys)
            QTest::keyClick(dropDown, Qt::Key(key));
        QVERIFY(!dropDown->isVisible());
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        QCOMPARE(w.combo->ItemIndex(), expected);
        // OnChange tells of a different choice, not of the act of choosing: Enter on the item
        // already chosen gives no signal.
        QCOMPARE(w.changes.count(), expected == chosen ? 0 : 1);
    }

    void dropDownClickChoosesTheRowUnderTheMouse_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("notchesUp");
        QTest::addColumn<int>("clickedRow");
        QTest::addColumn<bool>("dragged");
        QTest::addColumn<int>("expected");
        // The chosen item is scrolled just into view, at the bottom row where it lies below
        // the first page.
        QTest::newRow("a million, in the middle") << 1'000'000 << 500'000 << 0 << 0 << false << 499'991;
        // With ten rows in view and the last item at the bottom, the top row shows 999990 and row
        // 9 shows 999999.
        QTest::newRow("a million, the last") << 1'000'000 << 999'999 << 0 << 9 << false << 999'999;
        // A notch scrolls three rows, so two notches up take the top row from 999990 to 999984,
        // the one clicked.
        QTest::newRow("a million, wheel up") << 1'000'000 << 999'999 << 2 << 0 << false << 999'984;
        QTest::newRow("wheel down") << 100 << 0 << -1 << 0 << false << 3;
        QTest::newRow("wheel up at the top") << 100 << 0 << 1 << 2 << false << 2;
        // The view already ends at item 99, so the three notches must leave it where it is, with
        // row 9 still showing the last item.
        QTest::newRow("wheel down at the end") << 100 << 99 << -3 << 9 << false << 99;
        QTest::newRow("three items, none chosen") << 3 << -1 << 0 << 2 << false << 2;
        QTest::newRow("the chosen item again") << 3 << 1 << 0 << 1 << false << 1;
        QTest::newRow("dragged from the control") << 25 << 0 << 0 << 4 << true << 4;
    }

    void dropDownClickChoosesTheRowUnderTheMouse()
    {
        QFETCH(int, count);
        QFETCH(int, chosen);
        QFETCH(int, notchesUp);
        QFETCH(int, clickedRow);
        QFETCH(bool, dragged);
        QFETCH(int, expected);
        ComboWindow w(count, chosen);
        QWidget* dropDown = w.open();
        QVERIFY(dropDown);
        if (notchesUp)
            sendWheel(dropDown, notchesUp);
        // The release of the click that opened the list, on the control.
        const QPoint onControl = dropDown->mapFromGlobal(w.combo->mapToGlobal(QPoint(20, 10)));
        // The point is on the control, above the list, so its y is negative in the list's
        // coordinates. Without a press in the list before it, this release must neither close the
        // list nor choose anything.
        sendMouse(dropDown, QEvent::MouseButtonRelease, onControl);
        QVERIFY(dropDown->isVisible());
        QCOMPARE(w.changes.count(), 0);

        const QPoint row = ComboWindow::rowPoint(clickedRow);
        // A drag begins with a press on the control, so the list sees only a move over the row and
        // then the release. An ordinary click brings its own press.
        sendMouse(dropDown, dragged ? QEvent::MouseMove : QEvent::MouseButtonPress, row);
        sendMouse(dropDown, QEvent::MouseButtonRelease, row);
        QVERIFY(!dropDown->isVisible());
        QCOMPARE(w.combo->ItemIndex(), expected);
        // The text has to follow the index; the names have seven digits, as in "entry 0499991".
        QCOMPARE(w.combo->Text(), QStringLiteral("entry %1").arg(expected, 7, 10, QLatin1Char('0')));
        QCOMPARE(w.changes.count(), expected == chosen ? 0 : 1);
    }

    void dropDownClickOutsideClosesWithoutChoosing_data()
    {
        QTest::addColumn<bool>("onControl");
        QTest::newRow("on the control") << true;
        QTest::newRow("elsewhere in the window") << false;
    }

    void dropDownClickOutsideClosesWithoutChoosing()
    {
        QFETCH(bool, onControl);
        ComboWindow w(25, 3);
        QWidget* dropDown = w.open();
        QVERIFY(dropDown);
        // Through the window system, which hands presses outside an open pop-up to the pop-up.
        const QPoint at = onControl ? w.combo->geometry().center() : QPoint(180, 5);
        // Inside the control, the same press must not close the list and open it again, which is
        // why no pop-up may be active afterwards. The other point, (180, 5), lies to the right of
        // and above the control.
        QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        QCOMPARE(w.combo->ItemIndex(), 3);
        QCOMPARE(w.changes.count(), 0);
    }

    void dropDownOpensBelowTheControlOrAboveAtTheScreensEnd_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("atScreenEnd");
        QTest::addColumn<int>("rows");
        QTest::newRow("three items") << 3 << false << 3;
        QTest::newRow("more items than rows") << 25 << false << 10;
        QTest::newRow("at the screen's end") << 25 << true << 10;
    }

    void dropDownOpensBelowTheControlOrAboveAtTheScreensEnd()
    {
        QFETCH(int, count);
        QFETCH(bool, atScreenEnd);
        QFETCH(int, rows);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The control ends 38 pixels below the window's top, so a top 60 pixels above the screen's
        // end leaves too little space under it for ten rows, and the list has to open upwards.
        ComboWindow w(count, 0, atScreenEnd ? QPoint(100, screen.bottom() - 60) : QPoint(100, 100));
        QWidget* dropDown = w.open();
        QVERIFY(dropDown);
        const QRect control(w.combo->mapToGlobal(QPoint(0, 0)), w.combo->size());
        // The two extra pixels are the frame, one above the rows and one below; the helper that
        // finds a row's middle skips the upper one.
        const int height = rows * TFlatComboBox::kItemHeight + 2;
        // QRect's bottom edge is the last row inside the control, so one more pixel down is the
        // first free one. Above, the list moves up by its own full height and ends right where the
        // control starts.
        const QPoint topLeft =
            atScreenEnd ? control.topLeft() - QPoint(0, height) : control.bottomLeft() + QPoint(0, 1);
        QCOMPARE(dropDown->geometry(), QRect(topLeft, QSize(control.width(), height)));
    }

    void dropDownPaintsInTheControlsColours()
    {
        ComboWindow w(3, 1);
        QPalette palette = w.combo->palette();
        palette.setColor(QPalette::Base, QColor(250, 240, 200));
        palette.setColor(QPalette::Highlight, QColor(20, 40, 160));
        // Changed on the control before the list opens, since the list has to take its colours
        // from there.
        w.combo->setPalette(palette);
        QWidget* dropDown = w.open();
        QVERIFY(dropDown);
        const QImage image = dropDown->grab().toImage();
        // Sampled 100 pixels to the right of the usual row point, beyond the text, so that the
        // pixel is background. Row 0 is unmarked, while row 1 is the chosen item and carries the
        // highlight.
        QCOMPARE(image.pixelColor(ComboWindow::rowPoint(0) + QPoint(100, 0)), QColor(250, 240, 200));
        QCOMPARE(image.pixelColor(ComboWindow::rowPoint(1) + QPoint(100, 0)), QColor(20, 40, 160));
    }

    void dropDownWheelChangesAClosedControlOnlyWithTheFocus_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("notchesUp");
        QTest::addColumn<int>("expected");
        // One notch moves the choice by one item, down to the next index and up to the previous:
        // from 3 to 4 or to 2.
        QTest::newRow("focused, wheel down") << true << -1 << 4;
        QTest::newRow("focused, wheel up") << true << 1 << 2;
        QTest::newRow("not focused, wheel down") << false << -1 << 3;
        QTest::newRow("not focused, wheel up") << false << 1 << 3;
    }

    void dropDownWheelChangesAClosedControlOnlyWithTheFocus()
    {
        QFETCH(bool, focused);
        QFETCH(int, notchesUp);
        QFETCH(int, expected);
        ComboWindow w(10, 3);
        auto* elsewhere = new TFlatMemo(&w.window);
        // A child added to a window that is already visible stays hidden until shown, and a hidden
        // widget cannot take the focus.
        elsewhere->show();
        w.window.activateWindow();
        (focused ? static_cast<QWidget*>(w.combo) : elsewhere)->setFocus();
        // Waits for either state, so the rows without focus do not send the wheel while the combo
        // still has it.
        QVERIFY(QTest::qWaitFor([&] { return w.combo->hasFocus() == focused; }));

        sendWheel(w.combo, notchesUp);

        QCOMPARE(w.combo->ItemIndex(), expected);
        QCOMPARE(w.changes.count(), expected == 3 ? 0 : 1);
    }

    void dropDownClosesWhenTheItemsAreReplaced()
    {
        ComboWindow w(25, 20);
        QWidget* dropDown = w.open();
        QVERIFY(dropDown);
        // Item 20 does not exist among the three new ones. The open list has to close instead of
        // showing old rows, and losing the choice this way does not count as a change by the user.
        w.combo->SetItems(numberedNames(3, 7));
        QVERIFY(!dropDown->isVisible());
        QCOMPARE(w.changes.count(), 0);
        // Opened a second time to show that the height is worked out from the new items and not
        // kept from the first opening.
        dropDown = w.open();
        QVERIFY(dropDown);
        QCOMPARE(dropDown->height(), 3 * TFlatComboBox::kItemHeight + 2);
    }

private:
    // Lives as long as the test object, so pictures written by the data function are still there
    // when the rows run. The folder is removed with it.
    QTemporaryDir m_pictures;
};

// Provides the main function with an application object for widgets, which has to exist before any
// QWidget is made.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
