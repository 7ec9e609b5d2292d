/*
 * Prepares and fills the file-server edits that the dialogs share; the widgets are made by the
 * caller and passed in as a ServerEdits. SetUpServerEdits gives them ids and input limits,
 * AddServerRows places them in a form, and ShowServerSettings fills them from stored settings.
 * ParsePort goes the other way, from typed text to a port number or 0.
 */
#include "ui/results/upload/ServerPanel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "afx/stringtable.h"
#include "qtafx/dialog.h"
#include "ui/results/upload/UploadCommon.h"

CByteLengthValidator::CByteLengthValidator(int maxBytes, QObject* parent)
    : QValidator(parent), m_maxBytes(maxBytes) {}

// Counts UTF-8 bytes, not characters, and answers Invalid rather than Intermediate, so the edit
// refuses the change at once. With 31 bytes allowed, ten three-byte characters (30) fit and an
// eleventh (33) does not.
QValidator::State CByteLengthValidator::validate(QString& input, int&) const {
    return input.toUtf8().size() <= m_maxBytes ? Acceptable : Invalid;
}

void LimitToField(QLineEdit* edit, int capacity) {
    // The edit is the validator's parent, so the validator is deleted with it.
    edit->setValidator(new CByteLengthValidator(capacity - 1, edit));
}

void MakePortEdit(QLineEdit* edit) {
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), edit));
}

int ParsePort(const CString& text) {
    // The length check keeps atoi at or below 99999, so it cannot overflow: "00080" gives 80,
    // while "65536" and "80a" give 0.
    if (text.IsEmpty() || text.GetLength() > 5)
        return 0;
    for (int i = 0; i < text.GetLength(); ++i)
        if (text.GetAt(i) < '0' || text.GetAt(i) > '9')
            return 0;
    const int port = std::atoi(text.GetString());
    return port >= 1 && port <= 65535 ? port : 0;
}

// An item's position is the layout number RemoteSubjectLevels switches on, so both must keep the
// same order.
void FillPathTypeCombo(QComboBox* combo) {
    const CString project = LoadStringById(kMsgProjectWord), subject = LoadStringById(kMsgSubjectWord);
    CString type0, type1, type2;
    type0.Format("/%s/%s", project.GetString(), subject.GetString());
    type1.Format("/%s", subject.GetString());
    type2.Format("/exam/exam_pic/%s/%s", project.GetString(), subject.GetString());
    combo->clear();
    combo->addItem(ToQString(type0));
    combo->addItem(ToQString(type1));
    combo->addItem(ToQString(type2));
}

void SetUpServerEdits(const ServerEdits& edits, const ServerEditIds& ids) {
    SetControlId(edits.serverAddress, ids.serverAddress);
    SetControlId(edits.port, ids.port);
    SetControlId(edits.user, ids.user);
    SetControlId(edits.password, ids.password);
    SetControlId(edits.pathType, ids.pathType);
    edits.password->setEchoMode(QLineEdit::Password);
    LimitToField(edits.serverAddress, CFtpServerSettings::kServerAddressCapacity);
    LimitToField(edits.user, CFtpServerSettings::kUserNameCapacity);
    LimitToField(edits.password, CFtpServerSettings::kPasswordCapacity);
    MakePortEdit(edits.port);
}

void AddServerRows(QFormLayout* form, const ServerEdits& edits) {
    form->addRow(ToQString(LoadStringById(kMsgServerAddressLabel)), edits.serverAddress);
    form->addRow(ToQString(LoadStringById(kMsgPortLabel)), edits.port);
    form->addRow(ToQString(LoadStringById(kMsgUserLabel)), edits.user);
    form->addRow(ToQString(LoadStringById(kMsgPasswordLabel)), edits.password);
    form->addRow(ToQString(LoadStringById(kMsgUploadPathLabel)), edits.pathType);
}

void ShowServerSettings(const ServerEdits& edits, const CFtpServerSettings& s, int pathType) {
    edits.serverAddress->setText(ToQString(s.serverAddress));
    edits.port->setText(QString::number(s.port));
    edits.user->setText(ToQString(s.userName));
    edits.password->setText(ToQString(s.password));
    // Filling clears the combo and its selection, so the index is set afterwards.
    FillPathTypeCombo(edits.pathType);
    edits.pathType->setCurrentIndex(pathType >= 0 && pathType <= 2 ? pathType : 0);
}
