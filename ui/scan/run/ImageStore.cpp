#include "ui/scan/run/ImageStore.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "afx/stringtable.h"

namespace fs = std::filesystem;

namespace {

CString Collapse(CString path) {
    path.Replace("\\", "/");
    while (path.Find("//") >= 0)
        path.Replace("//", "/");
    return path;
}

CString WithSeparator(CString folder) {
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != '/' && folder[folder.GetLength() - 1] != '\\')
        folder += "/";
    return folder;
}

bool MakeFolder(const CString& folder) {
    std::error_code ec;
    fs::create_directories(fs::path(folder.GetString()), ec);
    return fs::is_directory(fs::path(folder.GetString()), ec);
}

}  // namespace

CString ScanImageFolder(const CString& saveFolder, const CString& examName, const CString& subjectName,
                        const CString& typeName) {
    CString folder;
    folder.Format("%s/%s/%s/%s_%s/", saveFolder.GetString(), LoadStringById(61231).GetString(),
                  examName.GetString(), subjectName.GetString(), typeName.GetString());
    return Collapse(folder);
}

CString PageCopyFolder(const CString& cutPath, const CString& examAlias, const CString& subjectAlias,
                       const CString& typeAlias, const CString& centre, const CString& admission) {
    CString folder;
    folder.Format("%sexam/exam_pic/%s/%s_%s/%s/%s/", WithSeparator(cutPath).GetString(),
                  examAlias.GetString(), subjectAlias.GetString(), typeAlias.GetString(), centre.GetString(),
                  admission.GetString());
    return Collapse(folder);
}

bool MovePageFile(const CString& from, const CString& to) {
    if (std::rename(from.GetString(), to.GetString()) == 0)
        return true;
    std::error_code ec;
    const fs::path source(from.GetString()), target(to.GetString());
    if (!fs::is_regular_file(source, ec))
        return false;
    if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec))
        return false;
    if (!fs::remove(source, ec)) {
        // The page must live in one place only: keep the original.
        fs::remove(target, ec);
        return false;
    }
    return true;
}

CString RowImagePath(const std::vector<CString>& paths) {
    CString joined;
    for (size_t i = 0; i < paths.size(); ++i)
        joined += (i ? ";" : "") + paths[i];
    joined.Replace("\\", "/");
    joined.Replace("//", "/");
    return joined;
}

CString PageExtension(const CString& path) {
    const int slash = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
    const int dot = path.ReverseFind('.');
    return dot > slash ? path.Mid(dot) : CString();
}

FiledSheet FileSheetPages(const std::vector<CString>& pages, const CString& scanImageFolder,
                          const CString& school, const CString& admission, const CString& pictureFolder) {
    FiledSheet filed;
    const CString sheetFolder = WithSeparator(Collapse(scanImageFolder + school));
    MakeFolder(sheetFolder);
    const CString base = Collapse(sheetFolder + admission + "_");
    bool copyFolderReady = false;
    if (!pictureFolder.IsEmpty())
        copyFolderReady = MakeFolder(pictureFolder);
    for (size_t i = 0; i < pages.size(); ++i) {
        const CString ext = PageExtension(pages[i]);
        const CString target = base + CString(static_cast<char>('A' + i)) + ext;
        if (!MovePageFile(pages[i], target)) {
            std::ofstream list((sheetFolder + "移动失败图片.txt").GetString(),
                               std::ios::app | std::ios::binary);
            CString entry;
            entry.Format("%s %s", admission.GetString(), target.GetString());
            list << entry.GetString();
            filed.messages.push_back(target + " 移动失败！");
            filed.pages.push_back(pages[i]);
            continue;
        }
        filed.pages.push_back(target);
        if (pictureFolder.IsEmpty())
            continue;
        const CString copy =
            WithSeparator(pictureFolder) + "pic_" + CString(static_cast<char>('1' + i)) + ext;
        std::error_code ec;
        if (!copyFolderReady || !fs::copy_file(fs::path(target.GetString()), fs::path(copy.GetString()),
                                               fs::copy_options::overwrite_existing, ec))
            filed.messages.push_back(copy + " 图片还原失败！");
    }
    filed.imagePath = RowImagePath(filed.pages);
    return filed;
}
