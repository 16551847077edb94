#pragma once
// The program's command line: every option, its value checked, and every
// error found, for the program block to report before any window opens.

#include "platform/synth/uSynthEngine.h"

#include <QString>
#include <QStringList>

struct TCommandLine {
    int KeyboardStyle =
        -1; // 0 to 5 (the menu's 键盘1 to 键盘6); -1 when not given (the style left last time)
    TSynthSettings Synth; // the settings given, over the defaults passed in
    bool NoMeter = false;
    bool NewInstance = false;
    bool Help = false;    // print HelpText and end
    bool Version = false; // print VersionText and end
    QStringList Errors;   // unknown or misused options first, then each bad value; empty when all is well
    QStringList Notes;    // one line each, for stderr: a value read in an older way
    QString HelpText;
    QString VersionText;
};

// Reads arguments (the first is the program itself). An option may take its
// value as the next argument or after "=". Unknown options, arguments that
// are not options, missing and bad values are all reported in Errors.
TCommandLine ParseCommandLine(const QStringList& arguments, const TSynthSettings& defaults);

// True when the arguments ask for the help or the version, which need no
// display: the program block answers them before it starts the GUI.
bool AsksForHelpOrVersion(int argc, char** argv);
