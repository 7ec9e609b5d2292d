// The document commands of new templates: 32909 add template (the way page,
// then a saved template folder or the wizard), 32814 the template wizard
// (basic data, then page images) and 32874 the page images alone. Each tests
// its own guards and ends by opening the template window where the Parts of
// the flow say so.
#pragma once

class CMainFrame;

enum : unsigned {
    kCmdCreateTemplate = 32814,
    kCmdTemplateImages = 32874,
    kCmdAddTemplate = 32909,
};

void OnAddTemplate(CMainFrame& frame);
void OnCreateTemplate(CMainFrame& frame);
void OnTemplateImages(CMainFrame& frame);

// Gives the frame's document the three handlers.
void InstallTemplateWizardCommands(CMainFrame& frame);
// Makes the start-up install them.
void InstallTemplateWizardCommands();
