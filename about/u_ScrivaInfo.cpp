#include "about/u_ScrivaInfo.h"

#include "main/settings.h"
#include "main/u_Scriva.h"
#include "platform/shell.h"
#include "widgets/TFlatMemo.h"
#include "widgets/accessibility.h"
#include "widgets/colors.h"
#include "widgets/pngpicture.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QUrl>
#include <algorithm>

TForm2* Form2 = nullptr;

namespace
{

QStringList contactLines()
{
    return {QStringLiteral("Velbrook Software"),
            QStringLiteral("Ines Velbrook"),
            QStringLiteral("Lindenweg 12"),
            QStringLiteral("54321 Birkenfeld"),
            QStringLiteral("Germany"),
            QStringLiteral("info@example.org"),
            HomepageDisplayAddress()};
}

/// The picture with the colour of its bottom-left pixel left out, so the dialog's colour
/// shows through wherever the picture has its background.
QPixmap transparentPicture(const QString& resource)
{
    QPixmap picture = PngPicture(resource);
    if (picture.isNull())
        return picture;
    const QImage image = picture.toImage();
    picture.setMask(QBitmap::fromImage(image.createMaskFromColor(image.pixel(0, image.height() - 1))));
    return picture;
}

void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

TFlatMemo* makeReadOnlyMemo(QWidget* parent, const QRect& bounds, Qt::CursorShape cursor)
{
    auto* memo = new TFlatMemo(parent);
    memo->setGeometry(bounds);
    memo->SetReadOnly(true);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->viewport()->setCursor(cursor);
    return memo;
}

/// The dialog's colours from the theme: cl3DLight everywhere, the name and version in teal and
/// the link line in blue, each made readable on a dark face. The link line's frame takes the
/// dialog's colour (only the underlined text shows) except while it has the focus.
void themeAboutDialog(TForm2* form)
{
    colors::SetFace(form, colors::Light3D());
    for (TFlatMemo* memo : {form->FlatMemo1, form->FlatMemo2}) {
        memo->SetFlatColor(colors::Light3D());
        memo->SetFocusColor(colors::Light3D());
    }
    form->FlatMemo2->SetTextColor(colors::LinkText(colors::Light3D()));
    setColour(form->FlatMemo2, QPalette::WindowText,
              form->FlatMemo2->hasFocus() ? form->FlatMemo2->palette().color(QPalette::Text)
                                          : colors::Light3D());
    setColour(form->Label1, QPalette::WindowText, colors::TealText(colors::Light3D()));
}

/// The link line from the keyboard: Enter and Space open it as a click does, and while it has
/// the focus its frame shows in the link's colour (at other times the frame takes the dialog's).
class LinkKeys : public QObject
{
public:
    explicit LinkKeys(TFlatMemo* link) : QObject(link), m_link(link) { link->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool opens =
                key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
            if (opens && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                if (!key->isAutoRepeat())
                    emit m_link->OnClick();
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            setColour(m_link, QPalette::WindowText,
                      event->type() == QEvent::FocusIn ? m_link->palette().color(QPalette::Text)
                                                       : colors::Light3D());
            break;
        default:
            break;
        }
        return false;
    }

private:
    TFlatMemo* m_link;
};

} // namespace

TForm2::TForm2()
    : TCentredFirstTime<QWidget>(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                              Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                              Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("about Scriva"));
    setFont(WindowFont());
    setFixedSize(300, 301);

    // The two memos come first in the tab order, the contact lines before the link line.
    FlatMemo1 = makeReadOnlyMemo(this, QRect(172, 28, 124, 111), Qt::ArrowCursor);
    QFont contactFont = WindowFont();
    contactFont.setFixedPitch(true);
    FlatMemo1->setFont(contactFont);
    FlatMemo1->setLineWrapMode(TFlatMemo::WidgetWidth);
    FlatMemo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    FlatMemo1->SetLines(contactLines());

    FlatMemo2 = makeReadOnlyMemo(this, QRect(3, 142, 292, 20), Qt::PointingHandCursor);
    QFont linkFont = WindowFont();
    linkFont.setUnderline(true);
    FlatMemo2->setFont(linkFont);
    FlatMemo2->setTextInteractionFlags(Qt::NoTextInteraction);
    FlatMemo2->viewport()->setCursor(Qt::PointingHandCursor);
    FlatMemo2->SetLines({QStringLiteral("You'll find more programs at ") + HomepageDisplayAddress()});
    connect(FlatMemo2, &TFlatMemo::OnClick, this, &TForm2::Image1Click);
    new LinkKeys(FlatMemo2);
    PresentAsLink(FlatMemo2);
    // The link line is named by what it says.
    NameAfterCaption(FlatMemo2, FlatMemo2->Text());

    Image1 = new QLabel(this);
    Image1->setGeometry(2, 0, 159, 138);
    Image1->setPixmap(transparentPicture(QStringLiteral(":/resources/about.png")));
    Image1->setToolTip(HomepageDisplayAddress());

    Label1 = new QLabel(QStringLiteral("Scriva " SCRIVA_VERSION), this);
    Label1->setGeometry(180, 3, 92, 22);
    QFont titleFont = SerifFont(19);
    titleFont.setBold(true);
    Label1->setFont(titleFont);
    // The label sizes itself to its text: a wider stand-in for the font must not cut it.
    Label1->resize(std::max(Label1->width(), Label1->sizeHint().width()), Label1->height());
    // The contact lines stand under the name and version.
    NameAfterCaption(FlatMemo1, Label1->text());
    colors::FollowTheme(this, [this] { themeAboutDialog(this); });
}

void TForm2::Image1Click()
{
    Form1->KlickSoundExecute();
    platform::OpenWebPage(HomepageAddress());
}
