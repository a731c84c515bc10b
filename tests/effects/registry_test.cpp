#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/effect.h"
#include "effects/registry.h"
#include "runtime/demo.h"

namespace {

struct Recorder : zoEFFECT {
    explicit Recorder(const char* n) : zoEFFECT(n) {}
    std::vector<std::int32_t> codes;
    std::int32_t execute_command(std::int32_t code, const Word* p) override {
        codes.push_back(code);
        return zoEFFECT::execute_command(code, p);
    }
};

class Registry : public testing::Test {
protected:
    void SetUp() override { g_registry.destroy_all(false); }
    void TearDown() override { g_registry.destroy_all(false); }

    Recorder* make(const char* n) { return new Recorder(n); }
    // The active list from the head, as names separated by spaces.
    static std::string order() {
        std::string s;
        for (zoEFFECT* e = g_demo.active_list; e; e = e->next) {
            if (!s.empty()) s += ' ';
            s += e->name;
            if (e->next) {
                EXPECT_EQ(e->next->previous, e);
            }
        }
        return s;
    }
};

TEST_F(Registry, IdentifiersAndNames) {
    Recorder* a = make("Logo");
    Recorder* b = make("scroller");
    EXPECT_EQ(a->id, 2);
    EXPECT_EQ(b->id, 3);
    EXPECT_EQ(g_registry.find_effect("LOGO"), a);
    EXPECT_EQ(g_registry.find_effect("Scroller"), b);
    EXPECT_EQ(g_registry.find_effect("logos"), nullptr);
    // Slots 0 and 1 are never searched.
    g_registry.entries[1] = {"ghost", 0, a};
    EXPECT_EQ(g_registry.find_effect("ghost"), nullptr);
    g_registry.entries[1] = {nullptr, 0, nullptr};
}

TEST_F(Registry, DispatchReachesTheEffect) {
    Recorder* a = make("a");
    Word params[1] = {0};
    g_registry.dispatch_command(0, CMD_SET_ALPHA, params);
    g_registry.dispatch_command(a->id, CMD_SET_ALPHA, params);
    EXPECT_EQ(a->codes, std::vector<std::int32_t>{CMD_SET_ALPHA});
    EXPECT_EQ(a->alpha, 0);
}

TEST_F(Registry, DeathCases) {
    make("a");
    EXPECT_EXIT(make("A"), testing::ExitedWithCode(255), "zoDEMO : name conflict in registry\\.");
    EXPECT_EXIT(g_registry.dispatch_command(3, 1, nullptr), testing::ExitedWithCode(255),
                "zoDEMO : illegal id in script\\.");
    EXPECT_EXIT(
        {
            for (int i = 0; i < 254; ++i) make(std::to_string(i).c_str());
        },
        testing::ExitedWithCode(255), "zoDEMO : too many effects registered\\.");
}

TEST_F(Registry, TheLastOfTwoHundredFiftyFourFits) {
    for (int i = 0; i < 253; ++i) make(std::to_string(i).c_str());
    EXPECT_EQ(make("last")->id, 255);
}

TEST_F(Registry, ListOperations) {
    Recorder* a = make("a");
    Recorder* b = make("b");
    Recorder* c = make("c");
    Recorder* d = make("d");
    list_append(a);
    list_append(a);  // the only element again
    EXPECT_EQ(order(), "a");
    list_append(b);
    list_append(c);
    list_append(c);  // the last again
    EXPECT_EQ(order(), "a b c");
    list_append(a);  // "top": move to the end
    EXPECT_EQ(order(), "b c a");
    list_insert_before(d, "b");  // before the head: new head
    EXPECT_EQ(order(), "d b c a");
    EXPECT_EQ(d->previous, nullptr);
    list_insert_after(d, "a");  // after the last: appends
    EXPECT_EQ(order(), "b c a d");
    list_insert_after(b, "c");
    EXPECT_EQ(order(), "c b a d");
    list_unlink(c);
    EXPECT_EQ(order(), "b a d");
    list_unlink(d);
    EXPECT_EQ(order(), "b a");
}

TEST_F(Registry, ChildChains) {
    Recorder* t = make("t");
    Recorder* a = make("a");
    Recorder* b = make("b");
    list_append(t);
    list_append(a);
    list_make_child(a, "t");
    list_make_child(b, "T");
    EXPECT_EQ(order(), "t");
    EXPECT_EQ(t->child, b);
    EXPECT_EQ(b->child, a);
    EXPECT_EQ(a->parent, t);
    EXPECT_EQ(b->parent, t);
    // Unlinking the older child clears the parent's child pointer too.
    list_unlink(a);
    EXPECT_EQ(t->child, nullptr);
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(b->child, nullptr) << "the member above the unlinked one lets go of it too";
}

// Two children moved from their chain into the list, one after the other: the older one must
// not stay the newer one's child, or drawing runs between the two without end.
TEST_F(Registry, ChildrenMovedIntoTheListLeaveNoLoop) {
    Recorder* r = make("r");
    Recorder* b = make("b");
    Recorder* c = make("c");
    list_append(r);
    list_make_child(b, "r");
    list_make_child(c, "r");
    list_insert_after(b, "r");
    list_insert_after(c, "b");
    EXPECT_EQ(order(), "r b c");
    EXPECT_EQ(r->child, nullptr);
    EXPECT_EQ(c->child, nullptr);
    EXPECT_EQ(b->child, nullptr);
}

// Every member of a chain names its root as parent, so an effect further down a chain is still
// in it when it is attached to one of the members above it. It moves to the head of that
// member's chain and never becomes its own descendant (drawing it would never end).
TEST_F(Registry, ChildMovedUpItsOwnChain) {
    const struct {
        const char* what;
        std::vector<const char*> attached;  // made children of "root" in this order
        const char* mover;
        const char* target;
        std::string chain;  // the target's chain afterwards
    } rows[] = {
        {"below the head", {"b", "c"}, "b", "c", "b"},
        {"two below", {"c", "b", "a"}, "c", "a", "c b"},
        {"just below", {"c", "b", "a"}, "b", "a", "b c"},
    };
    for (const auto& r : rows) {
        g_registry.destroy_all(false);
        list_append(make("root"));
        for (const char* n : r.attached) make(n);
        for (const char* n : r.attached) list_make_child(g_registry.find_effect(n), "root");
        zoEFFECT* target = g_registry.find_effect(r.target);
        list_make_child(g_registry.find_effect(r.mover), r.target);
        std::string chain;
        int members = 0;
        for (zoEFFECT* e = target->child; e && members < 8; e = e->child, ++members)
            chain += std::string(chain.empty() ? "" : " ") + e->name;
        EXPECT_EQ(chain, r.chain) << r.what;
        EXPECT_EQ(target->child, g_registry.find_effect(r.mover)) << r.what;
    }
}

TEST_F(Registry, LinkDeathCases) {
    Recorder* a = make("a");
    list_append(a);
    EXPECT_EXIT(list_insert_after(a, "nobody"), testing::ExitedWithCode(255),
                "zoDEMO : Undefined Effect - nobody");
    EXPECT_EXIT(list_insert_before(a, "A"), testing::ExitedWithCode(255), "linked to itself - A");
    EXPECT_EXIT(list_make_child(a, "a"), testing::ExitedWithCode(255), "linked to itself - a");
}

TEST_F(Registry, DestructionPrintsMemoryUse) {
    Recorder* a = make("first");
    a->preload_memory = 3;
    a->preload_need = 4;
    a->load_memory = 5;
    a->load_need = 6;
    list_append(a);
    list_append(make("second"));
    testing::internal::CaptureStdout();
    g_registry.destroy_all(true);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "\xFE deleting first \tmemuse: preload 3/4 \t load 5/6\n"
              "\xFE deleting second \tmemuse: preload 0/0 \t load 0/0\n"
              "total: 3 : 5\n");
    EXPECT_EQ(g_demo.active_list, nullptr);
    EXPECT_EQ(g_registry.count, 2);
}

}  // namespace
