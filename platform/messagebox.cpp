#include "platform/messagebox.h"

#include <QMessageBox>

namespace platform
{
namespace
{

MessageHandler& currentHandler()
{
    static MessageHandler handler;
    return handler;
}

void showBox(const QString& text, bool isError)
{
    if (currentHandler()) {
        currentHandler()(text, isError);
        return;
    }
    QMessageBox box(isError ? QMessageBox::Critical : QMessageBox::NoIcon, QStringLiteral("Scriva"), text,
                    QMessageBox::Ok);
    // The texts can carry the user's own text (a header token of the data file): shown as
    // written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void ShowPlainMessage(const QString& text)
{
    showBox(text, false);
}

void ShowErrorMessage(const QString& text)
{
    showBox(text, true);
}

MessageHandler SetMessageHandler(MessageHandler handler)
{
    MessageHandler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

} // namespace platform
