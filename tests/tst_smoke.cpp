// A first start on a machine without a data folder opens with an empty notebook.
#include "main/u_Scriva.h"
#include "support/testenv.h"
#include "widgets/TFlatListBox.h"

#include <QtTest>

class TestSmoke : public QObject
{
    Q_OBJECT
private slots:
    void firstStartCreatesEmptyNotebook()
    {
        TestEnvironment env;
        env.createMainWindow();
        env.load();
        QVERIFY(env.messages.isEmpty());
        QCOMPARE(Form1->FlatListBox1->Count(), 0);
        QVERIFY(env.exists(QStringLiteral("ScrivaIt.ini")));
    }
};

QTEST_MAIN(TestSmoke)
#include "tst_smoke.moc"
