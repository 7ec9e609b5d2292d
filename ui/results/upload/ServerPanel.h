// What the upload dialog's file-server panel and the file-server settings
// dialog share: edits that take no more than their settings field holds
// (nothing is cut silently), the port check and the remote-layout choices.
#pragma once

#include <QValidator>

#include "afx/cstring.h"
#include "ui/shell/services/ConfigIni.h"

class QComboBox;
class QFormLayout;
class QLineEdit;

// Accepts text of at most `maxBytes` bytes of UTF-8 (the field's capacity
// minus its terminator), so a longer value cannot be typed or pasted.
class CByteLengthValidator : public QValidator {
public:
    CByteLengthValidator(int maxBytes, QObject* parent);
    State validate(QString& input, int& pos) const override;

private:
    int m_maxBytes;
};

// Limits the edit to `capacity` - 1 bytes.
void LimitToField(QLineEdit* edit, int capacity);
// Digits only, at most five.
void MakePortEdit(QLineEdit* edit);
// The port as typed, when it is a whole number from 1 to 65535; 0 otherwise.
int ParsePort(const CString& text);

// The three remote layouts, index = upload_path_type: "/項目/科目",
// "/科目" and "/exam/exam_pic/項目/科目" in the interface language.
void FillPathTypeCombo(QComboBox* combo);

// The file-server edits of a panel and their control ids.
struct ServerEdits {
    QLineEdit* serverAddress;
    QLineEdit* port;
    QLineEdit* user;
    QLineEdit* password;
    QComboBox* pathType;
};
struct ServerEditIds {
    int serverAddress, port, user, password, pathType;
};

// Control ids, the hidden password, the field limits and the port check.
void SetUpServerEdits(const ServerEdits& edits, const ServerEditIds& ids);
// The labelled rows of the edits, in the dialogs' order.
void AddServerRows(QFormLayout* form, const ServerEdits& edits);
// Shows the settings and the remote layout (a stored value out of range
// shows the first).
void ShowServerSettings(const ServerEdits& edits, const CFtpServerSettings& s, int pathType);
