// Scriva: a small tray notebook.
#include "about/u_ScrivaInfo.h"
#include "app/commandline.h"
#include "editor/u_ScrivaEinst.h"
#include "main/u_Scriva.h"
#include "platform/application.h"
#include "platform/messagebox.h"
#include "platform/shell.h"
#include "store/notestore.h"
#include "store/runstate.h"
#include "widgets/TFlatListBox.h"

#include <exception>
#include <memory>
#include <optional>

namespace
{

/// Holds one window in its unit's global and destroys it when the program ends, also when
/// start-up is cut short by an exception.
template <typename Form> class OwnedForm
{
public:
    explicit OwnedForm(Form*& global) : m_global(global) {}
    ~OwnedForm() { reset(); }
    OwnedForm(const OwnedForm&) = delete;
    OwnedForm& operator=(const OwnedForm&) = delete;

    void create() { m_global = new Form; }
    void reset()
    {
        delete m_global;
        m_global = nullptr;
    }

private:
    Form*& m_global;
};

int run()
{
    // Destroyed in reverse order: the dialogs first (the main window makes them when they are
    // first opened), then the main window, whose destruction makes the exit save and releases
    // the guard.
    OwnedForm<TForm1> main(Form1);
    OwnedForm<TForm2> about(Form2);
    OwnedForm<TForm3> options(Form3);

    main.create();
    if (Form1->IsSecondCopy())
        return 0;
    Form1->show();

    QApplication::exec();

    options.reset();
    about.reset();
    // The names go with the process, not one by one before it: the exit save needs none of them.
    Form1->FlatListBox1->KeepItemsUntilExit();
    main.reset();
    if (RestartRequested())
        platform::StartProgram(QCoreApplication::applicationFilePath());
    return 0;
}

/// The application object, made with the display failure turned into one line on stderr.
std::unique_ptr<platform::Application> makeApplication(int& argc, char** argv)
{
    const DisplayFailureGuard guard;
    return std::make_unique<platform::Application>(argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> answered = AnswerCommandLine(argc, argv))
        return *answered;
    // Made before the application and the windows, so it goes after them: the exit save that
    // the main window makes as it goes still finds it.
    store::RunState runState;
    const std::unique_ptr<platform::Application> app = makeApplication(argc, argv);
    // A session manager that asks for the program's data before a logout gets the exit save
    // at once, in case the session ends without the program being told to quit.
    platform::QuitOnTerminationRequests([] {
        if (Form1 && Form1->LoadRan())
            SaveHeaderAndQuickNote();
    });
    try {
        return run();
    } catch (const std::exception& error) {
        platform::ShowErrorMessage(QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
