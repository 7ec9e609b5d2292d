#include "ui/template/TemplateMessages.h"

#include "afx/stringtable.h"

void AddTemplateMessage(CTemplateMessages* out, int id, const CString& detail) {
    if (out)
        out->push_back({id, detail});
}

CString TemplateMessageText(const CTemplateMessage& message) {
    CString text = LoadStringById(message.id);
    const int slot = text.Find("%s");
    if (slot >= 0) {
        // Substituted by hand: the detail may hold "%" and the text is not a format of ours.
        return text.Left(slot) + message.detail + text.Mid(slot + 2);
    }
    if (!message.detail.IsEmpty())
        text += "\n" + message.detail;
    return text;
}
