// Puts every screen of the program into the shell. The program and the
// tests that drive its whole main window share this one list.
#pragma once

class CMainFrame;

// The command plugs; before the application object starts up.
void InstallProgramCommands();
// The screens and view classes; once the main frame exists.
void InstallProgramScreens(CMainFrame& frame);
