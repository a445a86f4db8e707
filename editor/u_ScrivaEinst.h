#pragma once

#include "widgets/placement.h"

#include <QWidget>

class QGroupBox;
class TFlatButton;
class TFlatComboBox;
class TFlatEdit;
class TFlatMemo;
class TFlatTabControl;

/// The options dialog: add, change and erase entries. Modeless; its close box only hides it,
/// so its controls keep their contents for the next showing. Every successful edit ends with
/// RestartAfterEdit.
class TForm3 : public TCentredFirstTime<QWidget>
{
    Q_OBJECT
public:
    TForm3();

    TFlatTabControl* FlatTabControl1;
    QWidget* Panel1;
    TFlatButton* FlatButton1;
    QGroupBox* GroupBox1;
    TFlatEdit* FlatEdit1;
    QGroupBox* GroupBox2;
    TFlatMemo* FlatMemo1;
    QWidget* Panel2;
    TFlatButton* FlatButton2;
    QGroupBox* GroupBox7;
    TFlatComboBox* FlatComboBox1;
    QGroupBox* GroupBox4;
    TFlatMemo* FlatMemo2;
    QWidget* Panel3;
    TFlatButton* FlatButton3;
    QGroupBox* GroupBox5;
    TFlatComboBox* FlatComboBox2;

    /// Saves the header and quick note, asks for a fresh copy of the program and ends the
    /// message loop. The fresh copy is started only after this copy has made its exit save
    /// and released its guard (see app/main.cpp), so it always comes up and reads the
    /// finished data file.
    void RestartAfterEdit();

public slots:
    void FlatTabControl1TabChanged();
    void FlatComboBox1Change();
    void FlatButton1Click();
    void FlatButton2Click();
    void FlatButton3Click();

private:
};

extern TForm3* Form3;

/// Whether an edit asked for a fresh copy of the program to be started once this one has
/// made its exit save and released its guard, and no end signal has come since the start.
/// A newly created options dialog starts a run without such a request.
bool RestartRequested();
