// The quick note's copy of its text, which an autosave takes in place of the whole document:
// after any edit, the user's or the program's, it must be the document's text to the last
// character, or a save writes something the note never showed.
#include "widgets/TFlatMemo.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>
#include <functional>

using MemoEdit = std::function<void(TFlatMemo&)>;
// Lets a function be a column value in the test table: addColumn and QFETCH identify column types
// through Qt's metatype system, so each row can carry its own edit.
Q_DECLARE_METATYPE(MemoEdit)

namespace
{

/// A text long enough to lie in several pieces of the copy, with what a quick note may hold
/// beside plain letters: a non-breaking space, a line separator inside a line, a carriage
/// return, letters outside the first plane, empty lines.
QString longText()
{
    QString text;
    for (int line = 0; text.size() < 60000; ++line)
        text += QStringLiteral("line %1: 50\u00a0%, Gr\u00fc\u00dfe \U0001F600 \u2028half\r%2\n")
                    .arg(line)
                    .arg(line % 7 == 0 ? QStringLiteral("\n") : QString());
    return text;
}

// Puts the anchor at `from` and the caret at `to`; equal values give a bare caret. textCursor()
// returns a copy, so the selection takes effect only once it is handed back with setTextCursor().
void select(TFlatMemo& memo, int from, int to)
{
    QTextCursor cursor = memo.textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    memo.setTextCursor(cursor);
}

void caretAt(TFlatMemo& memo, int position)
{
    select(memo, position, position);
}

// The last place a caret can stand. characterCount() includes the closing paragraph separator, so
// an empty document counts 1 and its end is 0.
int end(const TFlatMemo& memo)
{
    return memo.document()->characterCount() - 1;
}

// The event goes to the viewport, which receives the drops of a scroll area, and `at` is in its
// coordinates. sendEvent() returns only after the event is handled, so the mime data can live on
// the stack.
void drop(TFlatMemo& memo, const QString& text, QPoint at)
{
    QMimeData data;
    data.setText(text);
    QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(memo.viewport(), &event);
}

} // namespace

// Both tests compare the joined pieces with toRawText(), not toPlainText(): the plain form turns
// non-breaking spaces and separators into ordinary characters and would hide a difference in them.
class TestMemoTextCopy : public QObject
{
    Q_OBJECT

private slots:
    void copyIsTheDocumentsTextAfterEveryEdit_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<MemoEdit>("edit");
        const QString small = QStringLiteral("first\nsecond 50\u00a0%\n\nlast");
        const QString large = longText();
        const int boundary = 16384; // where the copy's first two pieces meet
        // The edits run after this function has returned, so this and the following helpers
        // capture by value; a reference to a local would dangle by then.
        const auto keys = [](QString typed) {
            return MemoEdit([typed](TFlatMemo& memo) { QTest::keyClicks(&memo, typed); });
        };
        const auto key = [](Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            return MemoEdit([=](TFlatMemo& memo) { QTest::keyClick(&memo, pressed, modifiers); });
        };
        // A negative position counts back from the end and is resolved when the edit runs, since
        // only then is there a memo to measure. With the 23 characters of `small`, -1 gives 23 +
        // (-1) + 1 = 23, the very end.
        const auto at = [](int position, MemoEdit then) {
            return MemoEdit([=](TFlatMemo& memo) {
                caretAt(memo, position < 0 ? end(memo) + position + 1 : position);
                then(memo);
            });
        };
        const auto selected = [](int from, int to, MemoEdit then) {
            return MemoEdit([=](TFlatMemo& memo) {
                select(memo, from, to < 0 ? end(memo) + to + 1 : to);
                then(memo);
            });
        };
        // The clipboard is filled inside the edit, just before the paste; filled while the table
        // is built, each row would overwrite the text of the one before.
        const auto pasted = [](QString text) {
            return MemoEdit([text](TFlatMemo& memo) {
                QGuiApplication::clipboard()->setText(text);
                memo.paste();
            });
        };
        const auto twice = [](MemoEdit first, MemoEdit second) {
            return MemoEdit([=](TFlatMemo& memo) {
                first(memo);
                second(memo);
            });
        };
        QString pastedLarge;
        for (int line = 0; pastedLarge.size() < 70000; ++line)
            pastedLarge += QStringLiteral("pasted %1\n").arg(line);

        QTest::newRow("typed at the end") << small << at(-1, keys(QStringLiteral("more")));
        QTest::newRow("typed at the start") << large << at(0, keys(QStringLiteral("ab")));
        QTest::newRow("typed where two pieces meet") << large << at(boundary, keys(QStringLiteral("xy")));
        QTest::newRow("typed into an empty note") << QString() << keys(QStringLiteral("a"));
        // Twenty separate inserts of 1000 characters put 20000 into one place, more than the 16384
        // of a piece.
        QTest::newRow("typed into one piece until it is cut")
            << large << at(100, MemoEdit([](TFlatMemo& memo) {
                               for (int burst = 0; burst < 20; ++burst)
                                   memo.insertPlainText(QString(1000, u'k'));
                           }));
        QTest::newRow("a non-breaking space typed") << small << at(3, keys(QStringLiteral("\u00a0")));
        QTest::newRow("Enter in a line") << large << at(boundary - 1, key(Qt::Key_Return));
        QTest::newRow("Shift+Enter in a line") << small << at(2, key(Qt::Key_Return, Qt::ShiftModifier));
        // Position 6 is just behind "first" and its line break, so Backspace removes the break
        // itself.
        QTest::newRow("Backspace joins two lines") << small << at(6, key(Qt::Key_Backspace));
        QTest::newRow("Delete at the very end") << small << at(-1, key(Qt::Key_Delete));
        QTest::newRow("Backspace at the very start") << small << at(0, key(Qt::Key_Backspace));
        // Runs from 100 to 49157, from inside the first piece to five characters past the third
        // boundary at 49152.
        QTest::newRow("a selection over pieces deleted")
            << large << selected(100, 3 * boundary + 5, key(Qt::Key_Delete));
        QTest::newRow("everything selected and typed over")
            << large << selected(0, -1, keys(QStringLiteral("n")));
        QTest::newRow("everything deleted") << large << selected(0, -1, key(Qt::Key_Backspace));
        QTest::newRow("cut") << large
                             << selected(boundary - 10, boundary + 10,
                                         MemoEdit([](TFlatMemo& memo) { memo.cut(); }));
        QTest::newRow("pasted lines and separators")
            << small << at(4, pasted(QStringLiteral("one\ntwo\u2028three\r\n\u00a0")));
        QTest::newRow("a long text pasted inside a piece") << large << at(boundary + 7, pasted(pastedLarge));
        // One step both removes and inserts: the selection from 16381 to 32771 takes the end of
        // the first piece, the whole second and three characters of the third.
        QTest::newRow("a long text pasted over a selection")
            << large << selected(boundary - 3, 2 * boundary + 3, pasted(pastedLarge));
        QTest::newRow("dropped") << small << MemoEdit([](TFlatMemo& memo) {
            drop(memo, QStringLiteral("dropped\ntext"), QPoint(2, 2));
        });
        QTest::newRow("typing undone") << large
                                       << at(boundary, twice(keys(QStringLiteral("undo me")),
                                                             MemoEdit([](TFlatMemo& memo) { memo.undo(); })));
        QTest::newRow("a deletion undone and redone")
            << large << selected(5, 2 * boundary, twice(key(Qt::Key_Delete), MemoEdit([](TFlatMemo& memo) {
                                                            memo.undo();
                                                            memo.redo();
                                                        })));
        QTest::newRow("a paste undone")
            << large << at(9, twice(pasted(pastedLarge), MemoEdit([](TFlatMemo& memo) { memo.undo(); })));
        QTest::newRow("SetLines") << large << MemoEdit([](TFlatMemo& memo) {
            memo.SetLines({QStringLiteral("a"), QStringLiteral("b\u00a0c"), QString()});
        });
        QTest::newRow("SetText adds at the end")
            << large
            << MemoEdit([large](TFlatMemo& memo) { memo.SetText(large + QStringLiteral("added\n\n")); });
        // Keeps 32769 characters, one past the second boundary.
        QTest::newRow("SetText takes from the end")
            << large << MemoEdit([large](TFlatMemo& memo) { memo.SetText(large.left(2 * boundary + 1)); });
        QTest::newRow("SetText with another text") << large << MemoEdit([](TFlatMemo& memo) {
            memo.SetText(QStringLiteral("taken in\nfrom another program\n"));
        });
        QTest::newRow("SetText of the same text")
            << small << MemoEdit([small](TFlatMemo& memo) { memo.SetText(small); });
        QTest::newRow("trailing empty lines dropped")
            << small + QStringLiteral("\n\n\n")
            << MemoEdit([](TFlatMemo& memo) { memo.DropTrailingEmptyLines(); });
        QTest::newRow("AddLine") << small
                                 << MemoEdit([](TFlatMemo& memo) { memo.AddLine(QStringLiteral("new")); });
        QTest::newRow("Clear") << large << MemoEdit([](TFlatMemo& memo) { memo.Clear(); });
        QTest::newRow("setPlainText")
            << small << MemoEdit([large](TFlatMemo& memo) { memo.setPlainText(large); });
        // With its signals blocked the document does not announce this insert, so a copy kept up
        // by those signals alone would miss it.
        QTest::newRow("edited with the document's signals blocked") << small << MemoEdit([](TFlatMemo& memo) {
            const QSignalBlocker quiet(memo.document());
            QTextCursor(memo.document()).insertText(QStringLiteral("unheard"));
        });
    }

    void copyIsTheDocumentsTextAfterEveryEdit()
    {
        QFETCH(QString, before);
        QFETCH(MemoEdit, edit);
        TFlatMemo memo;
        memo.SetText(before);
        // Following starts when the text is already there, so the copy must take in existing text
        // as well as later changes.
        memo.FollowText();
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        memo.setFocus();

        // What a save on the worker holds must not move while the window edits on.
        const TFlatMemoTextPieces taken = memo.RawTextPieces();
        // Kept as a string of its own, because after the edit the document can no longer supply
        // the text that `taken` must still match.
        const QString shownWhenTaken = memo.document()->toRawText();
        edit(memo);
        QCOMPARE(memo.RawTextPieces().Joined(), memo.document()->toRawText());
        QCOMPARE(taken.Joined(), shownWhenTaken);

        // The copy is still right for the edits after it.
        caretAt(memo, 0);
        // One letter at the start and one at the end: an offset left wrong by the edit would put
        // at least one of them in the wrong place.
        QTest::keyClick(&memo, Qt::Key_Z);
        caretAt(memo, end(memo));
        QTest::keyClick(&memo, Qt::Key_Z);
        QCOMPARE(memo.RawTextPieces().Joined(), memo.document()->toRawText());
    }

    void copyFollowsAThousandMixedEdits()
    {
        // Inserts and deletions of every size at every place, undo and redo: the copy is
        // compared with the document after each one.
        TFlatMemo memo;
        memo.SetText(longText());
        memo.FollowText();
        // A fixed seed gives the same edits on each run, so the step number in a failure can be
        // reproduced.
        QRandomGenerator random(19);
        for (int step = 0; step < 1000; ++step) {
            const int length = end(memo);
            QTextCursor cursor(memo.document());
            // bounded() excludes its upper limit; the + 1 lets an edit start at the very end too.
            const int from = random.bounded(length + 1);
            // One step in four spans up to 39999 characters, the others up to 7, cut off at the
            // end: with length 100 and from 98, a draw of 7 gives 100, not 105.
            const int to =
                std::min(length, from + (random.bounded(4) == 0 ? random.bounded(40000) : random.bounded(8)));
            // 0 undoes, 1 redoes, and 2 to 4 edit, so three steps in five change the text
            // directly.
            switch (random.bounded(5)) {
            case 0:
                memo.undo();
                break;
            case 1:
                memo.redo();
                break;
            default:
                cursor.setPosition(from);
                cursor.setPosition(to, QTextCursor::KeepAnchor);
                // insertText() replaces the selection. An empty string, from a drawn length of 0,
                // makes the step a plain deletion, and an empty selection makes it a plain insert.
                cursor.insertText(random.bounded(3) == 0 ? QString(random.bounded(30000), u'r')
                                                         : QStringLiteral("x\ny").left(random.bounded(4)));
            }
            if (memo.RawTextPieces().Joined() != memo.document()->toRawText())
                QFAIL(qPrintable(QStringLiteral("the copy differs after step %1").arg(step)));
        }
    }
};

QTEST_MAIN(TestMemoTextCopy)
#include "tst_memotextcopy.moc"
