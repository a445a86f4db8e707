// The three windows under the user's theme: every text stands out from what is behind it in a
// dark theme and looks as before in the light one, and every caption fits its control with
// the fonts the windows ask for.
#include "about/u_ScrivaInfo.h"
#include "editor/u_ScrivaEinst.h"
#include "main/u_Scriva.h"
#include "support/testenv.h"
#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatButton.h"
#include "widgets/TFlatComboBox.h"
#include "widgets/TFlatEdit.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"
#include "widgets/TFlatTabControl.h"
#include "widgets/colors.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QtTest>
#include <functional>
#include <map>

namespace
{

// Both tests of the windows load this text through Windows. The finders below need at least two
// names in the list: row 0 is looked at as the marked name, row 1 as an unmarked one, and the
// second combo box is set to index 1. Keep two entries if the text changes.
const std::string kNotebook = "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=0\nMaxiLeft=0\n[Kurznotiz]\n"
                              "call the garage\n{----------}\n\n[Books]\nfirst title\n\n[Shopping]\nbread\n";

// The two-argument setColor sets a role for the active, inactive and disabled groups alike, so a
// control looks up the same colour in each state. A role left out of the map, such as
// AlternateBase, keeps the value a default-constructed QPalette has.
QPalette paletteOf(const std::map<QPalette::ColorRole, QColor>& roles)
{
    QPalette palette;
    for (const auto& [role, colour] : roles)
        palette.setColor(role, colour);
    return palette;
}

/// A dark theme as qt6ct's "darker" colour scheme gives it.
QPalette darkPalette()
{
    return paletteOf({
        {QPalette::WindowText, QColor(0xff, 0xff, 0xff)},
        {QPalette::Button, QColor(0x42, 0x42, 0x42)},
        {QPalette::Light, QColor(0x97, 0x97, 0x97)},
        {QPalette::Midlight, QColor(0x5e, 0x5e, 0x5e)},
        {QPalette::Dark, QColor(0x1e, 0x1e, 0x1e)},
        {QPalette::Mid, QColor(0x29, 0x29, 0x29)},
        {QPalette::Text, QColor(0xff, 0xff, 0xff)},
        {QPalette::BrightText, QColor(0xff, 0xff, 0xff)},
        {QPalette::ButtonText, QColor(0xff, 0xff, 0xff)},
        {QPalette::Base, QColor(0x3c, 0x3c, 0x3c)},
        {QPalette::Window, QColor(0x2d, 0x2d, 0x2d)},
        {QPalette::Shadow, QColor(0, 0, 0)},
        {QPalette::Highlight, QColor(0x12, 0x60, 0x8a)},
        {QPalette::HighlightedText, QColor(0xf9, 0xf9, 0xf9)},
        {QPalette::Link, QColor(0x09, 0x86, 0xd3)},
        {QPalette::LinkVisited, QColor(0xa7, 0x0b, 0x06)},
        {QPalette::ToolTipBase, QColor(0x3f, 0x3f, 0x36)},
        {QPalette::ToolTipText, QColor(0xff, 0xff, 0xff)},
    });
}

/// Adwaita dark as the GNOME desktop gives it to Qt programs.
QPalette adwaitaDarkPalette()
{
    return paletteOf({
        {QPalette::WindowText, QColor(0xee, 0xee, 0xec)},
        {QPalette::Button, QColor(0x33, 0x33, 0x33)},
        {QPalette::Light, QColor(0x3d, 0x3d, 0x3d)},
        {QPalette::Midlight, QColor(0x2f, 0x2f, 0x2f)},
        {QPalette::Dark, QColor(0x1b, 0x1b, 0x1b)},
        {QPalette::Mid, QColor(0x28, 0x28, 0x28)},
        {QPalette::Text, QColor(0xee, 0xee, 0xec)},
        {QPalette::BrightText, QColor(0xff, 0xff, 0xff)},
        {QPalette::ButtonText, QColor(0xee, 0xee, 0xec)},
        {QPalette::Base, QColor(0x2d, 0x2d, 0x2d)},
        {QPalette::Window, QColor(0x35, 0x35, 0x35)},
        {QPalette::Shadow, QColor(0, 0, 0)},
        {QPalette::Highlight, QColor(0x15, 0x53, 0x9e)},
        {QPalette::HighlightedText, QColor(0xff, 0xff, 0xff)},
        {QPalette::Link, QColor(0x35, 0x84, 0xe4)},
        {QPalette::LinkVisited, QColor(0x1b, 0x6a, 0xcb)},
        {QPalette::ToolTipBase, QColor(0x26, 0x26, 0x26)},
        {QPalette::ToolTipText, QColor(0xff, 0xff, 0xff)},
    });
}

/// A colour scheme file of qt6ct: each colour group a list of colours in the order of the roles.
QPalette qt6ctPalette(const QString& path)
{
    QPalette palette;
    // A file or key that can't be read gives an empty list below, so the palette silently stays at
    // its default instead of failing here.
    QSettings scheme(path, QSettings::IniFormat);
    const std::map<QPalette::ColorGroup, QString> groups{{QPalette::Active, "active_colors"},
                                                         {QPalette::Inactive, "inactive_colors"},
                                                         {QPalette::Disabled, "disabled_colors"}};
    for (const auto& [group, key] : groups) {
        const QStringList colours = scheme.value(QStringLiteral("ColorScheme/") + key).toStringList();
        // The position in the list is the role's number: the first colour goes to WindowText (0),
        // the second to Button (1). The second bound drops surplus colours that have no role in
        // this Qt; after a short list the remaining roles keep their defaults.
        for (int role = 0; role < colours.size() && role < QPalette::NColorRoles; ++role)
            palette.setColor(group, QPalette::ColorRole(role), QColor(colours.at(role)));
    }
    return palette;
}

/// The stock qt6ct colour schemes by name, Adwaita dark, and the darker scheme as this test
/// knew it before qt6ct was at hand.
std::map<QString, QPalette> themes()
{
    std::map<QString, QPalette> themes{{"Adwaita dark", adwaitaDarkPalette()},
                                       {"built-in darker", darkPalette()}};
    // Without this folder the loop adds nothing and just the two built-in palettes are returned;
    // the data function of the theme test turns that into a failure. The prefix makes "airy.conf"
    // the theme "qt6ct airy", a name that function compares against.
    const QDir schemes(QStringLiteral("/usr/share/qt6ct/colors"));
    for (const QFileInfo& file : schemes.entryInfoList({QStringLiteral("*.conf")}, QDir::Files))
        themes.emplace(QStringLiteral("qt6ct ") + file.baseName(), qt6ctPalette(file.filePath()));
    return themes;
}

/// The three windows, loaded with a small notebook, every text-bearing control holding text.
struct Windows {
    TestEnvironment env;

    Windows()
    {
        // Comes first because the Form pointers are used from here on. The finders in textPlaces
        // and captionFits reach the windows through the same pointers, so a test must construct a
        // Windows before it calls one.
        env.createLoadedWindows(kNotebook);
        Form1->FlatListBox1->SetItemIndex(0);
        // The handler is called directly, after the index is set, so that it runs with the first
        // name selected. The entry label and the entry pane are both looked at later and need an
        // entry to show.
        Form1->FlatListBox1Click();
        Form3->FlatEdit1->SetText(QStringLiteral("a new entry"));
        Form3->FlatMemo1->SetLines({QStringLiteral("its first line")});
        Form3->FlatComboBox1->SetItems(Form1->FlatListBox1->Items());
        Form3->FlatComboBox1->SetItemIndex(0);
        // The change page has a contents pane as well, which is why this handler is run after the
        // choice is made. For the erase page the finders look only at the choice itself, so
        // setting the index is enough there.
        Form3->FlatComboBox1Change();
        Form3->FlatComboBox2->SetItems(Form1->FlatListBox1->Items());
        Form3->FlatComboBox2->SetItemIndex(1);
        // The casts give the braced list a single element type. The windows must be shown before a
        // finder runs: the tests check isVisible, and a control in a hidden window fails that.
        for (QWidget* window :
             {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form2), static_cast<QWidget*>(Form3)})
            window->show();
    }
};

/// Where a control shows its text, in the control's coordinates, after `prepare` has brought
/// it into the state to look at.
struct TextPlace {
    // Decides which window is grabbed as well: drawnText takes the control's top-level window and
    // maps the area into it.
    QWidget* control = nullptr;
    QRect area;
};
using PlaceFinder = std::function<TextPlace()>;

QRect groupBoxTitle(QGroupBox* box)
{
    // QGroupBox keeps its own initStyleOption protected, so the option is filled by hand. The text
    // has to be set before the style is asked, since the label's rectangle is worked out from it.
    // The result is in the box's coordinates.
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
}

// Trims the control on all four sides so that its frame stays out of the colour count; a frame
// that stands out more than the text would otherwise be taken for the text. With margin 3 a 47 x
// 19 button leaves 41 x 13.
TextPlace inside(QWidget* control, int margin)
{
    return {control, control->rect().adjusted(margin, margin, -margin, -margin)};
}

TextPlace memoText(TFlatMemo* memo)
{
    // The viewport is a child of the memo, so its geometry is already in the memo's coordinates
    // and leaves out the frame around it. One more pixel is trimmed on each side.
    return {memo, memo->viewport()->geometry().adjusted(1, 1, -1, -1)};
}

// Needed by finders for controls on the second and third pages, which are not visible until their
// tab is selected. Finders for the first page don't call it and rely on a fresh Windows starting
// there.
void showTab(int tab)
{
    Form3->FlatTabControl1->SelectTab(tab);
}

void focus(QWidget* control)
{
    // The window is made active first because setFocus gives the keyboard focus at once only
    // inside the active window; in another one the "in use" state would not be drawn.
    QApplication::setActiveWindow(control->window());
    control->setFocus();
}

/// Every visible text of the three windows, and the state it is looked at in.
std::map<QString, PlaceFinder> textPlaces()
{
    // The lambdas touch the Form pointers only when called, so the data functions can build this
    // map for its names before there are windows. A finder may switch tabs, move the focus or roll
    // the window up; each test row calls one finder on its own Windows, so this doesn't reach the
    // next row. The names carry meaning too: contrastNeeded and textColourBefore choose by how
    // they end.
    return {
        {"main: entry name label",
         [] {
             return inside(Form1->Label1, 0);
         }},
        {"main: list name",
         [] {
             return TextPlace{Form1->FlatListBox1, Form1->FlatListBox1->ItemRect(1)};
         }},
        {"main: marked list name",
         [] {
             // Windows has selected row 0; the focus is added so that the row is judged as it
             // looks while the list is in use. The trimmed pixel keeps the row's edge out of the
             // count.
             focus(Form1->FlatListBox1);
             return TextPlace{Form1->FlatListBox1, Form1->FlatListBox1->ItemRect(0).adjusted(1, 1, -1, -1)};
         }},
        {"main: entry pane",
         [] {
             return memoText(Form1->FlatMemo1);
         }},
        {"main: options button",
         [] {
             return inside(Form1->FlatButton1, 3);
         }},
        {"main: about button",
         [] {
             return inside(Form1->FlatButton2, 3);
         }},
        {"main: quick note caption",
         [] {
             return TextPlace{Form1->GroupBox1, groupBoxTitle(Form1->GroupBox1)};
         }},
        {"main: quick note",
         [] {
             return memoText(Form1->FlatMemo2);
         }},
        {"main: quick note in use",
         [] {
             focus(Form1->FlatMemo2);
             return memoText(Form1->FlatMemo2);
         }},
        {"options: active tab",
         [] {
             return TextPlace{Form3->FlatTabControl1,
                              Form3->FlatTabControl1->TabRect(0).adjusted(3, 2, -3, -2)};
         }},
        {"options: other tab",
         [] {
             return TextPlace{Form3->FlatTabControl1,
                              Form3->FlatTabControl1->TabRect(1).adjusted(3, 2, -3, -2)};
         }},
        {"options: add button",
         [] {
             return inside(Form3->FlatButton1, 3);
         }},
        {"options: entry caption",
         [] {
             return TextPlace{Form3->GroupBox1, groupBoxTitle(Form3->GroupBox1)};
         }},
        {"options: name field",
         [] {
             return inside(Form3->FlatEdit1, 2);
         }},
        {"options: name field in use",
         [] {
             focus(Form3->FlatEdit1);
             return inside(Form3->FlatEdit1, 2);
         }},
        {"options: add contents caption",
         [] {
             return TextPlace{Form3->GroupBox2, groupBoxTitle(Form3->GroupBox2)};
         }},
        {"options: add contents",
         [] {
             return memoText(Form3->FlatMemo1);
         }},
        {"options: add contents in use",
         [] {
             focus(Form3->FlatMemo1);
             return memoText(Form3->FlatMemo1);
         }},
        {"options: change button",
         [] {
             showTab(1);
             return inside(Form3->FlatButton2, 3);
         }},
        {"options: change choice caption",
         [] {
             showTab(1);
             return TextPlace{Form3->GroupBox7, groupBoxTitle(Form3->GroupBox7)};
         }},
        {"options: change choice",
         [] {
             showTab(1);
             // The wide margin on the right leaves out the end of the combo box where its
             // drop-down button sits, so that the button's colours are not counted as text or
             // background.
             return TextPlace{Form3->FlatComboBox1, Form3->FlatComboBox1->rect().adjusted(3, 4, -25, -4)};
         }},
        {"options: change choice in use",
         [] {
             showTab(1);
             focus(Form3->FlatComboBox1);
             return TextPlace{Form3->FlatComboBox1, Form3->FlatComboBox1->rect().adjusted(3, 4, -25, -4)};
         }},
        {"options: change contents caption",
         [] {
             showTab(1);
             return TextPlace{Form3->GroupBox4, groupBoxTitle(Form3->GroupBox4)};
         }},
        {"options: change contents",
         [] {
             showTab(1);
             return memoText(Form3->FlatMemo2);
         }},
        {"options: erase button",
         [] {
             showTab(2);
             return inside(Form3->FlatButton3, 3);
         }},
        {"options: erase choice caption",
         [] {
             showTab(2);
             return TextPlace{Form3->GroupBox5, groupBoxTitle(Form3->GroupBox5)};
         }},
        {"options: erase choice",
         [] {
             showTab(2);
             return TextPlace{Form3->FlatComboBox2, Form3->FlatComboBox2->rect().adjusted(3, 4, -25, -4)};
         }},
        {"about: name and version",
         [] {
             return inside(Form2->Label1, 0);
         }},
        {"about: contact lines",
         [] {
             return memoText(Form2->FlatMemo1);
         }},
        {"about: link line",
         [] {
             return memoText(Form2->FlatMemo2);
         }},
        // The roll-up tab's arrow, in the tab's top cell, expanded and rolled up.
        {"main: roll-up arrow",
         [] {
             return TextPlace{Form1->DFSToolBar1,
                              QRect(Form1->DFSToolBar1->TabRect().topLeft(), QSize(10, 9))};
         }},
        {"main: roll-out arrow",
         [] {
             // Rolled up before TabRect is read, so that the rectangle belongs to the state being
             // drawn.
             Form1->DFSToolBar1->SetMaximized(false);
             return TextPlace{Form1->DFSToolBar1,
                              QRect(Form1->DFSToolBar1->TabRect().topLeft(), QSize(10, 9))};
         }},
    };
}

/// How far a place must stand out: text 4.5:1, the arrows 3:1.
double contrastNeeded(const QString& control)
{
    // Chosen by the end of the name alone: "main: roll-up arrow" gets the lower limit, and so
    // would a new place whose name ends in "arrow".
    return control.endsWith(QLatin1String("arrow")) ? colors::kShapeContrast : colors::kReadableContrast;
}

/// The colours of a text as drawn: the commonest colour of its area is what is behind it,
/// and the one that stands out most from that is the text's own.
struct DrawnText {
    QColor background;
    QColor text;
};

DrawnText drawnText(const TextPlace& place)
{
    QWidget* window = place.control->window();
    // The whole window is grabbed, not just the control, so that what a control without a
    // background of its own lets through is in the picture. Positions in the window are then used
    // directly as image pixels, which requires a device pixel ratio of 1.
    const QImage image = window->grab().toImage();
    const QRect area(place.control->mapTo(window, place.area.topLeft()), place.area.size());
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    DrawnText drawn;
    int most = 0;
    for (const auto& [rgb, count] : counts) {
        // The strict comparison keeps the first of two equally common colours, which is the one
        // with the lower RGB value as the map is sorted. For 600 pixels of #2d2d2d and 80 of
        // #ffffff the background becomes #2d2d2d and the text #ffffff.
        if (count > most) {
            most = count;
            drawn.background = QColor(rgb);
        }
    }
    // Starting from the background gives a ratio of 1 to beat. If the area holds a single colour,
    // text and background stay equal, and the ratio of 1 fails the contrast checks of the tests:
    // missing text is caught, not skipped.
    drawn.text = drawn.background;
    for (const auto& [rgb, count] : counts) {
        if (colors::ContrastRatio(QColor(rgb), drawn.background) >
            colors::ContrastRatio(drawn.text, drawn.background))
            drawn.text = QColor(rgb);
    }
    return drawn;
}

bool nearlyEqual(const QColor& a, const QColor& b)
{
    constexpr int kFewLevels = 8;
    // Each channel is compared separately and a difference of exactly 8 still passes: (0, 0, 136)
    // counts as (0, 0, 128), while (0, 0, 137) does not.
    return std::abs(a.red() - b.red()) <= kFewLevels && std::abs(a.green() - b.green()) <= kFewLevels &&
           std::abs(a.blue() - b.blue()) <= kFewLevels;
}

/// The text colour each control had before the windows followed the theme.
QColor textColourBefore(const QString& control)
{
    if (control == QLatin1String("about: name and version"))
        return {0, 128, 128};
    if (control == QLatin1String("about: link line"))
        return {0, 0, 255};
    if (control.endsWith(QLatin1String("arrow")))
        return {0, 0, 128};
    // Marked names: white read only 3.65:1 on the light theme's blue; its dark text reads.
    if (control == QLatin1String("main: marked list name") ||
        control.endsWith(QLatin1String("choice in use")))
        return {0, 0, 0};
    return {0, 0, 0};
}

QString describe(const DrawnText& drawn)
{
    // Serves as the failure message, with the ratio to two decimals, for example "text #000000 on
    // #ffffff, contrast 21.00".
    return QStringLiteral("text %1 on %2, contrast %3")
        .arg(drawn.text.name(), drawn.background.name())
        .arg(colors::ContrastRatio(drawn.text, drawn.background), 0, 'f', 2);
}

/// A caption's need for room against the room its control has by the windows' layout.
struct Fit {
    QString caption;
    QSize needed;
    // Filled from constants in captionFits, not from the control's current size, so a control that
    // grew with its caption can't hide that the layout has too little room.
    QSize room;
};
using FitFinder = std::function<Fit()>;

QSize textSize(const QWidget* control, const QString& text)
{
    // Measures with the font the control really has, so the windows must exist by then. The height
    // is that of a full line in this font, whatever letters the text holds.
    const QFontMetrics metrics(control->font());
    return {metrics.horizontalAdvance(text), metrics.height()};
}

/// A flat button's caption, within its one-pixel frame and a pixel's gap on each side.
Fit buttonFit(const TFlatButton* button, QSize bounds)
{
    // The 4 is two pixels, frame and gap, on each of two sides. For the 47 pixel wide options
    // button the text may thus be at most 43 pixels wide.
    return {button->text(), textSize(button, button->text()) + QSize(4, 4), bounds};
}

/// A group box's caption, as the style places it along the top of a box of `bounds`.
Fit groupBoxFit(QGroupBox* box, QSize bounds)
{
    const QRect title = groupBoxTitle(box);
    // The style supplies only where the title starts and how high it is. The width comes from the
    // font, so the check doesn't depend on how wide a label rectangle the style hands out for a
    // long title.
    return {box->title(), QSize(title.left() + textSize(box, box->title()).width(), title.height()), bounds};
}

/// A memo's lines, inside its frame and the document's margin.
Fit memoFit(const TFlatMemo* memo, const QString& line, QSize bounds)
{
    // With a frame of 1 and Qt's default document margin of 4 the inset is 5. It is counted on
    // both sides in the width, but only at the top in the height, so a line may reach down to the
    // lower edge of the bounds. The height is that of one line, even for a memo that holds
    // several.
    const int inset = memo->frameWidth() + int(memo->document()->documentMargin());
    const QSize text = textSize(memo, line);
    return {line, QSize(text.width() + 2 * inset, text.height() + inset), bounds};
}

/// Every caption of the three windows, with the bounds the windows' layout gives its control.
std::map<QString, FitFinder> captionFits()
{
    // As in textPlaces, nothing is measured until a finder is called with the windows in place.
    // The bounds are written out here, so a change to a window's layout has to be repeated in this
    // table.
    std::map<QString, FitFinder> fits{
        {"main: options",
         [] {
             return buttonFit(Form1->FlatButton1, {47, 19});
         }},
        {"main: about",
         [] {
             return buttonFit(Form1->FlatButton2, {35, 19});
         }},
        {"main: quicknote",
         [] {
             return groupBoxFit(Form1->GroupBox1, {224, 86});
         }},
        // The label is sized to its text; the entry pane's right edge is as far as it goes.
        {"main: contents label",
         [] {
             // The room is a difference: from the label's left edge at 89 to the pane's right edge
             // at 226 leaves 137 pixels.
             return Fit{
                 Form1->Label1->text(), textSize(Form1->Label1, Form1->Label1->text()), {226 - 89, 13}};
         }},
        {"options: add this entry",
         [] {
             return buttonFit(Form3->FlatButton1, {76, 19});
         }},
        {"options: change entry",
         [] {
             return buttonFit(Form3->FlatButton2, {72, 19});
         }},
        {"options: erase this entry",
         [] {
             return buttonFit(Form3->FlatButton3, {80, 19});
         }},
        {"options: entry",
         [] {
             return groupBoxFit(Form3->GroupBox1, {153, 42});
         }},
        {"options: Contents of this entry",
         [] {
             return groupBoxFit(Form3->GroupBox2, {153, 121});
         }},
        {"options: please choose",
         [] {
             return groupBoxFit(Form3->GroupBox7, {154, 46});
         }},
        {"options: contents of this entry",
         [] {
             return groupBoxFit(Form3->GroupBox4, {153, 121});
         }},
        {"options: Please choose an entry",
         [] {
             return groupBoxFit(Form3->GroupBox5, {171, 47});
         }},
        {"options: tab strip",
         [] {
             const TFlatTabControl* tabs = Form3->FlatTabControl1;
             const QRect last = tabs->TabRect(int(tabs->Tabs().size()) - 1);
             // The tabs are checked as one strip, and the joined names serve the failure message.
             // QRect::right() is the last pixel inside the rectangle, so 1 is added to get a
             // width: a last tab from 200 with width 100 has right() 299 and needs 300 of the 308.
             return Fit{tabs->Tabs().join(QLatin1Char('|')),
                        QSize(last.right() + 1, TFlatTabControl::kTabHeight),
                        {308, 16}};
         }},
        {"about: Scriva 1.9",
         [] {
             return Fit{Form2->Label1->text(), textSize(Form2->Label1, Form2->Label1->text()), {92, 22}};
         }},
        {"about: link line",
         [] {
             return memoFit(Form2->FlatMemo2, Form2->FlatMemo2->Lines().value(0), {292, 20});
         }},
    };
    // The contact lines, each on a line of its own.
    for (int line = 0; line < 7; ++line) {
        // The line number is captured by value because the finder runs after this loop has ended.
        // If the memo has fewer lines, value() gives an empty string, which everyCaptionFits
        // rejects, so the seven lines must all be there and hold text.
        fits[QStringLiteral("about: contact line %1").arg(line + 1)] = [line] {
            return memoFit(Form2->FlatMemo1, Form2->FlatMemo1->Lines().value(line), {124, 111});
        };
    }
    return fits;
}

} // namespace

// Rows carry only names; a test looks its finder or palette up again by that name, then builds its
// own windows. The drawing tests go from palette to windows to finder to grabbed pixels, and the
// caption test from windows to font measurements. What rows share is the application itself, its
// style, font and palette, of which the palette is put back after each row.
class TestThemes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // One fixed style makes colours and title positions independent of the desktop's choice.
        // The light rows and cleanup take their palette from it too, so it has to be set before
        // they run.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // Unsmoothed glyphs have the text's own colour in every pixel they cover.
        QFont font = QApplication::font();
        font.setStyleStrategy(QFont::NoAntialias);
        QApplication::setFont(font);
    }

    // Qt Test calls this after each data row. A row that changes the theme while the windows are
    // up depends on it: its windows must start under the standard palette, not under the theme of
    // the row before.
    void cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

    void contrastRatio_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminances from 0 to 1, so
        // black on white gives 1.05 / 0.05 = 21, the largest possible value, and equal colours
        // give 1, the smallest.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("the same grey") << QColor(128, 128, 128) << QColor(128, 128, 128) << 1.0;
        QTest::newRow("W3C's grey on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
    }

    void contrastRatio()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        QVERIFY2(std::abs(colors::ContrastRatio(a, b) - ratio) < 0.01,
                 qPrintable(QString::number(colors::ContrastRatio(a, b))));
        // The order of the two colours must not matter: drawnText passes the candidate first and
        // the background second, whether the text is the darker or the lighter one.
        QVERIFY(std::abs(colors::ContrastRatio(b, a) - ratio) < 0.01);
    }

    void everyTextReads_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("control");
        for (const auto& entry : textPlaces()) {
            QTest::addRow("light, %s", qPrintable(entry.first)) << false << entry.first;
            QTest::addRow("dark, %s", qPrintable(entry.first)) << true << entry.first;
        }
    }

    void everyTextReads()
    {
        QFETCH(bool, dark);
        QFETCH(QString, control);
        // Set before the windows are built, so they start under this palette;
        // everyTextReadsInEveryTheme covers a change afterwards.
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
        Windows windows;
        const TextPlace place = textPlaces().at(control)();
        // Catches a finder that forgot to select its control's tab: grabbing the window would then
        // count the pixels of whatever page is shown instead.
        QVERIFY(place.control->isVisible());
        const DrawnText drawn = drawnText(place);
        if (dark) {
            QVERIFY2(colors::ContrastRatio(drawn.text, drawn.background) >= contrastNeeded(control),
                     qPrintable(describe(drawn)));
        } else {
            // As it was before: the same text colour, and the text shows. The teal name is a
            // shade darker, where plain teal would not read on the light grey.
            if (control == QLatin1String("about: name and version"))
                QVERIFY2(drawn.text.red() == 0 && drawn.text.green() == drawn.text.blue() &&
                             drawn.text.blue() > 64,
                         qPrintable(describe(drawn)));
            else
                QVERIFY2(nearlyEqual(drawn.text, textColourBefore(control)), qPrintable(describe(drawn)));
            // Still needed after the colour check: an area that is black all over would match an
            // expected black text, but its ratio of 1 fails here.
            QVERIFY2(colors::ContrastRatio(drawn.text, drawn.background) >= 2.5, qPrintable(describe(drawn)));
        }
    }

    void everyTextReadsInEveryTheme_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("changedWhileRunning");
        QTest::addColumn<QString>("control");
        const std::map<QString, QPalette> all = themes();
        // Two palettes are built in, so 9 means at least seven scheme files were found. Without
        // this check a machine lacking them would pass after testing very little.
        QVERIFY2(all.size() >= 9, "qt6ct's colour schemes are missing (package qt6ct)");
        for (const auto& theme : all) {
            for (const auto& place : textPlaces()) {
                QTest::addRow("%s, %s", qPrintable(theme.first), qPrintable(place.first))
                    << theme.first << false << place.first;
                // A change of theme while the windows are up, as from the desktop's settings.
                if (theme.first == QLatin1String("qt6ct airy") ||
                    theme.first == QLatin1String("Adwaita dark"))
                    QTest::addRow("%s after a change, %s", qPrintable(theme.first), qPrintable(place.first))
                        << theme.first << true << place.first;
            }
        }
    }

    void everyTextReadsInEveryTheme()
    {
        QFETCH(QString, theme);
        QFETCH(bool, changedWhileRunning);
        QFETCH(QString, control);
        const QPalette palette = themes().at(theme);
        // Exactly one of the two setPalette calls runs in a row: this one has the windows built
        // under the theme, the later one has windows already on screen take it up. The finder and
        // the grab come after both, so they see the final colours.
        if (!changedWhileRunning)
            QApplication::setPalette(palette);
        Windows windows;
        if (changedWhileRunning)
            QApplication::setPalette(palette);
        const TextPlace place = textPlaces().at(control)();
        QVERIFY(place.control->isVisible());
        const DrawnText drawn = drawnText(place);
        // The full limit applies to the light schemes here as well, unlike the lower floor of 2.5
        // in everyTextReads.
        QVERIFY2(colors::ContrastRatio(drawn.text, drawn.background) >= contrastNeeded(control),
                 qPrintable(describe(drawn)));
    }

    void windowsGetTheFontsTheyAskFor_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QString>("family");
        QTest::newRow("MS Sans Serif's stand-in") << WindowFont() << "Liberation Sans";
        QTest::newRow("Times New Roman's stand-in") << SerifFont(19) << "Liberation Serif";
    }

    void windowsGetTheFontsTheyAskFor()
    {
        QFETCH(QFont, font);
        QFETCH(QString, family);
        // QFontInfo reports the font that was actually matched, whereas QFont would only repeat
        // the family asked for. A machine without the Liberation fonts fails here, which also
        // explains odd widths in everyCaptionFits.
        QCOMPARE(QFontInfo(font).family(), family);
        // QFont::pixelSize() is -1 for a font sized in points, so this holds only while the
        // windows ask for their fonts in pixels.
        QCOMPARE(QFontInfo(font).pixelSize(), font.pixelSize());
    }

    void everyCaptionFits_data()
    {
        QTest::addColumn<QString>("control");
        for (const auto& entry : captionFits())
            QTest::newRow(qPrintable(entry.first)) << entry.first;
    }

    void everyCaptionFits()
    {
        QFETCH(QString, control);
        Windows windows;
        const Fit fit = captionFits().at(control)();
        // An empty caption would need no width and so fit anywhere; a caption that was lost has to
        // fail instead.
        QVERIFY(!fit.caption.isEmpty());
        const QString message = QStringLiteral("\"%1\" needs %2 x %3, has %4 x %5")
                                    .arg(fit.caption)
                                    .arg(fit.needed.width())
                                    .arg(fit.needed.height())
                                    .arg(fit.room.width())
                                    .arg(fit.room.height());
        // A caption that fills its room exactly still fits; the margins were already added to the
        // needed size by the fit helpers.
        QVERIFY2(fit.needed.width() <= fit.room.width() && fit.needed.height() <= fit.room.height(),
                 qPrintable(message));
    }
};

QTEST_MAIN(TestThemes)
#include "tst_themes.moc"
