#include "ui/results/upload/ServerPanel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "afx/stringtable.h"
#include "qtafx/dialog.h"
#include "ui/results/upload/UploadCommon.h"

CByteLengthValidator::CByteLengthValidator(int maxBytes, QObject* parent)
    : QValidator(parent), m_maxBytes(maxBytes) {}

QValidator::State CByteLengthValidator::validate(QString& input, int&) const {
    return input.toUtf8().size() <= m_maxBytes ? Acceptable : Invalid;
}

void LimitToField(QLineEdit* edit, int capacity) {
    edit->setValidator(new CByteLengthValidator(capacity - 1, edit));
}

void MakePortEdit(QLineEdit* edit) {
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), edit));
}

int ParsePort(const CString& text) {
    if (text.IsEmpty() || text.GetLength() > 5)
        return 0;
    for (int i = 0; i < text.GetLength(); ++i)
        if (text.GetAt(i) < '0' || text.GetAt(i) > '9')
            return 0;
    const int port = std::atoi(text.GetString());
    return port >= 1 && port <= 65535 ? port : 0;
}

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
