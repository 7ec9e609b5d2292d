// The template window's place in the program: its three view classes are
// registered with the view factory, and every new document gets the
// template editing commands (region tools, canvas commands, saving and
// deleting regions, the check and relation dialogs, opening the window and
// rebuilding the recognition dataset before it opens).
#pragma once

#include "afx/cstring.h"

class CBarFormView;
class CCourse;
class CImageControlView;
class CImageView;
class CKarveloUIDoc;
class CMainFrame;

// Registers the view classes and has every document the program makes get
// the commands. Call once before the application starts.
void InstallTemplateWindow();
// Gives the frame's document the template commands (done for the program's
// document by InstallTemplateWindow).
void InstallTemplateCommands(CMainFrame& frame);

// The panes of the active template window; all null when the active work
// screen is not one.
struct CTemplateWindowPanes {
    CBarFormView* tree = nullptr;
    CImageControlView* toolbar = nullptr;
    CImageView* canvas = nullptr;
    bool IsComplete() const { return tree && toolbar && canvas; }
};
CTemplateWindowPanes ActiveTemplateWindow(CMainFrame& frame);

// Rebuilds the main frame's recognition dataset for the current subject;
// a failed build keeps the dataset there was. 0 or the message id.
int RebuildFrameDataset(CMainFrame& frame);

// The image editor command line of 32887: the program set in config.ini
// ([template] image_editor, default "xdg-open") and the image path as its
// one argument.
struct CImageEditorCommand {
    CString program;
    CString argument;
};
CImageEditorCommand ImageEditorCommand(const CString& configIni, const CString& imagePath);
