// The template folder: info.xml written as GBK under a gb2312 declaration,
// read back attribute for attribute (also by python3's own XML reader), the
// page images renamed across templates, and damaged or hostile files refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <random>

#include "TemplateTree.h"
#include "afx/codepage.h"
#include "logic/CxImage.h"
#include "logic/KarveloLogic.h"
#include "ui/template/TemplatePrepare.h"
#include "ui/template/TempletDataset.h"
#include "ui/template/XmlFile.h"

namespace {

// Reads in binary mode so that GBK bytes and line ends can be compared exactly; a file that cannot
// be opened gives an empty string.
std::string ReadBytes(const CString& path) {
    std::ifstream in(path.str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed at the end
// of the statement and the file is complete when the function returns.
void WriteBytes(const CString& path, const std::string& bytes) {
    std::ofstream(path.str(), std::ios::binary) << bytes;
}

// Two templates of two pages: anchors, a bubble block with its bubbles, a
// subjective region continued on the next page, an elective block.
CoursePtr TwoTemplates(const TempFolder& source) {
    // Real files are needed, since an export fails when the image of a page is gone. One of them
    // is a TIFF, to show that the extension is kept when the images are renamed.
    const char* images[] = {"a.jpg", "b.jpg", "c.tif", "d.jpg"};
    for (int k = 0; k < 4; ++k)
        cv::imwrite((source / images[k]).str(), cv::Mat(30 + k, 20, CV_8UC1, cv::Scalar(220)));
    CoursePtr course = MakeCourse();
    // Counts on across both templates, so the four pages take the four images in order.
    int k = 0;
    for (const char* name : {"数学甲卷", "数学乙卷"}) {
        CTemplate* t = AddTemplate(course.get(), name);
        for (int p = 0; p < 2; ++p) {
            CPage* page = AddPage(t, source / images[k++], p == 0 ? "第一页" : "第二页");
            page->SetOtherName(p == 0 ? "page1" : "page2");
            CLump* anchor = AddLump(page, kLumpRectAnchor, CRect(10, 10, 60, 60));
            anchor->SetName("定位点");
            // A child inside an anchor, so the tree also has nesting outside the bubble block.
            AddLump(anchor, 0, CRect(5, 5, 25, 25));
            // The block starts at question 1 on the first page and at 11 on the second, with 3
            // items of 4 options, which makes 12 bubbles.
            CLump* block = AddBubbles(page, kLumpSingleChoice, CRect(100, 200, 300, 260), 1 + 10 * p, 3, 4);
            block->SetName("单选题");
            block->SetOtherName("dx");
            block->SetArrayAspect(0);
            block->SetAnswerString("A,B,C,D");
            // From here on the values are mostly different from each other, so an attribute
            // written under the wrong name or read into the wrong field shows up when the trees
            // are compared.
            block->SetIsSaveAsRGB(1);
            block->SetRelation(1, 2);
            block->SetUpperLimitValue(9);
            block->SetLowerLimitValue(-2);
            block->SetTotalItemsCount(7);
            block->SetAnswerCount(3);
            block->SetSelectRegionCount(2);
            block->SetDefaultValue(5);
            block->SetIsContinuity(1);
            CLump* written = AddLump(page, kLumpSubjective, CRect(20, 400, 500, 700), 21, 1, 0);
            written->SetName("作文");
            written->SetSelectItemNos({21, 22, 23});
            written->SetAnswerNo(p);
        }
        // The written answer of page 0 goes on in page 1.
        CLump* first = static_cast<CLump*>(t->item(0)->item(2));
        // Page and region indexes count from 0: region 2 comes after the anchor and the block.
        first->SetNextPageNo(1);
        first->SetNextLumpNo(2);
    }
    // Turns the stored next numbers into chains. Flatten reads the chain pointers, so without this
    // call the tree would be described as having no continued regions.
    PrepareTemplateLumps(course.get());
    return course;
}

// All 28 attributes of a region as text, in the file's order, and its children's.
void Flatten(CElement* node, std::vector<std::string>& out) {
    // Goes depth first, with a region ahead of its children, so two trees give equal lists only if
    // their order and nesting agree as well.
    for (int i = 0; i < node->size(); ++i) {
        auto* l = static_cast<CLump*>(node->item(i));
        const CRect r = l->GetCoordinate();
        std::string numbers;
        for (int n : l->GetSelectItemNos())
            numbers += std::to_string(n) + ",";
        // Takes the linked region and not the stored numbers, so the comparison also covers the
        // linking after an import. A region without a next one gives -1 and -1, just as the file
        // writes it.
        CLump* next = l->GetNextLump();
        const int values[] = {l->size(),
                              r.left,
                              r.right,
                              r.top,
                              r.bottom,
                              l->GetType(),
                              l->GetItemsCount(),
                              l->GetSelectionCount(),
                              l->GetArrayAspect(),
                              l->GetStartNum(),
                              l->GetEndNum(),
                              l->GetIsContinuity(),
                              l->GetIsSaveAsRGB(),
                              l->GetRelationPageNo(),
                              l->GetRelationLumpNo(),
                              l->GetUpperLimitValue(),
                              l->GetLowerLimitValue(),
                              l->GetTotalItemsCount(),
                              l->GetAnswerCount(),
                              l->GetAnswerNo(),
                              l->GetSelectRegionCount(),
                              l->GetDefaultValue(),
                              next ? next->GetPageNo() : -1,
                              next ? next->GetLumpNo() : -1};
        std::string line = l->GetName().str() + "|" + l->GetOtherName().str() + "|" +
                           l->GetAnswerString().str() + "|" + numbers;
        for (int v : values)
            line += "|" + std::to_string(v);
        out.push_back(line);
        Flatten(l, out);
    }
}

// Turns the whole tree into lines that can be compared in one step: one for each template with its
// page count, one for each page, then its regions. Image names are left out on purpose, because an
// export renames the images in the file while the tree keeps its own names, such as c.tif against
// 3.tif.
std::vector<std::string> Describe(CCourse* course) {
    std::vector<std::string> out;
    for (int t = 0; t < course->size(); ++t) {
        auto* tmpl = static_cast<CTemplate*>(course->item(t));
        out.push_back("T " + tmpl->GetName().str() + " " + std::to_string(tmpl->size()));
        for (int p = 0; p < tmpl->size(); ++p) {
            auto* page = static_cast<CPage*>(tmpl->item(p));
            out.push_back("P " + page->GetName().str() + " " + page->GetOtherName().str());
            Flatten(page, out);
        }
    }
    return out;
}

// Images start in one folder and are exported to another, so a test can tell a copied image from
// one that was there before. Both folders are new for each test.
class TemplateFolder : public ::testing::Test {
protected:
    TempFolder source{"source"};
    TempFolder target{"target"};
};

TEST_F(TemplateFolder, RoundTripKeepsEveryAttribute) {
    CoursePtr course = TwoTemplates(source);
    const CString folder = target / "sx_lk";
    // The last argument decides whether the course remembers where it was saved: with 0 its
    // template path stays empty, with 1 it becomes the path of info.xml.
    ASSERT_EQ(ExportTemplateXml(course.get(), folder, 0), 1);
    EXPECT_TRUE(course->GetTemplatePath().IsEmpty());
    // Images are numbered from 1 through all templates, not anew in each one, so the first page of
    // the second template has image 3.
    for (const char* name : {"1.jpg", "2.jpg", "3.tif", "4.jpg"})
        EXPECT_TRUE(std::filesystem::exists((folder + "/" + name).str())) << name;
    // The nodes keep their own image names and paths.
    EXPECT_EQ(static_cast<CPage*>(course->item(1)->item(0))->GetImageName(), "c.tif");

    CoursePtr back = MakeCourse();
    CTemplateMessages messages;
    // The import runs the preparation itself: the labels and chains checked below are there
    // without a further call.
    ASSERT_EQ(ImportTemplateXml(back.get(), folder + "/info.xml", &messages), 1) << messages.size();
    EXPECT_EQ(Describe(back.get()), Describe(course.get()));
    auto* page = static_cast<CPage*>(back->item(1)->item(0));
    // An imported page takes the name and path from the folder, unlike the exported tree, which
    // still says c.tif.
    EXPECT_EQ(page->GetImageName(), "3.tif");
    EXPECT_EQ(page->GetImagePath(), folder + "/3.tif");
    ASSERT_NE(page->GetImage(), nullptr);
    EXPECT_EQ(back->m_questionTitles, course->m_questionTitles);
    // The chain was linked again by the preparation.
    auto* first = static_cast<CLump*>(back->item(0)->item(0)->item(2));
    EXPECT_EQ(first->GetNextLump(), back->item(0)->item(1)->item(2));

    // Written again from what was read, the file is the same byte for byte.
    const std::string bytes = ReadBytes(folder + "/info.xml");
    // This saves into the folder the tree was read from, so the source and the target of each
    // image are the same file.
    ASSERT_EQ(ExportTemplateXml(back.get(), folder, 1), 1);
    EXPECT_EQ(ReadBytes(folder + "/info.xml"), bytes);
    EXPECT_EQ(back->GetTemplatePath(), folder + "/info.xml");
}

TEST_F(TemplateFolder, FileIsGbkWithTheDeclarationAndTheAttributeOrder) {
    CoursePtr course = TwoTemplates(source);
    const CString folder = target / "out";
    ASSERT_EQ(ExportTemplateXml(course.get(), folder, 0), 1);
    const std::string bytes = ReadBytes(folder + "/info.xml");
    // A match at position 0 means that nothing, not even a byte order mark, stands before the
    // declaration.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\"?>", 0), 0u);
    EXPECT_NE(bytes.find(Utf8ToGbk("数学甲卷")), std::string::npos);
    EXPECT_EQ(bytes.find("数学甲卷"), std::string::npos);  // no UTF-8 in the file
    EXPECT_NE(bytes.find("<xmlRoot TemplateNum=\"2\">"), std::string::npos);
    // Each of the two templates declares two pages, so the text has to occur a second time after
    // the first hit.
    const size_t firstPageNum = bytes.find("PageNum=\"2\"");
    ASSERT_NE(firstPageNum, std::string::npos);
    EXPECT_NE(bytes.find("PageNum=\"2\"", firstPageNum + 1), std::string::npos);
    EXPECT_NE(bytes.find("<Page LumpNum=\"3\" PageName=\"" + Utf8ToGbk("第一页") +
                         "\" PageOtherName=\"page1\" ImageName=\"1.jpg\">"),
              std::string::npos);
    // Every region element carries the 28 attributes in the file's order.
    const std::vector<std::string> names = {"LumpNum",         "LumpName",
                                            "LumpOtherName",   "Left",
                                            "Right",           "Top",
                                            "Bottom",          "LumpType",
                                            "ItemCount",       "SelectionCount",
                                            "ArrayAspect",     "StartNo",
                                            "EndNo",           "IsContinuity",
                                            "IsSaveRGB",       "AnswerString",
                                            "RelationPageNo",  "RelationLumpNo",
                                            "UpperLimitValue", "LowerLimitValue",
                                            "TotalItemsCount", "AnswerCount",
                                            "AnswerNo",        "SelectRegionCount",
                                            "DefaultValue",    "SelectNos",
                                            "NextPageNo",      "NextLumpNo"};
    int lumps = 0;
    // The space after Lump is part of the search text; the 6 added below is the length of that
    // text. The count goes up once for each region, nested ones included.
    for (size_t at = bytes.find("<Lump "); at != std::string::npos;
         at = bytes.find("<Lump ", at + 1), ++lumps) {
        // Cuts out what stands between the element name and the closing bracket. A region without
        // children may leave its slash at the end, which does no harm because only names in front
        // of an equals sign and quote are collected.
        const std::string tag = bytes.substr(at + 6, bytes.find('>', at) - at - 6);
        std::vector<std::string> seen;
        // Jumps from one attribute to the next by way of the closing quote: eq + 2 is the first
        // character of the value, and the search goes on after the quote that ends it. An empty
        // value works too, since the closing quote is then at eq + 2 itself.
        for (size_t eq = tag.find("=\""); eq != std::string::npos;
             eq = tag.find("=\"", tag.find('"', eq + 2) + 1)) {
            // The name starts after the last space before the equals sign; the first attribute has
            // no space in front of it and starts at 0. For LumpNum="2" LumpName="x" this gives
            // LumpNum and then LumpName.
            const size_t begin = tag.rfind(' ', eq) == std::string::npos ? 0 : tag.rfind(' ', eq) + 1;
            seen.push_back(tag.substr(begin, eq - begin));
        }
        ASSERT_EQ(seen, names) << tag;
    }
    // Per page: anchor + 1 child, block + 12 bubbles, written answer.
    EXPECT_EQ(lumps, 4 * 16);
    // Elective numbers are written with commas and no spaces, and the next page and region follow
    // as indexes from 0.
    EXPECT_NE(bytes.find("SelectNos=\"21,22,23\" NextPageNo=\"1\" NextLumpNo=\"2\""), std::string::npos);
    // An empty list is still written as an attribute, and -1 stands for no next region.
    EXPECT_NE(bytes.find("SelectNos=\"\" NextPageNo=\"-1\" NextLumpNo=\"-1\""), std::string::npos);
}

TEST_F(TemplateFolder, PythonReadsTheSameNames) {
    CoursePtr course = TwoTemplates(source);
    const CString folder = target / "py";
    ASSERT_EQ(ExportTemplateXml(course.get(), folder, 0), 1);
    // python3's expat takes no multi-byte declarations, so the script decodes
    // the bytes strictly in the declared code page and parses the text.
    const std::string script = (target / "read.py").str();
    // The stream is closed at the end of this statement, so the script is complete before python
    // starts. It lists only the direct children of a page, so the bubbles are not in the output.
    // Decoding is strict, which works because the names of the test tree are simplified characters
    // that gb2312 contains.
    std::ofstream(script) << "import re, sys, xml.etree.ElementTree as ET\n"
                             "raw = open(sys.argv[1], 'rb').read()\n"
                             "enc = re.match(rb'<\\?xml[^>]*encoding=\"([^\"]+)\"', raw).group(1).decode()\n"
                             "root = ET.fromstring(raw.decode(enc).split('?>', 1)[1])\n"
                             "out = [enc]\n"
                             "for t in root:\n"
                             "    out.append(t.get('TemplateName'))\n"
                             "    for p in t:\n"
                             "        out.append(p.get('PageName') + ' ' + p.get('ImageName'))\n"
                             "        out += [l.get('LumpName') for l in p]\n"
                             "sys.stdout.buffer.write('\\n'.join(out).encode('utf-8'))\n";
    const std::string command = "python3 " + script + " " + (folder + "/info.xml").str();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    // Reads until the end of the stream before the pipe is closed, so the script cannot get stuck
    // on a full pipe.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    // pclose gives the exit status: an error in the script, such as a byte that does not decode,
    // makes it different from 0.
    ASSERT_EQ(::pclose(pipe), 0) << output;
    EXPECT_EQ(output,
              "gb2312\n数学甲卷\n第一页 1.jpg\n定位点\n单选题\n作文\n第二页 2.jpg\n定位点\n单选题\n作文\n"
              "数学乙卷\n第一页 3.tif\n定位点\n单选题\n作文\n第二页 4.jpg\n定位点\n单选题\n作文");
}

TEST_F(TemplateFolder, TextOutsideGb2312SurvivesTheFile) {
    CoursePtr course = MakeCourse();
    // The page needs an existing image, or the export would fail before any text is written.
    cv::imwrite((source / "a.png").str(), cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)));
    // Traditional characters lie outside gb2312, and the ampersand, angle brackets and quotes have
    // a meaning in XML; all of them have to come back unchanged, as do the emoji and the euro sign
    // in the region's name.
    CPage* page = AddPage(AddTemplate(course.get(), "範本 A&B <\"x\">"), source / "a.png", "第1頁");
    AddLump(page, kLumpSubjective, CRect(0, 0, 5, 5), 1, 1, 0)->SetName("題目 😀 €");
    ASSERT_EQ(ExportTemplateXml(course.get(), target.path.string(), 0), 1);
    EXPECT_TRUE(std::filesystem::exists((target / "1.png").str()));
    CoursePtr back = MakeCourse();
    ASSERT_EQ(ImportTemplateXml(back.get(), target / "info.xml"), 1);
    EXPECT_EQ(Describe(back.get()), Describe(course.get()));
    // Bytes that are no UTF-8 at all (a stray lead byte before the closing quote)
    // become the replacement character and leave the file well formed.
    static_cast<CTemplate*>(course->item(0))->SetName("A\xF0\xFF");
    ASSERT_EQ(ExportTemplateXml(course.get(), target.path.string(), 0), 1);
    CoursePtr stray = MakeCourse();
    ASSERT_EQ(ImportTemplateXml(stray.get(), target / "info.xml"), 1);
    // EF BF BD is the replacement character U+FFFD in UTF-8. The two stray bytes give one each,
    // and the letter before them is kept.
    EXPECT_EQ(stray->item(0)->GetName(), "A\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(TemplateFolder, ImagesAlreadyInTheFolderAreNotCopied) {
    CoursePtr course = MakeCourse();
    cv::imwrite((target / "1.jpg").str(), cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)));
    // The doubled slash makes the path differ as text from the target's name while it means the
    // same file. The page is also the first one, so its new name is the name it already has.
    AddPage(AddTemplate(course.get(), "A"), target.path.string() + "//1.jpg");
    // The time of the last write is compared, because the content alone would not show a file that
    // was written again with the same bytes.
    const auto stamp = std::filesystem::last_write_time((target / "1.jpg").str());
    ASSERT_EQ(ExportTemplateXml(course.get(), target.path.string(), 0), 1);
    EXPECT_EQ(std::filesystem::last_write_time((target / "1.jpg").str()), stamp);
    // A page whose image is gone cannot be exported.
    AddPage(static_cast<CTemplate*>(course->item(0)), source / "gone.jpg");
    CTemplateMessages messages;
    // Another folder is used here, so the missing image is met in an ordinary copy from outside.
    EXPECT_EQ(ExportTemplateXml(course.get(), target / "other", 0, &messages), 0);
    ASSERT_FALSE(messages.empty());
    // There may be further messages, but the last one has to be the one about the image.
    EXPECT_EQ(messages.back().id, 61302);
    // An empty folder name and a null course are refused with 0 and need no message list.
    EXPECT_EQ(ExportTemplateXml(course.get(), "", 0), 0);
    EXPECT_EQ(ExportTemplateXml(nullptr, target / "x", 0), 0);
}

TEST_F(TemplateFolder, PagesMovedInsideTheFolderKeepTheirImages) {
    // A new page before two pages already saved in the folder: each old
    // image's name is the new name of another page.
    const cv::Mat a(10, 10, CV_8UC1, cv::Scalar(10)), b(11, 10, CV_8UC1, cv::Scalar(20)),
        fresh(12, 10, CV_8UC1, cv::Scalar(30));
    // The heights 10, 11 and 12 tell the three images apart after the renaming.
    cv::imwrite((target / "1.png").str(), a);
    cv::imwrite((target / "2.png").str(), b);
    cv::imwrite((source / "new.png").str(), fresh);
    CoursePtr course = MakeCourse();
    CTemplate* t = AddTemplate(course.get(), "A");
    AddPage(t, source / "new.png");
    AddPage(t, target / "1.png");
    AddPage(t, target / "2.png");
    // Copying in page order would destroy data: the new page becomes 1.png and would overwrite the
    // image that page 2 still needs. All old images must be kept somewhere until the new names are
    // in place.
    ASSERT_EQ(ExportTemplateXml(course.get(), target.path.string(), 0), 1);
    // The new image comes first, old 1.png moves on to 2.png and old 2.png to 3.png.
    EXPECT_EQ(cv::imread((target / "1.png").str()).rows, 12);
    EXPECT_EQ(cv::imread((target / "2.png").str()).rows, 10);
    EXPECT_EQ(cv::imread((target / "3.png").str()).rows, 11);
}

TEST_F(TemplateFolder, AFailedSaveKeepsTheGoodFile) {
    CoursePtr course = TwoTemplates(source);
    const CString folder = target / "keep";
    ASSERT_EQ(ExportTemplateXml(course.get(), folder, 0), 1);
    // Works on a tree read from the folder, so its pages already have their images there and
    // info.xml is what changes.
    CoursePtr back = MakeCourse();
    ASSERT_EQ(ImportTemplateXml(back.get(), folder + "/info.xml"), 1);
    const std::string good = ReadBytes(folder + "/info.xml");
    // Without a change the old and the new file would be equal, and the comparison below would
    // prove nothing.
    static_cast<CTemplate*>(back->item(0))->SetName("changed");
    CTemplateMessages messages;
    {
        // At 100 bytes the write stops shortly after the declaration. The limit is lifted at the
        // end of this block, so the checks and later tests are not affected.
        FileSizeLimit full(100);  // the disk fills up while the file is written
        EXPECT_EQ(ExportTemplateXml(back.get(), folder, 1, &messages), 0);
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, kMsgFileNotWritten);
    EXPECT_EQ(ReadBytes(folder + "/info.xml"), good);
    // The save was asked to remember its path, but the path is set only after a successful save.
    EXPECT_TRUE(back->GetTemplatePath().IsEmpty());
    // Five entries: info.xml and the four page images.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.str()), {}), 5);  // no temporary left
}

// A small valid file to take apart: one template, one page, one region with two bubbles.
std::string SmallFile(const std::string& pageAttrs =
                          "LumpNum=\"1\" PageName=\"p\" PageOtherName=\"o\" "
                          "ImageName=\"1.jpg\"",
                      const std::string& next = "NextPageNo=\"-1\" NextLumpNo=\"-1\"",
                      const std::string& templateNum = "1", const std::string& pageNum = "1",
                      const std::string& items =
                          "ItemCount=\"2\" SelectionCount=\"2\" ArrayAspect=\"1\" "
                          "StartNo=\"1\" EndNo=\"2\"") {
    // The attributes shared by the region and its bubbles. The next-region pair is left out
    // because callers vary it for the region alone, and the empty entry between 12 and 14 tests
    // how the list is read.
    const std::string tail =
        "IsContinuity=\"0\" IsSaveRGB=\"0\" AnswerString=\"\" RelationPageNo=\"-1\" "
        "RelationLumpNo=\"-1\" UpperLimitValue=\"0\" LowerLimitValue=\"0\" "
        "TotalItemsCount=\"0\" AnswerCount=\"1\" AnswerNo=\"0\" SelectRegionCount=\"1\" "
        "DefaultValue=\"1\" SelectNos=\"12,,14\" ";
    // Makes a childless region 5 wide and 5 high at the given x. Called with 0 and 9, so the
    // second bubble is (9,0,14,5).
    auto bubble = [&](int x) {
        return "<Lump LumpNum=\"0\" LumpName=\"\" LumpOtherName=\"\" Left=\"" + std::to_string(x) +
               "\" Right=\"" + std::to_string(x + 5) +
               "\" Top=\"0\" Bottom=\"5\" LumpType=\"0\" ItemCount=\"0\" SelectionCount=\"0\" "
               "ArrayAspect=\"1\" "
               "StartNo=\"0\" EndNo=\"0\" " +
               tail + "NextPageNo=\"-1\" NextLumpNo=\"-1\"/>";
    };
    // The region's own LumpNum is fixed at 2 to match the two bubbles; the counts of templates,
    // pages and regions come from the arguments, so a test can make each of them disagree with the
    // content.
    return "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\"?>\n<xmlRoot TemplateNum=\"" +
           templateNum + "\"><Template TemplateName=\"A\" PageNum=\"" + pageNum + "\"><Page " + pageAttrs +
           "><Lump LumpNum=\"2\" LumpName=\"q\" LumpOtherName=\"\" Left=\"10\" Right=\"60\" Top=\"10\" "
           "Bottom=\"30\" LumpType=\"609\" " +
           items + " " + tail + next + ">" + bubble(0) + bubble(9) + "</Lump></Page></Template></xmlRoot>";
}

TEST_F(TemplateFolder, ReadsWhatThePartsOfTheFileSay) {
    // No 1.jpg is put into the folder here, and the import still succeeds: an image that does not
    // exist is no reason to refuse the file.
    WriteBytes(target / "info.XML", SmallFile());
    CoursePtr course = MakeCourse();
    ASSERT_EQ(ImportTemplateXml(course.get(), target / "info.XML"), 1);
    auto* region = static_cast<CLump*>(course->item(0)->item(0)->item(0));
    // The empty entry between the two commas is skipped and does not become 0.
    EXPECT_EQ(region->GetSelectItemNos(), (std::vector<int>{12, 14}));
    EXPECT_EQ(region->size(), 2);
    EXPECT_EQ(static_cast<CLump*>(region->item(1))->GetCoordinate(), CRect(9, 0, 14, 5));
    EXPECT_EQ(region->GetItemsCount(), 2);
    // Only .xml, .XML and .Xml are read; others are refused without a message.
    for (const char* name : {"info.Xml", "info.xMl", "info.txt"}) {
        WriteBytes(target / name, SmallFile());
        CoursePtr c = MakeCourse();
        CTemplateMessages messages;
        // The content is the same valid file each time, so only the extension can decide the
        // result.
        EXPECT_EQ(ImportTemplateXml(c.get(), target / name, &messages),
                  std::string(name) == "info.Xml" ? 1 : 0)
            << name;
        EXPECT_TRUE(messages.empty()) << name;
    }
}

TEST_F(TemplateFolder, ReadsTheOlderWritersLayout) {
    // Declaration with " ?>", indentation, " />" and CRLF line ends, GBK text:
    // files that come from the marking platform look like this.
    const std::string lumpTail =
        " IsContinuity=\"0\" IsSaveRGB=\"0\" AnswerString=\"A,B\" RelationPageNo=\"-1\" "
        "RelationLumpNo=\"-1\" UpperLimitValue=\"0\" LowerLimitValue=\"0\" "
        "TotalItemsCount=\"0\" AnswerCount=\"1\" AnswerNo=\"0\" SelectRegionCount=\"1\" "
        "DefaultValue=\"1\" SelectNos=\"\" NextPageNo=\"-1\" NextLumpNo=\"-1\"";
    // Spaces and line ends between the elements must not count as children or change the declared
    // numbers: each element here declares exactly one child, apart from the bubble, which has
    // none.
    const std::string file =
        "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\r\n"
        "<xmlRoot TemplateNum=\"1\">\r\n"
        "    <Template TemplateName=\"" +
        Utf8ToGbk("英語_A") +
        "\" PageNum=\"1\">\r\n"
        "        <Page LumpNum=\"1\" PageName=\"" +
        Utf8ToGbk("第1頁") +
        "\" PageOtherName=\"\" ImageName=\"1.jpg\">\r\n"
        "            <Lump LumpNum=\"1\" LumpName=\"" +
        Utf8ToGbk("單擇題") +
        "\" LumpOtherName=\"\" Left=\"10\" "
        "Right=\"60\" Top=\"10\" Bottom=\"30\" LumpType=\"609\" ItemCount=\"1\" SelectionCount=\"2\" "
        "ArrayAspect=\"1\" StartNo=\"1\" EndNo=\"1\"" +
        lumpTail +
        ">\r\n"
        "                <Lump LumpNum=\"0\" LumpName=\"\" LumpOtherName=\"\" Left=\"0\" Right=\"5\" "
        "Top=\"0\" "
        "Bottom=\"5\" LumpType=\"0\" ItemCount=\"0\" SelectionCount=\"0\" ArrayAspect=\"1\" StartNo=\"0\" "
        "EndNo=\"0\"" +
        lumpTail +
        " />\r\n"
        "            </Lump>\r\n        </Page>\r\n    </Template>\r\n</xmlRoot>\r\n";
    WriteBytes(target / "info.xml", file);
    CoursePtr course = MakeCourse();
    CTemplateMessages messages;
    ASSERT_EQ(ImportTemplateXml(course.get(), target / "info.xml", &messages), 1);
    // The GBK bytes of the file arrive in the tree as UTF-8, which is the form of the literals in
    // this source.
    EXPECT_EQ(course->item(0)->GetName(), "英語_A");
    EXPECT_EQ(course->item(0)->item(0)->GetName(), "第1頁");
    auto* region = static_cast<CLump*>(course->item(0)->item(0)->item(0));
    EXPECT_EQ(region->GetName(), "單擇題");
    EXPECT_EQ(region->GetAnswerString(), "A,B");
    EXPECT_EQ(region->size(), 1);
    // One item starting at question 1 gives one label, which shows that the preparation ran on
    // this layout too.
    EXPECT_EQ(course->m_questionTitles, std::vector<CString>{"1"});
}

TEST_F(TemplateFolder, DamagedAndHostileFilesAreRefused) {
    // Builds the attributes of a page with the declared region count open, so the same helper
    // serves the bad image names and the wrong counts.
    const auto page = [](const std::string& imageName, const std::string& regions = "1") {
        return "LumpNum=\"" + regions + "\" PageName=\"p\" PageOtherName=\"o\" ImageName=\"" + imageName +
               "\"";
    };
    const std::string none = "NextPageNo=\"-1\" NextLumpNo=\"-1\"";
    // Varies only the option count and the end number, the two values that can make the declared
    // grid enormous.
    const auto numbers = [](const std::string& selections, const std::string& end) {
        return "ItemCount=\"2\" SelectionCount=\"" + selections +
               "\" ArrayAspect=\"1\" StartNo=\"1\" EndNo=\"" + end + "\"";
    };
    std::string fewAttributes = SmallFile();
    // The 17 characters are the attribute with the space in front of it. find stops at the first
    // one, which belongs to the outer region, since the bubbles come after it.
    fewAttributes.replace(fewAttributes.find(" DefaultValue=\"1\""), 17, "");  // 27 on the first region
    struct Case {
        std::string file;
        int message;
        const char* what;
    };
    // An image name must be a plain file name: parts going up, absolute paths, backslashes and the
    // empty name are refused with their own message, while a page without the attribute counts as
    // damaged. Declared counts must match exactly, whether too high or too low. A next region has
    // to lie inside the template: with one page and one region only index 0 exists, so 1 is
    // already outside, and so is -7. Numbers beyond int have to be refused and not wrapped into a
    // range that looks valid.
    const std::vector<Case> all = {
        {"not xml at all", kMsgTemplateFileDamaged, "not XML"},
        {SmallFile().substr(0, 300), kMsgTemplateFileDamaged, "cut short"},
        {"<?xml version=\"1.0\"?><xmlRoot/>", kMsgTemplateFileDamaged, "root without attributes"},
        {SmallFile(page("../1.jpg")), kMsgUnsafeImageName, "image name going up"},
        {SmallFile(page("/etc/passwd")), kMsgUnsafeImageName, "absolute image name"},
        {SmallFile(page("a\\b.jpg")), kMsgUnsafeImageName, "backslash in the image name"},
        {SmallFile(page("..")), kMsgUnsafeImageName, "dot dot"},
        {SmallFile(page("")), kMsgUnsafeImageName, "empty image name"},
        {SmallFile("LumpNum=\"1\" PageName=\"p\" PageOtherName=\"o\""), kMsgTemplateFileDamaged,
         "page with three attributes"},
        {fewAttributes, kMsgTemplateFileDamaged, "region with 27 attributes"},
        {SmallFile(page("1.jpg", "3")), kMsgCountMismatch, "more regions declared"},
        {SmallFile(page("1.jpg"), none, "2"), kMsgCountMismatch, "more templates declared"},
        {SmallFile(page("1.jpg"), none, "1", "0"), kMsgCountMismatch, "fewer pages declared"},
        {SmallFile(page("1.jpg"), "NextPageNo=\"1\" NextLumpNo=\"0\""), kMsgNextRegionOutside,
         "next page outside"},
        {SmallFile(page("1.jpg"), "NextPageNo=\"0\" NextLumpNo=\"1\""), kMsgNextRegionOutside,
         "next region outside"},
        {SmallFile(page("1.jpg"), "NextPageNo=\"-7\" NextLumpNo=\"0\""), kMsgNextRegionOutside,
         "negative next page"},
        {SmallFile(page("1.jpg"), none, "1", "1", numbers("2", "99999999999")), kMsgTemplateFileDamaged,
         "two thousand million items"},
        {SmallFile(page("1.jpg"), none, "1", "1", numbers("2000000000", "2")), kMsgTemplateFileDamaged,
         "two thousand million options"},
        {SmallFile(page("1.jpg"), none, "1", "1",
                   "ItemCount=\"2\" SelectionCount=\"2\" ArrayAspect=\"1\" StartNo=\"-99999999999\" "
                   "EndNo=\"99999999999\""),
         kMsgTemplateFileDamaged, "numbers beyond int"},
        {SmallFile(page("1.jpg"), none, "1", "1",
                   "ItemCount=\"-2147483648\" SelectionCount=\"2\" ArrayAspect=\"1\" StartNo=\"1\" "
                   "EndNo=\"2\""),
         kMsgTemplateFileDamaged, "smallest item count"},
        {[] {
             std::string f = SmallFile();
             return f.replace(f.find("Left=\"10\" Right=\"60\""), 22,
                              "Left=\"-99999999999\" Right=\"99999999999\"");
         }(),
         kMsgTemplateFileDamaged, "rectangle beyond int"},
    };
    for (const Case& c : all) {
        WriteBytes(target / "info.xml", c.file);
        CoursePtr course = MakeCourse();
        CTemplateMessages messages;
        // A refusal has two sides: the result is 0 and there is exactly one message, with the id
        // that fits the cause.
        EXPECT_EQ(ImportTemplateXml(course.get(), target / "info.xml", &messages), 0) << c.what;
        EXPECT_EQ(course->size(), 0) << c.what;  // nothing half-read is left behind
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_EQ(messages[0].id, c.message) << c.what;
        // Each of these messages must also have a text to show, in whatever language is set.
        EXPECT_FALSE(TemplateMessageText(messages[0]).IsEmpty());
    }
    CoursePtr course = MakeCourse();
    CTemplateMessages messages;
    EXPECT_EQ(ImportTemplateXml(course.get(), target / "nothing.xml", &messages), 0);
    ASSERT_EQ(messages.size(), 1u);
    // A path that does not exist has its own message and is not reported as a damaged file.
    EXPECT_EQ(messages[0].id, 61256);
    // A null course and an empty path give 0 and can be called without a message list.
    EXPECT_EQ(ImportTemplateXml(nullptr, target / "info.xml"), 0);
    EXPECT_EQ(ImportTemplateXml(course.get(), ""), 0);
}

TEST_F(TemplateFolder, EveryCutAndFlippedByteIsReadOrRefusedSafely) {
    const std::string good = SmallFile();
    // Gives the page a real image, so a file that is still accepted goes through the image part of
    // the dataset as well.
    cv::imwrite((target / "1.jpg").str(), cv::Mat(400, 300, CV_8UC1, cv::Scalar(230)));
    // The standard fixes the output of mt19937 for a given seed, so each run makes the same damage
    // and a failure can be repeated.
    std::mt19937 rng(15);
    int read = 0;
    for (size_t cut = 0; cut <= good.size(); cut += 3) {
        // Even steps cut the file short; odd steps flip three bytes of the whole file.
        std::string damaged = good.substr(0, cut);
        // The step of 3 makes cut alternate between even and odd, so both kinds of damage take
        // turns along the file.
        if (cut % 2) {
            damaged = good;
            for (int k = 0; k < 3; ++k)
                damaged[rng() % damaged.size()] = static_cast<char>(rng());
        }
        WriteBytes(target / "info.xml", damaged);
        CoursePtr course = MakeCourse();
        if (ImportTemplateXml(course.get(), target / "info.xml") == 0) {
            // Refused or not, the tree must never be left half filled.
            EXPECT_EQ(course->size(), 0);
            continue;
        }
        // What was read goes on to the recognition dataset as it would in a screen.
        ++read;
        TempletDatasetPtr ds(new CTempletDataset);
        // Damage can hit a value and leave the file readable, so the tree may hold odd rectangles
        // or numbers; the dataset has to be built from it without an error and the processing has
        // to end.
        EXPECT_EQ(BuildTempletDataset(course.get(), ds.get(), ""), 0);
        templet_processing(ds.get(), 0);
    }
    // Makes sure that enough damaged files were accepted for the dataset steps above to have been
    // tried at all.
    EXPECT_GT(read, 5);
}

}  // namespace

namespace {

// info.xml with the page of SmallFile repeated: `pages` pages in each of
// `templates` templates, every page naming `image`.
std::string ManyPages(int templates, int pages, const std::string& image) {
    const std::string small = SmallFile(
        "LumpNum=\"1\" PageName=\"p\" PageOtherName=\"o\" ImageName=\"" + image + "\"");
    // Takes one whole page element out of the small file; 7 is the length of the closing tag,
    // which is kept with it.
    const size_t from = small.find("<Page "), to = small.find("</Page>") + 7;
    const std::string page = small.substr(from, to - from);
    // Keeps the declaration in front of the root and writes a new root. The declared numbers match
    // the pages written below, so such a file can only be refused for its size and not for a
    // mismatch.
    std::string file = small.substr(0, small.find("<xmlRoot")) + "<xmlRoot TemplateNum=\"" +
                       std::to_string(templates) + "\">";
    for (int t = 0; t < templates; ++t) {
        file += "<Template TemplateName=\"T" + std::to_string(t) + "\" PageNum=\"" + std::to_string(pages) + "\">";
        for (int p = 0; p < pages; ++p)
            file += page;
        file += "</Template>";
    }
    return file + "</xmlRoot>";
}

}  // namespace

// Folders made to exhaust the reader: each is refused with the message that
// names its cap or its file (and nothing of it is kept), or read within
// bounds. A FIFO or device is never opened, so none of them can hang.
TEST_F(TemplateFolder, HostileFoldersAreRefusedOrBounded) {
    const auto sparse = [](const CString& path, uint64_t bytes) {
        // The stream is closed before the size is changed. Growing the file then adds bytes that
        // read as zero, and on file systems with sparse files they take hardly any space, so a
        // size above the cap costs little.
        std::ofstream(path.str(), std::ios::binary) << "<?xml";
        std::filesystem::resize_file(path.str(), bytes);
    };
    ASSERT_TRUE(cv::imwrite((target / "1.jpg").str(), cv::Mat(60, 40, CV_8UC1, cv::Scalar(200))));
    struct Case {
        const char* what;
        // Runs after the folder has been emptied and given a good 1.jpg. The lambdas capture by
        // reference, so they must not outlive this test. An ASSERT inside one leaves only that
        // lambda, not the test.
        std::function<void()> make;  // makes info.xml and what it names in `target`
        int message;
        const char* detail;  // file the message names (in `target`)
    };
    // The sizes are one byte above the cap. The page cap is for the whole file: two templates of
    // 51 pages make 102 and are refused, although neither has more than 100.
    const std::vector<Case> cases = {
        {"info.xml is a FIFO", [&] { ASSERT_EQ(::mkfifo((target / "info.xml").str().c_str(), 0600), 0); },
         kMsgNotRegularFile, "info.xml"},
        {"info.xml over 64 MB", [&] { sparse(target / "info.xml", (uint64_t{64} << 20) + 1); },
         kMsgTemplateFileTooLarge, "info.xml"},
        {"a page image that is a FIFO",
         [&] {
             WriteBytes(target / "info.xml", SmallFile());
             // mkfifo fails when the name exists, so the good image has to go first; the link and
             // the folder below need the same.
             std::filesystem::remove((target / "1.jpg").str());
             ASSERT_EQ(::mkfifo((target / "1.jpg").str().c_str(), 0600), 0);
         },
         kMsgNotRegularFile, "1.jpg"},
        {"a page image that is a link to a device",
         [&] {
             WriteBytes(target / "info.xml", SmallFile());
             std::filesystem::remove((target / "1.jpg").str());
             // The link itself is an ordinary entry, so the check has to follow it to see that a
             // device stands behind it. Reading it would never reach an end.
             std::filesystem::create_symlink("/dev/zero", (target / "1.jpg").str());
         },
         kMsgNotRegularFile, "1.jpg"},
        {"a page image that is a folder",
         [&] {
             WriteBytes(target / "info.xml", SmallFile());
             std::filesystem::remove((target / "1.jpg").str());
             std::filesystem::create_directory((target / "1.jpg").str());
         },
         kMsgNotRegularFile, "1.jpg"},
        {"a page image over 128 MB",
         [&] {
             WriteBytes(target / "info.xml", SmallFile());
             // Opening the existing image for writing empties it first, so nothing of the picture
             // is left in front of the grown part.
             sparse(target / "1.jpg", (uint64_t{128} << 20) + 1);
         },
         kMsgTemplateImageTooLarge, "1.jpg"},
        {"101 pages", [&] { WriteBytes(target / "info.xml", ManyPages(1, 101, "1.jpg")); },
         kMsgTooManyTemplatePages, "info.xml"},
        {"101 pages over two templates", [&] { WriteBytes(target / "info.xml", ManyPages(2, 51, "1.jpg")); },
         kMsgTooManyTemplatePages, "info.xml"},
    };
    for (const Case& c : cases) {
        // Clears away the FIFO, link or folder of the row before; remove_all deletes a link and
        // not what it points to.
        std::filesystem::remove_all(target.path);
        std::filesystem::create_directories(target.path);
        ASSERT_TRUE(cv::imwrite((target / "1.jpg").str(), cv::Mat(60, 40, CV_8UC1, cv::Scalar(200))));
        c.make();
        CoursePtr course = MakeCourse();
        CTemplateMessages messages;
        EXPECT_EQ(ImportTemplateXml(course.get(), target / "info.xml", &messages), 0) << c.what;
        EXPECT_EQ(course->size(), 0) << c.what;
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_EQ(messages[0].id, c.message) << c.what;
        // The message carries the full path of the file at fault, which is the image when info.xml
        // itself is in order.
        EXPECT_EQ(messages[0].detail, target / c.detail) << c.what;
        // The cap is in what the user reads.
        const CString text = TemplateMessageText(messages[0]);
        const char* cap = c.message == kMsgTemplateFileTooLarge    ? "64 MB"
                          : c.message == kMsgTemplateImageTooLarge ? "128 MB"
                          : c.message == kMsgTooManyTemplatePages  ? "100"
                                                                   : "";
        EXPECT_GE(text.Find(cap), 0) << text.str();
    }
}

// A hundred pages naming one image decode it once: the pages' images and
// the dataset's records share its pixels, and each page can still be freed
// on its own.
TEST_F(TemplateFolder, PagesNamingOneImageShareOneDecode) {
    // One byte for each of 2339 x 1654 pixels is about 3.9 MB, so a hundred separate copies would
    // need close to 390 MB.
    ASSERT_TRUE(cv::imwrite((target / "1.jpg").str(), cv::Mat(2339, 1654, CV_8UC1, cv::Scalar(230))));
    // A relative link is resolved from the folder it lies in, so it leads to the image beside it.
    // Sharing must therefore go by the file and not by its name.
    std::filesystem::create_symlink("1.jpg", (target / "same.jpg").str());
    // Two times 50 is exactly 100 pages, the largest number that is still accepted.
    std::string file = ManyPages(2, 50, "1.jpg");
    // rfind finds the last page of the second template; the 17 characters replaced are the whole
    // attribute with its quotes.
    const size_t at = file.rfind("ImageName=\"1.jpg\"");
    file.replace(at, 17, "ImageName=\"same.jpg\"");  // the last page names it through a link
    WriteBytes(target / "info.xml", file);
    CoursePtr course = MakeCourse();
    CTemplateMessages messages;
    ASSERT_EQ(ImportTemplateXml(course.get(), target / "info.xml", &messages), 1);
    EXPECT_TRUE(messages.empty());
    // Two sets tell two things apart: the address of the pixel data and the address of the image
    // object that refers to it.
    std::set<const uchar*> pixels;
    std::set<void*> handles;
    for (int t = 0; t < course->size(); ++t)
        for (int p = 0; p < course->item(t)->size(); ++p) {
            auto* page = static_cast<CPage*>(course->item(t)->item(p));
            auto* image = static_cast<CxImage*>(page->GetImage());
            ASSERT_NE(image, nullptr);
            ASSERT_TRUE(image->IsValid());
            pixels.insert(image->GetMat().data);
            handles.insert(image);
        }
    // One pixel buffer but a hundred objects: each page owns its own image object and can release
    // it without touching the others.
    EXPECT_EQ(pixels.size(), 1u);
    EXPECT_EQ(handles.size(), 100u);

    TempletDatasetPtr ds(new CTempletDataset);
    ASSERT_EQ(BuildTempletDataset(course.get(), ds.get(), "", &messages), 0);
    for (const CTemplateMessage& m : messages)  // the small block's regions may be refused; no image is
        EXPECT_TRUE(m.id != 61297 && m.id != 61267 && m.id != kMsgNotRegularFile) << m.id;
    std::set<const uchar*> records;
    for (int t = 0; t < ds->templateCount; ++t)
        for (int p = 0; p < ds->templates[t].pageCount; ++p) {
            // An empty matrix has a null data pointer, and a hundred of those would also make a
            // set of size 1, so the images have to be checked first.
            ASSERT_FALSE(ds->templates[t].pages[p].image.empty());
            records.insert(ds->templates[t].pages[p].image.data);
        }
    // The records refer to one buffer as well, so the dataset does not copy the image for each
    // page.
    EXPECT_EQ(records.size(), 1u);

    // Freeing one template leaves the other's images whole.
    ReleaseTemplateImages(course->item(0));
    course->erase_mem(0);
    // After the removal the second template has index 0, and its page 49 is the one that named the
    // image through the link. Reading a pixel shows that the shared buffer outlived the release of
    // the first 50 pages.
    EXPECT_EQ(static_cast<CxImage*>(static_cast<CPage*>(course->item(0)->item(49))->GetImage())->GetMat().at<uchar>(5, 5),
              230);
    ReleaseTemplateImages(course.get());
}

// The dataset of a page whose image turned into a FIFO after the import
// reports it and does not wait on it.
TEST_F(TemplateFolder, DatasetNeverOpensAFifo) {
    // Opening a FIFO to read waits until somebody opens it to write, and nobody does here, so a
    // loader that opened it would hang and not fail.
    ASSERT_EQ(::mkfifo((target / "1.jpg").str().c_str(), 0600), 0);
    CDatasetPage page;
    CTemplateMessages messages;
    // No decoded image is passed in, so the loader has to turn to the path. It has to look at the
    // kind of file first and give up with code 3.
    EXPECT_EQ(LoadTempletImage(&page, nullptr, target / "1.jpg", &messages), 3);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, kMsgNotRegularFile);
    // The record must stay without an image, so later steps can see that there is nothing to work
    // on.
    EXPECT_TRUE(page.image.empty());
}
