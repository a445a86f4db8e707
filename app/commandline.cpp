#include "app/commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

/// The options Qt's application object takes out of the command line itself, with whether
/// each takes a value. They are known here only so that they are not refused as unknown.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"geometry", true},
    {"icon", true},
    {"title", true},
    {"session", true},
    {"display", true},
    {"name", true},
    {"visual", true},
    {"style", true},
    {"stylesheet", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"nograb", false},
    {"dograb", false},
    {"widgetcount", false},
    {"testability", false},
};

void write(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

/// The usage text; it names the program as it was called, which only an application object
/// knows, so a bare one is made for the moment the text is needed.
QString usage(const QCommandLineParser& parser, int argc, char** argv)
{
    QCoreApplication names(argc, argv);
    return parser.helpText();
}

} // namespace

std::optional<int> AnswerCommandLine(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    // Qt's options are written with one dash (-platform xcb), so every word is an option name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("A small tray notebook of named notes and a quick note.\n"
                       "Qt's own options, such as -platform, -display and -style, are accepted too."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the program's version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    for (const QtOption& qtOption : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qtOption.name), QString(),
                                  qtOption.takesValue ? QStringLiteral("value") : QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    QString error;
    if (!parser.parse(arguments))
        error = parser.errorText();
    else if (parser.isSet(help)) {
        write(stdout, usage(parser, argc, argv));
        return 0;
    } else if (parser.isSet(version)) {
        write(stdout, QStringLiteral("scriva " SCRIVA_VERSION "\n"));
        return 0;
    } else if (!parser.positionalArguments().isEmpty())
        error = QStringLiteral("Unexpected argument '%1'; the program takes none.")
                    .arg(parser.positionalArguments().constFirst());
    if (error.isEmpty())
        return std::nullopt;
    write(stderr, QStringLiteral("scriva: %1\n").arg(error) + usage(parser, argc, argv));
    return 2;
}

namespace
{

QtMessageHandler g_previousHandler = nullptr;

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QByteArray file;
    QByteArray function;
    int line;
    QString text;
};
std::vector<HeldMessage> g_heldMessages;

void holdOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs("scriva: cannot open a display; start it in a desktop session "
                   "(DISPLAY or WAYLAND_DISPLAY) or choose one with -platform\n",
                   stderr);
        // Nothing is open yet that needs an orderly end: no window, no data file.
        std::_Exit(1);
    }
    g_heldMessages.push_back({type, context.category, context.file, context.function, context.line, text});
}

} // namespace

DisplayFailureGuard::DisplayFailureGuard()
{
    g_previousHandler = qInstallMessageHandler(holdOrEnd);
}

DisplayFailureGuard::~DisplayFailureGuard()
{
    qInstallMessageHandler(g_previousHandler);
    for (const HeldMessage& held : g_heldMessages) {
        const QMessageLogContext context(held.file.constData(), held.line, held.function.constData(),
                                         held.category.constData());
        qt_message_output(held.type, context, held.text);
    }
    g_heldMessages.clear();
}
