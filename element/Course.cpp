/*
 * Keeps a subject's type names, template path, flags and scanner settings, and converts them to
 * and from two stored texts. The scan text is split at "!" and the course text at "_"; reader and
 * writer must agree on the field order, since the fields carry no names. Both readers can set the
 * match-students flag, so the one called last decides: SetScanConfigString always assigns it,
 * SetString only when a fifth field is present.
 */
#include "element/Course.h"

#include <cstdlib>

#include "element/NewNode.h"
#include "element/Template.h"
#include "element/TextRules.h"

CCourse::CCourse() : CElement(kElementCourse) {}

CCourse::CCourse(const CString& name, const CString& otherName, const CString& typeName,
                 const CString& typeOtherName)
    : CElement(kElementCourse, name, otherName), m_typeName(typeName), m_typeOtherName(typeOtherName) {}

CCourse::CCourse(const CCourse& other) = default;
CCourse& CCourse::operator=(const CCourse& other) = default;
CCourse::~CCourse() = default;

CCourse* CCourse::New() {
    return NewNode<CCourse>();
}

CCourse* CCourse::New(const CString& name, const CString& otherName, const CString& typeName,
                      const CString& typeOtherName) {
    return NewNode<CCourse>(name, otherName, typeName, typeOtherName);
}

bool CCourse::SetTypeName(const CString& typeName) {
    if (!FitsStringForm(*this, typeName))
        return false;
    m_typeName = typeName;
    return true;
}

bool CCourse::SetTypeOtherName(const CString& typeOtherName) {
    if (!FitsStringForm(*this, typeOtherName))
        return false;
    m_typeOtherName = typeOtherName;
    return true;
}

bool CCourse::SetScanConfig(const CScanConfig& config) {
    const std::string& folder = config.m_saveFolder.str();
    // The test comes before the assignment, so a refused config leaves the old one intact. A
    // folder "a!b" would be split in two, and "b" would be read as the match-students flag. A NUL
    // would end the text early in Format.
    if (folder.find('!') != std::string::npos || folder.find('\0') != std::string::npos)
        return false;
    m_scanConfig = config;
    return true;
}

int CCourse::SetTemplatePath(const CString& path) {
    m_templatePath = ToStoredPath(path);
    return 1;
}

int CCourse::GetIsHaveNewTemplate() {
    for (int i = 0; i < size(); ++i) {
        // A child of another kind has no new flag.
        auto* tpl = dynamic_cast<CTemplate*>(item(i));
        if (tpl && tpl->GetIsNew())
            return 1;
    }
    return 0;
}

CString CCourse::GetScanConfigString() const {
    // Setting 8 stands between settings 3 and 4, and SetScanConfigString reads it there. An
    // example is "300!1!0!0!0!0!0!0!scan/a!1!0!0!0": eight numbers, the folder, then four flags.
    const CScanConfig& c = m_scanConfig;
    CString text;
    text.Format("%d!%d!%d!%d!%d!%d!%d!%d!%s!%d!%d!%d!%d", c.m_resolution, c.m_duplex, c.m_setting3,
                c.m_setting8, c.m_setting4, c.m_setting5, c.m_setting6, c.m_setting7,
                ToStoredPath(c.m_saveFolder).GetString(), m_isMatchStuInfo, m_isAdjustment, m_checkType,
                m_uploadType);
    return text;
}

void CCourse::SetScanConfigString(const CString& text) {
    CScanConfig& c = m_scanConfig;
    CFieldReader reader(text, "!");
    c.m_resolution = std::atoi(reader.Next());
    c.m_duplex = std::atoi(reader.Next());
    c.m_setting3 = std::atoi(reader.Next());
    c.m_setting8 = std::atoi(reader.Next());
    c.m_setting4 = std::atoi(reader.Next());
    c.m_setting5 = std::atoi(reader.Next());
    c.m_setting6 = std::atoi(reader.Next());
    c.m_setting7 = std::atoi(reader.Next());
    c.m_saveFolder = reader.Next();

    // The trailing flags: a text that ends before the folder keeps the
    // match-students default 1; one that ends right after the folder reads an
    // empty field, so match-students becomes 0.
    m_isMatchStuInfo = 1;
    // An absent flag and an empty one both end as 0 for these three; only match-students tells
    // them apart. The virtual-cut flag is not part of this text and keeps its value.
    m_isAdjustment = 0;
    m_checkType = 0;
    m_uploadType = 0;
    if (reader.Exhausted())
        return;
    m_isMatchStuInfo = std::atoi(reader.Next());
    if (reader.Exhausted())
        return;
    m_isAdjustment = std::atoi(reader.Next());
    if (reader.Exhausted())
        return;
    m_checkType = std::atoi(reader.Next());
    if (reader.Exhausted())
        return;
    m_uploadType = std::atoi(reader.Next());
}

CString CCourse::GetString() {
    CString text;
    text.Format("%s_%s_%s_%s", GetName().GetString(), GetOtherName().GetString(), m_typeName.GetString(),
                m_typeOtherName.GetString());
    return text;
}

int CCourse::SetString(const CString& text) {
    // An empty text is refused before anything changes, so the names and flags survive.
    if (text.IsEmpty())
        return 0;
    CFieldReader reader(text, "_");
    SetName(reader.Next());
    SetOtherName(reader.Next());
    m_typeName = reader.Next();
    m_typeOtherName = reader.Next();
    // GetString writes four fields, and such a text leaves both flags alone. "Math_M_Sci_S_0" sets
    // match-students to 0 and virtual cut to 1, because its field is empty; a further "_0" would
    // turn virtual cut off as well.
    const CString match = reader.Next();
    if (!match.IsEmpty()) {
        m_isMatchStuInfo = std::atoi(match);
        const CString virtualCut = reader.Next();
        m_isVirtualCut = virtualCut.IsEmpty() ? 1 : std::atoi(virtualCut);
    }
    return 1;
}
