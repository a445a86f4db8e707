// The run state the program makes in main(): which one the store finds, and that saves still
// queued when it goes are made while it is still the one they find.
#include "store/runstate.h"

#include <QtTest>
#include <chrono>
#include <thread>

class TestRunState : public QObject
{
    Q_OBJECT
private slots:
    void latestMadeIsTheOneFound()
    {
        store::RunState* const before = &store::Run();
        {
            store::RunState outer;
            QCOMPARE(&store::Run(), &outer);
            {
                store::RunState inner;
                QCOMPARE(&store::Run(), &inner);
            }
            QCOMPARE(&store::Run(), &outer);
        }
        QCOMPARE(&store::Run(), before);
    }

    void queuedSavesFindTheStateThatQueuedThem()
    {
        // Addresses only: the state is gone when they are compared.
        std::vector<quintptr> found;
        quintptr made = 0;
        {
            store::RunState state;
            made = reinterpret_cast<quintptr>(&state);
            // The first save is still running when the state goes, so the second is still queued.
            state.saveWorker.Queue([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                found.push_back(reinterpret_cast<quintptr>(&store::Run()));
            });
            state.saveWorker.Queue([&] { found.push_back(reinterpret_cast<quintptr>(&store::Run())); });
        }
        QCOMPARE(found, (std::vector<quintptr>{made, made}));
    }
};

QTEST_GUILESS_MAIN(TestRunState)
#include "tst_runstate.moc"
