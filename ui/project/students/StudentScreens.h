// Plugs the student screens into the shell: the view classes of the student
// screen (702) and the admission-number layout (707), and the data-import
// command, which opens the student page on its own.
#pragma once

class CMainFrame;

// Registers the view classes; safe to call more than once.
void RegisterStudentViews();
// Registers the views and gives the frame's document the import command.
void InstallStudentScreens(CMainFrame& frame);
// The data-import command: the student page for the current exam.
void OnStudentImport(CMainFrame& frame);
