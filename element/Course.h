// CCourse: a subject of an exam; its children are the subject's answer-sheet
// templates (CTemplate), one per paper type in the order A, B, ...
#pragma once

#include <vector>

#include "element/Element.h"
#include "element/ScanConfig.h"

class CCourse : public CElement {
public:
    CCourse();
    CCourse(const CString& name, const CString& otherName, const CString& typeName,
            const CString& typeOtherName);
    CCourse(const CCourse& other);
    CCourse& operator=(const CCourse& other);
    ~CCourse() override;

    static CCourse* New();
    static CCourse* New(const CString& name, const CString& otherName, const CString& typeName,
                        const CString& typeOtherName);

    // Question titles (extra result columns); filled by the template
    // preparation, read by the per-question exports. The subject only copies it.
    std::vector<CString> m_questionTitles;

    CString GetTypeName() const { return m_typeName; }
    // The type setters refuse "_" and NUL, SetScanConfig a scan folder with
    // "!" or NUL (the separators of the stored forms): false.
    bool SetTypeName(const CString& typeName);
    CString GetTypeOtherName() const { return m_typeOtherName; }
    bool SetTypeOtherName(const CString& typeOtherName);

    // Stores the path with "\" turned into "/" and "//" into "/"; returns 1.
    int SetTemplatePath(const CString& path);
    CString GetTemplatePath() const { return m_templatePath; }
    int GetIsHaveTemplate() const { return m_templatePath.IsEmpty() ? 0 : 1; }
    // 1 when a template child has its new flag set.
    int GetIsHaveNewTemplate();

    int GetIsMatchStuInfo() const { return m_isMatchStuInfo; }
    void SetIsMatchStuInfo(int value) { m_isMatchStuInfo = value; }
    int GetIsAdjustment() const { return m_isAdjustment; }
    void SetIsAdjustment(int value) { m_isAdjustment = value; }
    int GetIsVirtualCut() const { return m_isVirtualCut; }
    void SetIsVirtualCut(int value) { m_isVirtualCut = value; }
    int GetCheckType() const { return m_checkType; }
    void SetCheckType(int value) { m_checkType = value; }
    int GetbUploadType() const { return m_uploadType; }
    void SetbUploadType(int value) { m_uploadType = value; }

    CScanConfig GetScanConfig() const { return m_scanConfig; }
    bool SetScanConfig(const CScanConfig& config);
    // The scanner settings and four of the flags as stored in scan_config:
    // "res!duplex!s3!s8!s4!s5!s6!s7!folder!match!adjust!check!upload".
    CString GetScanConfigString() const;
    void SetScanConfigString(const CString& text);

    // "name_other_type_typeother" (column course_info).
    CString GetString() override;
    int SetString(const CString& text) override;

private:
    CString m_typeName;
    CString m_typeOtherName;
    CString m_templatePath;
    int m_isMatchStuInfo = 1;
    int m_isAdjustment = 0;
    int m_isVirtualCut = 1;
    int m_checkType = 0;
    int m_uploadType = 0;
    CScanConfig m_scanConfig;
};
