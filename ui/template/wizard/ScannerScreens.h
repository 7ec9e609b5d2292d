// What every screen that scans shares: the scanner messages (caption
// "提示", error icon) and the handler of a run that was stopped or failed.
// The scanner choice and settings dialogs live beside these.
#pragma once

#include <QString>

#include "afx/cstring.h"

class QWidget;

// A scanner problem: the text with caption string 39932 and the error icon.
void ShowScannerMessage(const CString& text, QWidget* parent = nullptr);

// A run ended early: "扫描已中止", and the device's reason on a second line
// when it failed (none when the operator stopped it).
void OnScanAborted(const QString& reason);
