// The tree operations of CElement: positions, ranges, unlinking and freeing.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "element/KarveloElement.h"

namespace {

// A node that records whether it is alive, so tests can tell which nodes an
// operation freed.
struct Tracked : CElement {
    // The set lives in a function-local static, so it exists from the first call on and needs no
    // separate definition outside the class.
    static std::set<const CElement*>& Alive() {
        static std::set<const CElement*> alive;
        return alive;
    }
    // Registration happens here, so a test node has to be made through this constructor to count
    // as alive; an implicit copy would not be entered.
    explicit Tracked(const char* name) : CElement(name, "") { Alive().insert(this); }
    // Deleting through a CElement pointer reaches this line because the base destructor is
    // virtual, which is what lets the tests observe a node being freed.
    ~Tracked() override { Alive().erase(this); }
};

// The lookup uses the address and does not dereference it, so it may be asked about a node that is
// already gone. Ask before creating further Tracked nodes, since a new one could reuse the
// address.
bool IsAlive(const CElement* node) {
    return Tracked::Alive().count(node) != 0;
}

// Goes through size() and item(), so a comparison with the result checks the count, the order and
// the positional access together.
std::vector<CElement*> Children(CElement& node) {
    std::vector<CElement*> out;
    for (int i = 0; i < node.size(); ++i)
        out.push_back(node.item(i));
    return out;
}

// A root with children a, b, c, d; b and c each have two grandchildren.
struct Fixture {
    // The root is a plain member, not a Tracked heap node, so it must not be passed to Delete.
    CElement root;
    CElement *a, *b, *c, *d;
    // Filled parent by parent: indexes 0 and 1 are b's children, 2 and 3 are c's.
    std::vector<CElement*> grandchildren;
    Fixture() {
        a = new Tracked("a");
        b = new Tracked("b");
        c = new Tracked("c");
        d = new Tracked("d");
        for (CElement* n : {a, b, c, d})
            root.push_back(n);
        for (CElement* parent : {b, c}) {
            for (int i = 0; i < 2; ++i) {
                CElement* g = new Tracked("g");
                parent->push_back(g);
                grandchildren.push_back(g);
            }
        }
    }
    // Frees whatever the root still lists, with the subtrees. A test that unlinks a node without
    // freeing it must therefore delete that node itself or put it back.
    ~Fixture() { root.clear_mem(); }
};

TEST(ElementTree, EmptyNode) {
    CElement node;
    EXPECT_EQ(node.GetElementType(), kElementBase);
    EXPECT_EQ(node.size(), 0);
    EXPECT_EQ(node.empty(), 1);
    EXPECT_EQ(node.begin(), nullptr);
    EXPECT_EQ(node.end(), nullptr);
    EXPECT_EQ(node.item(0), nullptr);
    EXPECT_EQ(node.item(-1), nullptr);
    // Popping from an empty node has to be harmless in both the plain and the freeing forms; the
    // size stays 0.
    node.pop_back();
    node.pop_front();
    node.pop_back_mem();
    node.pop_front_mem();
    EXPECT_EQ(node.size(), 0);
    EXPECT_EQ(node.GetString(), "");
    EXPECT_EQ(node.SetString("anything"), 1);
    CElement::Delete(nullptr);
}

TEST(ElementTree, ItemAndEnds) {
    Fixture f;
    EXPECT_EQ(f.root.begin(), f.a);
    EXPECT_EQ(f.root.end(), f.d);  // the last child, not past the end
    EXPECT_EQ(f.root.item(2), f.c);
    EXPECT_EQ(f.root.item(-1), nullptr);
    EXPECT_EQ(f.root.item(f.root.size()), nullptr);
    EXPECT_EQ(f.root.empty(), 0);
}

TEST(ElementTree, Insert) {
    struct Case {
        int existing;  // children before the insert
        int pos;
        int result;
        int expectedPos;  // where x ends up, -1 when rejected
    };
    // Valid positions run from 0 to the child count inclusive. With three children, 3 appends and
    // leaves x at index 3, while 4 is rejected.
    const Case cases[] = {
        {0, 0, 1, 0}, {0, 1, 0, -1}, {0, -1, 0, -1}, {3, 0, 1, 0},
        {3, 3, 1, 3}, {3, 4, 0, -1}, {3, 1, 1, 1},   {3, 2, 1, 2},
    };
    for (const Case& k : cases) {
        // The nodes are locals, and the vector of children is destroyed before the node that lists
        // them, so the destructor of CElement must not touch its children.
        CElement node, x;
        std::vector<CElement> others(k.existing);
        for (CElement& o : others)
            node.push_back(&o);
        EXPECT_EQ(node.insert(k.pos, &x), k.result) << k.existing << " " << k.pos;
        // The result doubles as the number of children added: 1 when accepted, 0 when rejected.
        EXPECT_EQ(node.size(), k.existing + k.result);
        if (k.expectedPos >= 0) {
            EXPECT_EQ(node.item(k.expectedPos), &x);
        }
        for (int i = 0; i < node.size(); ++i)
            EXPECT_NE(node.item(i), nullptr);
    }
}

TEST(ElementTree, IndexFollowsEveryChange) {
    CElement node, x, y, z, w;
    node.push_back(&y);
    node.push_back(&z);
    node.insert(0, &x);
    // The list has gone from y, z to x, y, z and now to x, y, so position 2, valid a moment ago,
    // must give null below.
    node.pop_back();
    EXPECT_EQ(node.item(0), &x);
    EXPECT_EQ(node.item(node.size() - 1), &y);
    EXPECT_EQ(node.item(2), nullptr);
    node.push_front(&w);
    EXPECT_EQ(Children(node), (std::vector<CElement*>{&w, &x, &y}));
    node.pop_front();
    EXPECT_EQ(Children(node), (std::vector<CElement*>{&x, &y}));
    node.erase(0);
    EXPECT_EQ(Children(node), (std::vector<CElement*>{&y}));
    // One child is left, so position 1 equals the size; unlike insert, erase rejects it.
    EXPECT_EQ(node.erase(1), 0);
    EXPECT_EQ(node.erase(-1), 0);
}

TEST(ElementTree, EraseRange) {
    struct Case {
        int first, last, result;
        std::vector<int> left;  // positions in a, b, c, d that remain
    };
    // The range is half open, yet last must itself be an existing position. {1, 3} drops b and c,
    // {2, 2} succeeds and drops nothing, and {2, 4} is refused as a whole because 4 is the size.
    // The last child thus cannot be reached by a range.
    const Case cases[] = {
        {1, 3, 1, {0, 3}},       {0, 3, 1, {3}},          {2, 4, 0, {0, 1, 2, 3}},
        {3, 1, 0, {0, 1, 2, 3}}, {2, 2, 1, {0, 1, 2, 3}}, {-1, 2, 0, {0, 1, 2, 3}},
    };
    for (const Case& k : cases) {
        CElement node, kids[4];
        for (CElement& n : kids)
            node.push_back(&n);
        EXPECT_EQ(node.erase(k.first, k.last), k.result) << k.first << "," << k.last;
        std::vector<CElement*> expected;
        for (int i : k.left)
            expected.push_back(&kids[i]);
        EXPECT_EQ(Children(node), expected);
    }
    CElement emptyNode;
    // Without children 0 is not a position either, so even the empty range fails.
    EXPECT_EQ(emptyNode.erase(0, 0), 0);
    EXPECT_EQ(emptyNode.erase_mem(0, 0), 0);
}

TEST(ElementTree, EraseMemRangeFreesExactlyTheRange) {
    Fixture f;
    EXPECT_EQ(f.root.erase_mem(1, 3), 1);
    EXPECT_EQ(Children(f.root), (std::vector<CElement*>{f.a, f.d}));
    EXPECT_TRUE(IsAlive(f.a));
    EXPECT_TRUE(IsAlive(f.d));
    // The four grandchildren all hang below b and c, the two nodes in the range, so the subtrees
    // must go with them.
    for (CElement* g : f.grandchildren)
        EXPECT_FALSE(IsAlive(g));
    EXPECT_EQ(f.root.erase_mem(0, 2), 0);  // 2 is not a position
    EXPECT_EQ(f.root.size(), 2);
}

TEST(ElementTree, EraseMemOne) {
    Fixture f;
    const CElement* b = f.b;
    EXPECT_EQ(f.root.erase_mem(1), 1);
    EXPECT_FALSE(IsAlive(b));
    EXPECT_FALSE(IsAlive(f.grandchildren[0]));
    EXPECT_EQ(Children(f.root), (std::vector<CElement*>{f.a, f.c, f.d}));
    // Three children remain after the first call, so 3 is now just past the last position.
    EXPECT_EQ(f.root.erase_mem(3), 0);
    EXPECT_EQ(f.root.erase_mem(-1), 0);
}

TEST(ElementTree, RemoveUnlinksEveryEntry) {
    CElement node, x, y, z;
    node.push_back(&x);
    node.push_back(&y);
    node.push_back(&x);
    EXPECT_EQ(node.remove(&x), 1);
    EXPECT_EQ(Children(node), (std::vector<CElement*>{&y}));
    // z was not listed and the result is still 1, so the return value does not tell whether
    // something was unlinked.
    EXPECT_EQ(node.remove(&z), 1);
    EXPECT_EQ(Children(node), (std::vector<CElement*>{&y}));
}

TEST(ElementTree, ChildListedTwiceIsFreedOnce) {
    CElement node;
    CElement* x = new Tracked("x");
    x->push_back(new Tracked("g"));
    node.push_back(x);
    node.push_back(x);
    // Both entries hold the same pointer; freeing per entry would delete x twice.
    node.clear_mem();
    EXPECT_FALSE(IsAlive(x));
    EXPECT_EQ(node.size(), 0);

    CElement* y = new Tracked("y");
    CElement* last = new Tracked("last");
    node.push_back(y);
    node.push_back(y);
    node.push_back(last);
    // The range 0 to 2 covers both entries of y and stops before last, which must stay listed and
    // alive.
    EXPECT_EQ(node.erase_mem(0, 2), 1);
    EXPECT_FALSE(IsAlive(y));
    EXPECT_EQ(Children(node), (std::vector<CElement*>{last}));
    node.clear_mem();
}

TEST(ElementTree, RemoveMemKeepsTheChildItself) {
    Fixture f;
    EXPECT_EQ(f.root.remove_mem(f.b), 1);
    EXPECT_TRUE(IsAlive(f.b));
    EXPECT_EQ(f.b->size(), 0);
    EXPECT_FALSE(IsAlive(f.grandchildren[0]));
    EXPECT_FALSE(IsAlive(f.grandchildren[1]));
    EXPECT_EQ(Children(f.root), (std::vector<CElement*>{f.a, f.c, f.d}));
    // b is no longer below the root, so the fixture's destructor will not reach it and the test
    // frees it here.
    CElement::Delete(f.b);
    // A null child is accepted, returns 1 and leaves the list as it was.
    EXPECT_EQ(f.root.remove_mem(nullptr), 1);
    EXPECT_EQ(f.root.size(), 3);
}

TEST(ElementTree, PopMemFreesOnlyTheChild) {
    Fixture f;
    // c's children survive pop_back_mem: the caller frees them first when
    // the subtree is to go.
    f.root.pop_back();  // d out of the way, kept alive
    CElement* c = f.c;
    // Taken before the pop, because c can no longer be read once it is freed.
    std::vector<CElement*> cKids = Children(*c);
    f.root.pop_back_mem();
    EXPECT_FALSE(IsAlive(c));
    for (CElement* g : cKids) {
        EXPECT_TRUE(IsAlive(g));
        CElement::Delete(g);
    }
    f.root.pop_front_mem();
    EXPECT_FALSE(IsAlive(f.a));
    EXPECT_EQ(Children(f.root), (std::vector<CElement*>{f.b}));
    EXPECT_EQ(f.root.item(0), f.b);
    // pop_back unlinked d without freeing it, so nothing else owns it now. b stays in the root for
    // the fixture to free.
    CElement::Delete(f.d);
}

TEST(ElementTree, ClearUnlinksWithoutFreeing) {
    Fixture f;
    CElement* b = f.b;
    f.root.clear(2);  // only the direct children
    EXPECT_EQ(f.root.size(), 0);
    EXPECT_EQ(b->size(), 2);
    // The root has lost its children, so the four nodes are gathered under a second parent to give
    // clear(1) a tree to walk.
    CElement again;
    for (CElement* n : {f.a, f.b, f.c, f.d})
        again.push_back(n);
    again.clear(1);  // the whole subtree, level by level
    EXPECT_EQ(b->size(), 0);
    EXPECT_EQ(f.c->size(), 0);
    // After the deep clear no parent lists the grandchildren any more, so they are freed one by
    // one.
    for (CElement* g : f.grandchildren) {
        EXPECT_TRUE(IsAlive(g));
        CElement::Delete(g);
    }
    // Relinked so that the fixture's destructor can free them.
    for (CElement* n : {f.a, f.b, f.c, f.d})
        f.root.push_back(n);
}

TEST(ElementTree, CopySharesChildren) {
    CCourse course("Math", "ma", "Science", "sc");
    CElement* tpl = CTemplate::New("T", 1);
    course.push_back(tpl);
    CCourse copy(course);
    EXPECT_EQ(copy.GetElementType(), kElementCourse);
    EXPECT_EQ(copy.item(0), tpl);
    // The target is a plain CElement, yet assignment brings over the type value and the child
    // pointers of the course.
    CElement assigned;
    assigned = course;
    EXPECT_EQ(assigned.GetElementType(), kElementCourse);
    EXPECT_EQ(assigned.item(0), tpl);
    course.clear_mem();  // the copies still list tpl but must not free it
}

// A full exam list of every kind, freed through each "_mem" operation.
CElement* BuildExamList() {
    CElement* list = CElement::New();
    for (int e = 0; e < 2; ++e) {
        CExamination* exam = CExamination::New("Exam", "ex", "G1");
        for (int s = 0; s < 2; ++s) {
            CCourse* course = CCourse::New("Math", "ma", "Science", "sc");
            CTemplate* tpl = CTemplate::New("Math", 2);
            // The template already has its pages after New, and the loop adds one block of four
            // bubbles to each.
            for (int p = 0; p < tpl->size(); ++p) {
                CLump* block = CLump::New("block", CRect(0, 0, 100, 50), kLumpSingleChoice);
                for (int k = 0; k < 4; ++k)
                    block->push_back(CLump::New("bubble", CRect(k, 0, k + 5, 5), 0));
                tpl->item(p)->push_back(block);
            }
            course->push_back(tpl);
            exam->push_back(course);
        }
        list->push_back(exam);
    }
    CElement* key = CElement::New();
    key->push_back(CQuestion::New("1"));
    list->push_back(key);
    list->push_back(CGrade::New("Grade 1", "g1"));
    list->push_back(CType::New("Science", "sc"));
    return list;
}

TEST(ElementTree, EveryMemOperationFreesWholeTrees) {
    {
        CElement* list = BuildExamList();
        list->clear_mem();
        EXPECT_EQ(list->size(), 0);
        CElement::Delete(list);
    }
    {
        CElement* list = BuildExamList();
        // The list has five children: two exams, the key, a grade and a type. The range 0 to 4
        // frees the first four, and the last needs the single-position call below.
        EXPECT_EQ(list->erase_mem(0, list->size() - 1), 1);
        EXPECT_EQ(list->size(), 1);
        EXPECT_EQ(list->erase_mem(0), 1);
        EXPECT_EQ(list->empty(), 1);
        CElement::Delete(list);
    }
    {
        CElement* list = BuildExamList();
        while (!list->empty()) {
            CElement* first = list->begin();
            // remove_mem unlinks the child and frees what is below it, but not the child, hence
            // the Delete that follows.
            EXPECT_EQ(list->remove_mem(first), 1);
            CElement::Delete(first);
        }
        CElement::Delete(list);
    }
    {
        CElement* list = BuildExamList();
        for (int i = 0; !list->empty(); ++i) {
            CElement* child = (i % 2) ? list->end() : list->begin();
            // The pop operations free the child alone, so its subtree has to go first. Alternating
            // ends exercises both of them on full trees.
            child->clear_mem();
            if (i % 2)
                list->pop_back_mem();
            else
                list->pop_front_mem();
        }
        CElement::Delete(list);
    }
}

TEST(ElementTree, DeleteRunsTheKindsDestructor) {
    // Each kind's own fields must be released through a CElement pointer
    // (the sanitizer reports a leak otherwise).
    std::vector<CElement*> nodes = {CExamination::New("E", "e", "G"),
                                    CCourse::New("C", "c", "T", "t"),
                                    CTemplate::New("T", 0),
                                    CPage::New("P"),
                                    CLump::New(),
                                    CQuestion::New("1"),
                                    CGrade::New("G", "g"),
                                    CType::New("T", "t")};
    // Fills fields that own memory, so a destructor that is skipped shows up as a leak. The casts
    // rely on the order of the list above.
    static_cast<CCourse*>(nodes[1])->m_questionTitles.push_back("a long title that needs the heap, surely");
    static_cast<CLump*>(nodes[4])->SetAnswerString("A,B,C,D");
    static_cast<CQuestion*>(nodes[5])->SetAnswer("AB,CD");
    // Must stay in the same order as nodes, since the loop pairs them by index.
    const int types[] = {kElementExamination, kElementCourse,   kElementTemplate, kElementPage,
                         kElementLump,        kElementQuestion, kElementGrade,    kElementType};
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i]->GetElementType(), types[i]);
        CElement::Delete(nodes[i]);
    }
}

}  // namespace
