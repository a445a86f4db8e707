// The reference for the start-up time: a window of the main window's size with the same
// kinds of widgets (a list, two text fields, two buttons), whose 100-ms timer starts where the
// program's does, as the window is made, before it is shown. The timer loads the same data
// file the plainest fast way: the names of the entry area, sorted by precomputed collation
// keys without regard to case (equal names once), into a list view with rows of one height.
#include "keyedsort.h"
#include "paintprobe.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTimer>
#include <QWidget>

namespace
{

struct Notes {
    QString quickNote;
    QStringList names;
};

Notes readNotes()
{
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/Velbrook/ScrivaIt/ScrivaIt.ini"));
    Notes notes;
    if (!file.open(QIODevice::ReadOnly))
        return notes;
    const QByteArray bytes = file.readAll();
    const QByteArrayView text(bytes);
    const qsizetype separator = text.indexOf("{----------}\r\n");
    const qsizetype quickNote = text.indexOf("[Kurznotiz]\r\n");
    if (separator < 0 || quickNote < 0)
        return notes;
    notes.quickNote = QString::fromLocal8Bit(text.sliced(quickNote + 13, separator - quickNote - 13));
    for (qsizetype start = separator + 14; start < text.size();) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > 2 && line.front() == '[' && line.back() == ']')
            notes.names.append(QString::fromLocal8Bit(line.sliced(1, line.size() - 2)));
        start = end + 1;
    }
    return notes;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InstallPaintProbe([](QObject* object) {
        const auto* view = qobject_cast<QListView*>(object);
        if (!view && object->parent())
            view = qobject_cast<QListView*>(object->parent()); // the view's viewport
        return view && view->model() && view->model()->rowCount() > 0;
    });

    QWidget window(nullptr, Qt::Tool);
    window.setWindowTitle(QStringLiteral("bare"));
    window.setFixedSize(248, 248);
    auto* list = new QListView(&window);
    list->setGeometry(6, 9, 79, 138);
    list->setUniformItemSizes(true);
    auto* model = new QStringListModel(list);
    list->setModel(model);
    auto* contents = new QPlainTextEdit(&window);
    contents->setGeometry(88, 40, 138, 97);
    contents->setReadOnly(true);
    (new QPushButton(QStringLiteral("options"), &window))->setGeometry(141, 4, 47, 19);
    (new QPushButton(QStringLiteral("about"), &window))->setGeometry(191, 4, 35, 19);
    auto* quickNote = new QPlainTextEdit(&window);
    quickNote->setGeometry(9, 167, 215, 71);

    QTimer load;
    load.setSingleShot(true);
    load.setInterval(100);
    QObject::connect(&load, &QTimer::timeout, [&] {
        const Notes notes = readNotes();
        quickNote->setPlainText(notes.quickNote);
        model->setStringList(SortedByCollationKeys(notes.names));
    });
    load.start();
    window.show();
    return QApplication::exec();
}
