// Template preparation (numbering, chains, exam-ID pages, page numbers,
// image numbers and names, question labels, option labels) and the object
// XML of the template upload.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "TemplateTree.h"
#include "element/IdenParms.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/template/TemplatePrepare.h"
#include "ui/template/XmlFile.h"

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string ReadFile(const CString& path) {
    std::ifstream in(path.str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<CString> Titles(CCourse* c) {
    return c->m_questionTitles;
}

TEST(PrepareTemplateLumps, ExamIdPagesAndPageNumbers) {
    CoursePtr course = MakeCourse();
    CTemplate* t = AddTemplate(course.get(), "A");
    CPage* p0 = AddPage(t, "a.jpg");
    AddLump(p0, kLumpExamIdBubbles, CRect(0, 0, 9, 9), 0, 8, 10);
    // Two exam-ID regions on one page: the page must still be listed once.
    AddLump(p0, kLumpExamIdBarcode, CRect(0, 0, 9, 9));
    AddLump(p0, kLumpPageNumber, CRect(0, 0, 9, 9), 0, 1, 2)->SetAnswerString("1");
    AddLump(AddPage(t, "b.jpg"), kLumpPageNumber, CRect(0, 0, 9, 9), 0, 1, 2)->SetAnswerString("2");
    // The lists checked below belong to the template and are filled by this call. The two
    // page-number regions carry the answers 1 and 2, and only 2 is expected in m_pageNumbers.
    ASSERT_EQ(PrepareTemplateLumps(course.get()), 1);
    EXPECT_EQ(t->m_examIdPages, std::vector<int>{0});
    EXPECT_EQ(t->m_pageNumbers, std::vector<int>{2});
    EXPECT_EQ(PrepareTemplateLumps(nullptr), 0);
}

TEST(PrepareTemplateLumps, NumbersLabelsAndImageNumbersOfObjectiveRegions) {
    CoursePtr course = MakeCourse();
    // A leftover label, to show that the list is rebuilt and not added to.
    course->m_questionTitles = {"stale"};
    CTemplate* t = AddTemplate(course.get(), "A");
    CPage* p0 = AddPage(t, "a.jpg");
    CLump* anchor = AddLump(p0, kLumpRectAnchor, CRect(0, 0, 9, 9));
    CLump* single = AddLump(p0, kLumpSingleChoice, CRect(0, 0, 9, 9), 1, 5, 4);
    // Six answers for four options: the preparation cuts the list to A,B,C,D. The shorter list of
    // the next region stays as it is.
    single->SetAnswerString("A,B,C,D,E,F");
    CLump* multiple = AddLump(p0, kLumpMultipleChoice, CRect(0, 0, 9, 9), 6, 3, 4);
    multiple->SetAnswerString("A,B");
    CLump* elective = AddLump(AddPage(t, "b.jpg"), kLumpSingleChoice, CRect(0, 0, 9, 9), 9, 2, 4);
    elective->SetSelectItemNos({6, 7});
    CLump* sameGroup = AddLump(t->item(1), kLumpSingleChoice, CRect(0, 0, 9, 9), 11, 2, 4);
    sameGroup->SetSelectItemNos({6, 7});
    // The same elective numbers with another answer number make this a further answer to the same
    // group: it takes no labels of its own and shares the group's image number.
    sameGroup->SetAnswerNo(1);
    // A second template renumbers its own regions but adds no labels.
    CTemplate* t2 = AddTemplate(course.get(), "B");
    CLump* other = AddLump(AddPage(t2, "c.jpg"), kLumpSingleChoice, CRect(0, 0, 9, 9), 1, 4, 4);
    other->SetAnswerString("A,B,C,D,E");

    ASSERT_EQ(PrepareTemplateLumps(course.get()), 1);
    // Plain regions give their question numbers, 1 to 5 and 6 to 8. The elective region gives one
    // label for each elective number and item, so 6 and 7 with two items make four; its start
    // number 9 does not appear.
    EXPECT_EQ(Titles(course.get()),
              (std::vector<CString>{"1", "2", "3", "4", "5", "6", "7", "8", "6_1", "6_2", "7_1", "7_2"}));
    struct Case {
        CLump* lump;
        int page, index, firstItem, image;
        const char* answers;
    };
    // The first item counts the items before the region: 0, then 5, then 5 + 3 = 8, then 8 + 2 =
    // 10. Image numbers go up by item as well, 1, then 6, then 9, and the second region of the
    // group keeps 9. The anchor takes an index on its page but no image number, and the region of
    // the second template starts again at item 0 with image number 0.
    const Case cases[] = {
        {anchor, 0, 0, 0, 0, ""},   {single, 0, 1, 0, 1, "A,B,C,D"}, {multiple, 0, 2, 5, 6, "A,B"},
        {elective, 1, 0, 8, 9, ""}, {sameGroup, 1, 1, 10, 9, ""},    {other, 0, 0, 0, 0, "A,B,C,D"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lump->GetPageNo(), c.page) << c.lump->GetStartNum();
        EXPECT_EQ(c.lump->GetLumpNo(), c.index) << c.lump->GetStartNum();
        EXPECT_EQ(c.lump->GetFirstItemNo(), c.firstItem) << c.lump->GetStartNum();
        EXPECT_EQ(c.lump->GetImageNumber(), c.image) << c.lump->GetStartNum();
        EXPECT_EQ(c.lump->GetAnswerString(), c.answers) << c.lump->GetStartNum();
    }
}

TEST(PrepareTemplateLumps, SubjectiveImageNumbersAndNames) {
    // The image format is a setting shared by the whole process, so the test keeps the old value
    // and puts it back.
    CIdenParms* parms = CLogicGlobalPtr().GetGlobalPtr();
    const CString format = parms->image_save_as_format;
    parms->image_save_as_format = "jpg";
    CoursePtr course = MakeCourse();
    CTemplate* t = AddTemplate(course.get(), "A");
    CLump* five = AddLump(AddPage(t, "a.jpg"), kLumpSubjective, CRect(0, 0, 9, 9), 5, 1, 0);
    CLump* three = AddLump(AddPage(t, "b.jpg"), kLumpSubjective, CRect(0, 0, 9, 9), 3, 1, 0);
    CLump* electives = AddLump(t->item(1), kLumpSubjective, CRect(0, 0, 9, 9), 21, 1, 0);
    electives->SetSelectItemNos({21, 22});
    CLump* last = AddLump(t->item(1), kLumpSubjective, CRect(0, 0, 9, 9), 30, 1, 0);
    ASSERT_EQ(PrepareTemplateLumps(course.get()), 1);
    // The names are already made at this point, so the setting can go back before the checks.
    parms->image_save_as_format = format;
    // Names follow the order of the pages and regions, numbers follow the start numbers. That is
    // why question 5, met first, is called 1.jpg but has image number 2.
    EXPECT_EQ(five->GetCurImageName(), "1.jpg");
    EXPECT_EQ(three->GetCurImageName(), "2.jpg");
    // The name follows the counter after the region's elective numbers took theirs.
    EXPECT_EQ(electives->GetCurImageName(), "4.jpg");
    EXPECT_EQ(last->GetCurImageName(), "5.jpg");
    // Renumbered by start number: 3, 5, 21 (two numbers), 30.
    EXPECT_EQ(three->GetImageNumber(), 1);
    EXPECT_EQ(five->GetImageNumber(), 2);
    EXPECT_EQ(electives->GetImageNumber(), 3);
    EXPECT_EQ(last->GetImageNumber(), 5);
}

TEST(PrepareTemplateLumps, StoredNextNumbersBecomeChains) {
    CoursePtr course = MakeCourse();
    CTemplate* t = AddTemplate(course.get(), "A");
    CLump* first = AddLump(AddPage(t, "a.jpg"), kLumpSubjective, CRect(0, 0, 9, 9), 1, 1, 0);
    // The anchor takes index 0 on this page, so the region continued here is found at index 1.
    AddLump(AddPage(t, "b.jpg"), kLumpRectAnchor, CRect(0, 0, 9, 9));
    CLump* second = AddLump(t->item(1), kLumpSubjective, CRect(0, 0, 9, 9), 1, 1, 0);
    CLump* third = AddLump(AddPage(t, "c.jpg"), kLumpSubjective, CRect(0, 0, 9, 9), 1, 1, 0);
    // The links are given as page and region indexes from 0, the way a file stores them; the
    // preparation turns them into pointers in both directions.
    first->SetNextPageNo(1);
    first->SetNextLumpNo(1);
    second->SetNextPageNo(2);
    second->SetNextLumpNo(0);
    // Damaged links: outside the template, and a region naming itself.
    CLump* outside = AddLump(t->item(2), kLumpSubjective, CRect(0, 0, 9, 9), 2, 1, 0);
    outside->SetNextPageNo(7);
    outside->SetNextLumpNo(0);
    CLump* self = AddLump(t->item(2), kLumpSubjective, CRect(0, 0, 9, 9), 3, 1, 0);
    self->SetNextPageNo(2);
    self->SetNextLumpNo(2);
    ASSERT_EQ(PrepareTemplateLumps(course.get()), 1);
    EXPECT_EQ(first->GetNextLump(), second);
    EXPECT_EQ(second->GetFrontLump(), first);
    EXPECT_EQ(second->GetNextLump(), third);
    EXPECT_EQ(third->GetFrontLump(), second);
    // The head of the chain counts all its parts, itself included: one region on each of three
    // pages.
    EXPECT_EQ(first->GetPuzzledCount(), 3);
    EXPECT_EQ(second->GetIsPuzzled(), 1);
    // Page 7 of a template with three pages: the link is dropped and the preparation still
    // succeeds.
    EXPECT_EQ(outside->GetNextLump(), nullptr);
    // A region that names itself keeps that link, so a walk along GetNextLump that waits only for
    // null would not end on it.
    EXPECT_EQ(self->GetNextLump(), self);
}

// Gives each test a folder of its own and a reader that turns the object XML back into plain
// numbers, so whole questions can be compared at once.
class ObjectXml : public ::testing::Test {
protected:
    // (QuestionID, BlockNum, Value) and each block's (BlockID, Page, Left, Top, Width, Height).
    struct Question {
        int id, blocks, value;
        std::vector<std::vector<int>> blockValues;
    };
    // Uses EXPECT because googletest's ASSERT works only in functions that return void; without a
    // root the list stays empty and the caller's size check reports it. The first child of the
    // root must be Paper, and the elements after it are the questions.
    std::vector<Question> Read(const CString& file, int& pageNum) {
        tinyxml2::XMLDocument doc;
        EXPECT_TRUE(LoadGbkXml(doc, file));
        std::vector<Question> out;
        const tinyxml2::XMLElement* root = doc.FirstChildElement("xmlRoot");
        if (!root)
            return out;
        const tinyxml2::XMLElement* paper = root->FirstChildElement();
        EXPECT_STREQ(paper->Name(), "Paper");
        pageNum = paper->IntAttribute("PageNum");
        for (const auto* q = paper->NextSiblingElement(); q; q = q->NextSiblingElement()) {
            EXPECT_STREQ(q->Name(), "Question");
            Question question{
                q->IntAttribute("QuestionID"), q->IntAttribute("BlockNum"), q->IntAttribute("Value"), {}};
            for (const auto* b = q->FirstChildElement("Block"); b; b = b->NextSiblingElement("Block"))
                question.blockValues.push_back({b->IntAttribute("BlockID"), b->IntAttribute("Page"),
                                                b->IntAttribute("Left"), b->IntAttribute("Top"),
                                                b->IntAttribute("Width"), b->IntAttribute("Height")});
            out.push_back(question);
        }
        return out;
    }
    TempFolder dir{"objectxml"};
};

TEST_F(ObjectXml, QuestionsAndBlocks) {
    CoursePtr course = MakeCourse();
    CTemplate* t = AddTemplate(course.get(), "A");
    CPage* p0 = AddPage(t, "a.jpg");
    CPage* p1 = AddPage(t, "b.jpg");
    // The tag covers the questions 21 to 23; the Value of an elective question is its place in
    // that range.
    AddLump(p0, kLumpElectiveTag, CRect(0, 0, 9, 9), 21, 3, 1);
    AddLump(p0, kLumpSubjective, CRect(10, 20, 110, 70), 1, 1, 0);
    CLump* continued = AddLump(p0, kLumpSubjective, CRect(10, 100, 110, 300), 2, 1, 0);
    continued->SetNextPageNo(1);
    // The first region added to the second page, which is question 2 again, is the continuation.
    continued->SetNextLumpNo(0);
    AddLump(p1, kLumpSubjective, CRect(5, 6, 105, 56), 2, 1, 0);
    AddLump(p1, kLumpSubjective, CRect(0, 400, 50, 450), 21, 1, 0)->SetSelectItemNos({21, 22, 23});
    AddLump(p1, kLumpSubjective, CRect(0, 500, 50, 550), 22, 1, 0)->SetSelectItemNos({22});
    AddLump(p1, kLumpSubjective, CRect(0, 600, 50, 650), 40, 1, 0)->SetSelectItemNos({40});
    ASSERT_EQ(PrepareTemplateLumps(course.get()), 1);
    EXPECT_EQ(ObjectXmlFileName(0), "objectA.xml");
    EXPECT_EQ(ObjectXmlFileName(1), "objectB.xml");
    const CString file = dir / ObjectXmlFileName(0).str();
    ASSERT_EQ(WriteObjectXml(course.get(), file, 0), 1);
    int pageNum = 0;
    const auto questions = Read(file, pageNum);
    EXPECT_EQ(pageNum, 2);
    const std::vector<int> last = {1, 2, 0, 400, 50, 50};
    // Ids count up through the file and are not question numbers. The region with 21, 22 and 23
    // becomes three questions over the same block, with values 1 to 3; the one with 22 alone has
    // value 2, and 40 lies outside the tag and has 0. A continued region is one question with two
    // blocks. Pages count from 1, and (10,20,110,70) is written as left 10, top 20, width 100,
    // height 50.
    const std::vector<Question> want = {
        {1, 1, 0, {{1, 1, 10, 20, 100, 50}}},
        {2, 2, 0, {{1, 1, 10, 100, 100, 200}, {2, 2, 5, 6, 100, 50}}},
        {3, 1, 1, {last}},
        {4, 1, 2, {last}},
        {5, 1, 3, {last}},
        {6, 1, 2, {{1, 2, 0, 500, 50, 50}}},
        {7, 1, 0, {{1, 2, 0, 600, 50, 50}}},
    };
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(questions.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(questions[i].id, want[i].id);
        EXPECT_EQ(questions[i].blocks, want[i].blocks) << i;
        EXPECT_EQ(questions[i].value, want[i].value) << i;
        EXPECT_EQ(questions[i].blockValues, want[i].blockValues) << i;
    }
    std::ifstream in(file.str(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rfind with position 0 can only match at the very start, so 0 means that the file begins with
    // the declaration.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\"?>", 0), 0u);
}

TEST_F(ObjectXml, RefusalsKeepTheFileThere) {
    CoursePtr course = MakeCourse();
    AddLump(AddPage(AddTemplate(course.get(), "A"), "a.jpg"), kLumpSubjective, CRect(0, 0, 9, 9), 1, 1, 0);
    const CString file = dir / "objectA.xml";
    // The tree has one template, so 1 is one past the end. These refusals come before anything is
    // written: no file may appear.
    EXPECT_EQ(WriteObjectXml(course.get(), file, 1), 0);
    EXPECT_EQ(WriteObjectXml(course.get(), file, -1), 0);
    EXPECT_EQ(WriteObjectXml(nullptr, file, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(file.str()));
    ASSERT_EQ(WriteObjectXml(course.get(), file, 0), 1);
    const std::string good = ReadFile(file);
    static_cast<CLump*>(course->item(0)->item(0)->item(0))->SetStartNum(2);
    CTemplateMessages messages;
    {
        // The limit of 50 bytes is shorter than the XML declaration alone, which has 56, so the
        // write has to fail. The limit ends with this block, before the checks.
        FileSizeLimit full(50);  // the disk fills up while the file is written
        EXPECT_EQ(WriteObjectXml(course.get(), file, 0, &messages), 0);
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, kMsgFileNotWritten);
    // The earlier file must survive byte for byte, so a new one may take its place only after it
    // is written in full.
    EXPECT_EQ(ReadFile(file), good);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);  // no temporary left
    // A missing parent folder is an error; it is not created.
    EXPECT_EQ(WriteObjectXml(course.get(), dir / "no/such/folder/objectA.xml", 0), 0);
}

}  // namespace
