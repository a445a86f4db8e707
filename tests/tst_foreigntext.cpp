// A data file written on a system with another code page (here Latin-1 bytes on a UTF-8
// desktop) loses nothing: its names open, change and erase, and its quick note survives
// the save with every character.
#include "main/u_Scriva.h"
#include "store/notestore.h"
#include "support/storefixture.h"
#include "support/testenv.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"

#include <QLabel>
#include <QtTest>

namespace
{

// "Grüße" and "Bücher" in Latin-1: 0xFC is not valid UTF-8 on its own.
const QByteArray kForeignFile = plainDataFile("Gr\xfc\xdf"
                                              "e\n{----------}\n\n[B\xfc"
                                              "cher]\nfirst title\n\n[Plain]\nx\n");
const QString kBooks = QStringLiteral("B\u00fccher");

} // namespace

class TestForeignText : public QObject
{
    Q_OBJECT
private slots:
    void namesAndQuickNoteComeThroughWhole()
    {
        TestEnvironment env;
        env.writeDataFile(kForeignFile.toStdString());
        env.createMainWindow();
        env.load();
        QCOMPARE(Form1->FlatListBox1->Items(), QStringList({kBooks, QStringLiteral("Plain")}));
        QCOMPARE(Form1->FlatMemo2->Lines(), QStringList{QStringLiteral("Gr\u00fc\u00dfe")});

        Form1->FlatListBox1->SetItemIndex(0);
        Form1->FlatListBox1Click();
        QCOMPARE(Form1->Label1->text(), kBooks);
        QCOMPARE(Form1->FlatMemo1->Lines(), QStringList({QStringLiteral("first title"), QString()}));

        SaveHeaderAndQuickNote();
        const std::string saved = env.readDataFile();
        QVERIFY2(saved.find("Gr\xc3\xbc\xc3\x9f"
                            "e\n{----------}\n") != std::string::npos,
                 saved.c_str());
        QVERIFY(saved.find("[B\xfc"
                           "cher]\nfirst title\n") != std::string::npos);
        QVERIFY(env.messages.isEmpty());
    }

    void foreignNameErasesAndChanges()
    {
        TestEnvironment env;
        env.writeDataFile(kForeignFile.toStdString());
        env.createMainWindow();
        env.load();

        TFlatMemo memo;
        memo.SetLines({QStringLiteral("second title")});
        QVERIFY(ChangeEntry(kBooks, &memo));
        std::string text = env.readDataFile();
        QVERIFY2(text.find("first title") == std::string::npos, text.c_str());
        QVERIFY(text.find("[B\xc3\xbc"
                          "cher]\nsecond title\n") != std::string::npos);

        env.writeDataFile(kForeignFile.toStdString());
        RemoveEntry(kBooks);
        text = env.readDataFile();
        QCOMPARE(text, plainDataFile("Gr\xfc\xdf"
                                     "e\n{----------}\n\n[Plain]\nx\n")
                           .toStdString());
    }
};

QTEST_MAIN(TestForeignText)
#include "tst_foreigntext.moc"
