#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "MyFunctions.h"

class TForm1;
class TFormAbout;

// One main window with its About window, as the program creates them, with
// its own settings folder; message boxes are recorded instead of shown.
class TWindowFixture {
public:
    TWindowFixture();
    ~TWindowFixture();

    TForm1 &Form() { return *FForm; }
    TFormAbout &About() { return *FAbout; }
    // Shows the main window and waits until it is exposed.
    bool Show();

    // Message boxes shown so far.
    QList<TMsgDialogView> Dialogs;

private:
    QTemporaryDir FConfigHome;
    QByteArray FOldConfigHome;
    TMsgDialogHook FOldHook;
    std::unique_ptr<TForm1> FForm;
    TFormAbout *FAbout;
};
