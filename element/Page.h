// CPage: one page of a template; its children are the regions (CLump) drawn
// on the page image, in region order.
#pragma once

#include "element/Element.h"

class CPage : public CElement {
public:
    CPage();
    explicit CPage(const CString& name);
    CPage(const CPage& other);
    CPage& operator=(const CPage& other);
    ~CPage() override;

    static CPage* New();
    static CPage* New(const CString& name);

    // Stores the path and takes the image name from what follows its last "/"
    // (the whole path when it has none).
    void SetImagePath(const CString& path);
    CString GetImagePath() const { return m_imagePath; }
    CString GetImageName() const { return m_imageName; }
    void SetImageName(const CString& name) { m_imageName = name; }
    // The loaded page image. The page never frees it: whoever loaded it does.
    void SetImage(void* image) { m_image = image; }
    void* GetImage() const { return m_image; }

    CString m_imagePath;
    CString m_imageName;
    void* m_image = nullptr;
};
