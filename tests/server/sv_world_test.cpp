// sv_world_test.cpp: the area tree over a builder map, where entities are linked and in
// which order, the absolute boxes and world leaves they get, and trigger touching: its order,
// the globals around a touch, and touch functions that disarm, remove or touch again.
#include <string>
#include <vector>

#include "tests/server/sv_world_fixture.h"

//==== Fixture =================================================================================

#define SV_BOX16 {-16, -16, -16}, {16, 16, 16}
// Expands to two arguments, a mins and a maxs list. Passed to SvTest_Trigger they are the box
// itself; passed to SvTest_Spawn, as SV_BOX16 is, they follow an origin and are relative to it.
#define SV_BOX8  {-8, -8, -8}, {8, 8, 8}

// The leaves an absolute box reaches, front children first, read from the file's records.
static void SvWorld_FileLeaves(int node, const float *mins, const float *maxs,
                               std::vector<int> &out) {
    // A negative child is a leaf, stored as -1 - leaf: -1 is leaf 0 and -4 is leaf 3.
    if (node < 0) {
        int leaf = -1 - node;
        // Solid leaves are left out. The others are recorded one lower than their place in the
        // file, as in the entity's leaf_numbers: leaf 3 is listed as 2.
        if (sv_test_file.leafs[leaf].contents != BSP_CONTENTS_SOLID)
            out.push_back(leaf - 1);
        return;
    }
    const bsp_node_t  &n = sv_test_file.nodes[node];
    const bsp_plane_t &plane = sv_test_file.planes[n.plane];
    // The plane type doubles as the axis index into mins and maxs, so it must be 0 to 2. A failed
    // ASSERT returns from this call only, which is also why the result goes out through a
    // parameter: ASSERT needs a void function.
    ASSERT_LT(plane.type, 3) << "the builder makes axial planes only";
    int t = plane.type;
    // Bit 1 means the front side, bit 2 the back. A box that only meets the plane counts on one
    // side: for a box from 10 to 20, a plane at 10 gives 1, at 20 gives 2 and at 15 gives 3, so
    // both children are walked.
    int sides = plane.dist <= mins[t] ? 1 : plane.dist >= maxs[t] ? 2 : 3;
    if (sides & 1)
        SvWorld_FileLeaves(n.children[0], mins, maxs, out);
    if (sides & 2)
        SvWorld_FileLeaves(n.children[1], mins, maxs, out);
}

// Only the first leaf_count entries are copied, so comparing the vectors checks the count and the
// order as well as the numbers.
static std::vector<int> SvWorld_Leaves(const edict_t *ent) {
    return std::vector<int>(ent->leaf_numbers, ent->leaf_numbers + ent->leaf_count);
}

//==== The area tree ===========================================================================

// The map's box is -513..513 in x and y (its bounds widened by 1): the root splits y, the
// level below x, and nodes are numbered depth first with the upper half first.
TEST(SvWorld, AreaTreeHalvesTheWorldBoxDownToDepthFour) {
    SvTest_Start();
    // The distances in the table rest on these bounds: -513..513 splits at 0, and the half 0..513
    // at 256.5.
    ASSERT_EQ(sv_test_world->mins[0], -513);
    ASSERT_EQ(sv_test_world->maxs[1], 513);
    // A full binary tree with splits at depths 0 to 3 and leaves at depth 4: 1 + 2 + 4 + 8 + 16.
    EXPECT_EQ(sv_numareanodes, 31);
    static const struct {
        const char *what;
        int         node, axis;
        float       dist;
        // Depth first numbering places child 1 after the whole subtree of child 0. Each half below
        // the root has 15 nodes, so the lower one is 1 + 15 = 16; each quarter has 7, so node 1
        // has children 2 and 2 + 7 = 9.
        int         child0, child1;
    } cases[] = {
        {"root: equal extents split on y", 0, 1, 0, 1, 16},
        {"upper half: x is now longer", 1, 0, 0, 2, 9},
        {"its upper quarter: equal again", 2, 1, 256.5f, 3, 6},
        {"depth 3", 3, 0, 256.5f, 4, 5},
        {"lower half", 16, 0, 0, 17, 24},
        {"lowest quarter", 28, 0, -256.5f, 29, 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const areanode_t &node = sv_areanodes[c.node];
        EXPECT_EQ(node.axis, c.axis);
        EXPECT_EQ(node.dist, c.dist);
        EXPECT_EQ(node.children[0], &sv_areanodes[c.child0]);
        EXPECT_EQ(node.children[1], &sv_areanodes[c.child1]);
    }
    int leaf_nodes = 0;
    for (int n = 0; n < sv_numareanodes; n++) {
        // An axis of -1 marks a node that is not split.
        if (sv_areanodes[n].axis != -1)
            continue;
        leaf_nodes++;
        EXPECT_EQ(sv_areanodes[n].children[0], nullptr);
        EXPECT_TRUE(SvTest_List(&sv_areanodes[n].solid_edicts).empty());
    }
    EXPECT_EQ(leaf_nodes, 16);

    // Starting at AREA_DEPTH makes one unsplit node, so each call uses up one slot. The first
    // takes the 32nd and last, which is why the same call is fatal the second time.
    EXPECT_NE(SV_CreateAreaNode(AREA_DEPTH, sv_test_world->mins, sv_test_world->maxs), nullptr);
    EXPECT_EQ(Test_ExpectFatal([] {
                  SV_CreateAreaNode(AREA_DEPTH, sv_test_world->mins, sv_test_world->maxs);
              }),
              "SV_CreateAreaNode: too many areanodes (max = 32)");
}

// An entity goes down a level only while its absolute box lies strictly on one side of the split.
// With origin y 17 the box starts at 1, is widened to 0, and so meets the root's split at 0 and
// stays there.
TEST(SvWorld, EntityGoesToTheDeepestNodeItFitsIn) {
    static const struct {
        const char   *what;
        int           solid;
        sv_test_vec_t origin;
        // The expected index in sv_areanodes, or -1 for an entity that is in no list.
        int           node;
    } cases[] = {
        {"straddles the root's split", SOLID_BBOX, {100, 0, 24}, 0},
        {"ends exactly on the root's split", SOLID_BBOX, {100, 17, 24}, 0},
        {"above it, straddles x = 0", SOLID_BBOX, {0, 100, 24}, 1},
        {"in the upper quarter, straddles y = 256.5", SOLID_BBOX, {100, 256, 24}, 2},
        {"in a corner: a leaf node", SOLID_BBOX, {400, 400, 24}, 4},
        {"the opposite corner", SOLID_BBOX, {-400, -400, 24}, 30},
        {"triggers sit in the same tree", SOLID_TRIGGER, {400, 400, 24}, 4},
        {"not solid: in no list", SOLID_NOT, {400, 400, 24}, -1},
    };
    SvTest_Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        edict_t *ent = SvTest_Spawn(c.solid, {c.origin.x, c.origin.y, c.origin.z}, SV_BOX16);
        SV_LinkEntity(ent, 0);
        EXPECT_EQ(SvTest_NodeOf(ent), c.node);
        EXPECT_EQ(ent->area.prev != 0, c.node >= 0);
        if (c.node < 0)
            continue;
        // Each node keeps triggers and solid entities in separate lists, so the trigger at node 4
        // does not share a list with the box linked there before it.
        const edict_link_t *list = c.solid == SOLID_TRIGGER ? &sv_areanodes[c.node].trigger_edicts
                                                            : &sv_areanodes[c.node].solid_edicts;
        // Entities from earlier rows stay linked, so the list can hold more than this one; a new
        // entry belongs at the end.
        EXPECT_EQ(SvTest_List(list).back(), ent);
    }
}

TEST(SvWorld, AbsoluteBoxIsWidenedMoreForItems) {
    static const struct {
        const char   *what;
        int           flags;
        sv_test_vec_t abs_mins, abs_maxs;
    } cases[] = {
        {"an item: 15 more in x and y only", FL_ITEM, {-31, -31, 0}, {31, 31, 56}},
        {"anything else: 1 on every side", 0, {-17, -17, -1}, {17, 17, 57}},
        {"other flags change nothing", FL_MONSTER, {-17, -17, -1}, {17, 17, 57}},
    };
    SvTest_Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        edict_t *ent = SvTest_Spawn(SOLID_TRIGGER, {0, 0, 0}, {-16, -16, 0}, {16, 16, 56});
        // Set before linking, because the link computes the absolute box and the flags decide how
        // far it is widened.
        ent->v.flags = (float)c.flags;
        SV_LinkEntity(ent, 0);
        const float want[6] = {c.abs_mins.x, c.abs_mins.y, c.abs_mins.z,
                               c.abs_maxs.x, c.abs_maxs.y, c.abs_maxs.z};
        for (int axis = 0; axis < 3; axis++) {
            EXPECT_EQ(ent->v.abs_mins[axis], want[axis]);
            EXPECT_EQ(ent->v.abs_maxs[axis], want[3 + axis]);
        }
    }
}

TEST(SvWorld, ListsKeepLinkingOrderAndRelinkMovesToTheEnd) {
    SvTest_Start();
    // All three boxes straddle y = 0, so they share the root node. Their three solid types also
    // share one list, which makes the order between them visible.
    edict_t *a = SvTest_Spawn(SOLID_BBOX, {0, 0, 24}, SV_BOX16);
    edict_t *b = SvTest_Spawn(SOLID_SLIDEBOX, {10, 0, 24}, SV_BOX16);
    edict_t *c = SvTest_Spawn(SOLID_BSP, {20, 0, 24}, SV_BOX16);
    for (edict_t *e : {a, b, c})
        SV_LinkEntity(e, 0);
    const edict_link_t *root = &sv_areanodes[0].solid_edicts;
    EXPECT_EQ(SvTest_List(root), (std::vector<edict_t *>{a, b, c}));

    // Linking an entity that is already linked takes it out first, so it appears once, at the end.
    SV_LinkEntity(a, 0);
    EXPECT_EQ(SvTest_List(root), (std::vector<edict_t *>{b, c, a}));

    SV_UnlinkEntity(c);
    EXPECT_EQ(SvTest_List(root), (std::vector<edict_t *>{b, a}));
    EXPECT_EQ(c->area.prev, 0);
    EXPECT_EQ(c->area.next, 0);
    SV_UnlinkEntity(c);                          // not linked: nothing happens
    EXPECT_EQ(SvTest_List(root), (std::vector<edict_t *>{b, a}));

    // b still sits in the root's list after this change; the move takes effect with the next link.
    // There its box, 383..417 in x and y, lies above 0 and above 256.5 on both axes, which leads
    // to node 4.
    b->v.origin[0] = 400;
    b->v.origin[1] = 400;
    SV_LinkEntity(b, 0);
    EXPECT_EQ(SvTest_List(root), (std::vector<edict_t *>{a}));
    EXPECT_EQ(SvTest_NodeOf(b), 4);

    // The world and free edicts are never linked.
    SV_LinkEntity(sv.edicts, 0);
    EXPECT_EQ(sv.edicts->area.prev, 0);
    ED_Free(a);
    // Makes sure that a has left the root's list, so the last check shows only whether linking a
    // free edict puts it back.
    SV_UnlinkEntity(a);
    SV_LinkEntity(a, 0);
    EXPECT_EQ(SvTest_NodeOf(a), -1);
}

//==== World leaves ============================================================================

TEST(SvWorld, LeafListHoldsTheLeavesTheBoxTouches) {
    static const struct {
        const char   *what;
        sv_test_vec_t origin, mins, maxs;
        float         model_index;
    } cases[] = {
        {"a small box in the room", {-200, -200, 128}, {-8, -8, -8}, {8, 8, 8}, 1},
        {"across the pillar", {-112, 0, 128}, {-40, -40, -8}, {40, 40, 8}, 1},
        {"over the pools", {0, 0, -8}, {-200, -200, -60}, {200, 200, 8}, 1},
        {"the whole map: the first 16 met", {0, 0, 0}, {-600, -600, -200}, {600, 600, 400}, 1},
        {"no model: no leaves", {-200, -200, 128}, {-8, -8, -8}, {8, 8, 8}, 0},
    };
    SvTest_Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // SOLID_NOT keeps these entities out of the area lists, yet their leaves are still
        // gathered: the two are independent.
        edict_t *ent = SvTest_Spawn(SOLID_NOT, {c.origin.x, c.origin.y, c.origin.z},
                                    {c.mins.x, c.mins.y, c.mins.z}, {c.maxs.x, c.maxs.y, c.maxs.z});
        ent->v.model_index = c.model_index;
        SV_LinkEntity(ent, 0);
        std::vector<int> want;
        if (c.model_index)
            SvWorld_FileLeaves(sv_test_file.models[0].hulls[0], ent->v.abs_mins,
                               ent->v.abs_maxs, want);
        // The list is cut at the limit, so the order of the walk decides which leaves remain.
        // SvWorld_FileLeaves has to visit front children first for the same ones to survive.
        if (want.size() > MAX_ENT_LEAFS)
            want.resize(MAX_ENT_LEAFS);
        EXPECT_EQ(SvWorld_Leaves(ent), want);
    }
    // Without more leaves than the limit, the whole-map row would not reach the cut. The extra one
    // allows for leaf 0, the solid leaf that is not listed.
    EXPECT_GT(sv_test_file.leafs.size(), (size_t)MAX_ENT_LEAFS + 1) << "the map has enough";
}

//==== Touching ================================================================================

// The root's triggers run first in linking order, then those of the upper and the lower half;
// boxes that meet on a face touch.
TEST(SvWorld, TriggersAreTouchedNodeByNodeInListOrder) {
    SvTest_Start();
    // Linked first but touched last: the order of the nodes counts before the order of linking.
    edict_t *lower = SvTest_Trigger({-8, -28, 16}, {8, -12, 32});      // node 16
    edict_t *upper = SvTest_Trigger({-8, 12, 16}, {8, 28, 32});        // node 1
    edict_t *root_a = SvTest_Trigger({-8, -8, 16}, {8, 8, 32});
    edict_t *root_b = SvTest_Trigger({-40, -8, 16}, {-10, 8, 32});
    // The toucher's box ends at 16 + 1 = 17, exactly where this one starts at 18 - 1.
    edict_t *face = SvTest_Trigger({18, -8, 16}, {40, 8, 32});         // abs x from 17
    // Also at the root, so the walk meets it, but its box starts at 199 and misses the toucher's.
    edict_t *apart = SvTest_Trigger({200, -8, 16}, {240, 8, 32});
    edict_t *inert = SvTest_Trigger({-8, -8, 16}, {8, 8, 32});
    inert->v.touch = 0;
    ASSERT_EQ(SvTest_NodeOf(lower), 16);
    ASSERT_EQ(SvTest_NodeOf(upper), 1);

    // The toucher is a trigger with a touch function itself: it never touches itself.
    edict_t *ent = SvTest_Spawn(SOLID_TRIGGER, {0, 0, 24}, SV_BOX16);
    ent->v.touch = PrTest_Function("touch_record");
    // The touch function logs the toucher's team in other_log, so a 7 there shows who touched.
    ent->v.team = 7;
    sv.time = 5.5;
    // Arbitrary marks, set before the link so that the checks below can tell whether the walk
    // restored both globals.
    pr_sysvars->self = 12345;
    pr_sysvars->other = 678;
    SV_LinkEntity(ent, 1);

    static const struct {
        const char *what;
        // The number of the call that touched this trigger, counted from 1; 0 means it was not
        // touched.
        float       log;
    } order[] = {{"root_a", 1}, {"root_b", 2}, {"face", 3}, {"upper", 4}, {"lower", 5},
                 {"apart", 0}, {"inert", 0}, {"ent", 0}};
    edict_t *edicts[] = {root_a, root_b, face, upper, lower, apart, inert, ent};
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(order[i].what);
        EXPECT_EQ(SvTest_Log(edicts[i], "touch_log"), order[i].log);
        EXPECT_EQ(SvTest_Log(edicts[i], "other_log"), order[i].log ? 7 : 0);
    }
    EXPECT_EQ(PrTest_Global("seen_other")->i, ED_ValueOf(ent));
    // The seen globals keep the values of the latest call, and lower is the fifth and last.
    EXPECT_EQ(PrTest_Global("seen_self")->i, ED_ValueOf(lower));
    EXPECT_EQ(PrTest_Global("seen_time")->f, 5.5f);
    EXPECT_EQ(pr_sysvars->self, 12345) << "self and other are put back";
    EXPECT_EQ(pr_sysvars->other, 678);

    // Linking without touching runs nothing.
    SV_LinkEntity(ent, 0);
    EXPECT_EQ(PrTest_Global("calls")->f, 5);
}

TEST(SvWorld, TriggerDisarmedByAnEarlierTouchIsSkipped) {
    SvTest_Start();
    edict_t *first = SvTest_Trigger(SV_BOX8, "touch_disarm");
    edict_t *victim = SvTest_Trigger(SV_BOX8);
    edict_t *last = SvTest_Trigger(SV_BOX8);
    // touch_disarm finds its target through this global, so it must be set before the link starts
    // the walk.
    PrTest_Global("victim")->i = ED_ValueOf(victim);
    edict_t *ent = SvTest_Spawn(SOLID_SLIDEBOX, {0, 0, 0}, SV_BOX16);
    ent->v.team = 1;
    Test_TakeConsole();
    SV_LinkEntity(ent, 1);
    EXPECT_EQ(SvTest_Log(first, "touch_log"), 1);
    EXPECT_EQ(SvTest_Log(victim, "touch_log"), 0);
    // The skipped victim uses up no call number, so last is call 2 and not 3.
    EXPECT_EQ(SvTest_Log(last, "touch_log"), 2);
    // The message shows that the victim had already been collected when first ran, and was checked
    // again at its own turn.
    EXPECT_NE(Test_TakeConsole().find("SV_TouchLinks: NULL touch in trigger_edict ("),
              std::string::npos);
}

// The action stands in for a builtin that the touch function calls.
TEST(SvWorld, TriggerRemovedInsideATouchFunctionIsSkipped) {
    SvTest_Start();
    edict_t *first = SvTest_Trigger(SV_BOX8, "touch_act");
    edict_t *removed = SvTest_Trigger(SV_BOX8);
    edict_t *last = SvTest_Trigger(SV_BOX8);
    edict_t *ent = SvTest_Spawn(SOLID_SLIDEBOX, {0, 0, 0}, SV_BOX16);
    sv_test_console.clear();
    // The hook and the action must both be in place before the link, since the walk it starts is
    // what runs them.
    con_print_hook = SvTest_ActionHook;
    sv_test_action = [removed] {
        // Unlinked before it is freed, so that no area list holds a free edict.
        SV_UnlinkEntity(removed);
        ED_Free(removed);
    };
    SV_LinkEntity(ent, 1);
    Test_CatchFatal();
    // An empty std::function tests false, so this also shows that the action is cleared once run.
    EXPECT_FALSE(sv_test_action) << "the touch function ran the action";
    EXPECT_EQ(SvTest_Log(first, "touch_log"), 1);
    EXPECT_EQ(SvTest_Log(removed, "touch_log"), 0);
    EXPECT_EQ(SvTest_Log(last, "touch_log"), 2);
    EXPECT_NE(sv_test_console.find("SV_TouchLinks: free touched trigger_edict ("),
              std::string::npos);
    // Removing an entry in the middle of a walk must leave its neighbours joined to each other.
    EXPECT_EQ(SvTest_List(&sv_areanodes[0].trigger_edicts),
              (std::vector<edict_t *>{first, last}));
}

// A touch function links another entity with touching: the walk it starts runs whole, and the
// outer walk then goes on with what it had collected.
TEST(SvWorld, NestedTouchWalkLeavesTheRunningOneIntact) {
    SvTest_Start();
    edict_t *starter = SvTest_Trigger(SV_BOX8, "touch_act");
    edict_t *near = SvTest_Trigger(SV_BOX8);
    // Widened to 8..92 in x, it overlaps the first mover's -17..17 and the second's 83..117. far,
    // at 91..109, misses the first.
    edict_t *shared = SvTest_Trigger({9, -8, -8}, {91, 8, 8});   // reaches both movers
    edict_t *far = SvTest_Trigger({92, -8, -8}, {108, 8, 8});    // reaches the second only
    edict_t *first_mover = SvTest_Spawn(SOLID_SLIDEBOX, {0, 0, 0}, SV_BOX16);
    edict_t *second_mover = SvTest_Spawn(SOLID_SLIDEBOX, {100, 0, 0}, SV_BOX16);
    // Different teams let other_log tell the two movers apart.
    first_mover->v.team = 1;
    second_mover->v.team = 2;
    con_print_hook = SvTest_ActionHook;
    sv_test_action = [second_mover] { SV_LinkEntity(second_mover, 1); };
    pr_sysvars->self = 4242;
    // The walk touches starter, whose action links the second mover and so touches shared and far.
    // Then the outer walk resumes with near and shared, in the order they were linked.
    SV_LinkEntity(first_mover, 1);
    Test_CatchFatal();

    static const struct {
        const char *what;
        // A repeated touch adds a decimal digit: shared logs call 2, then 5, giving 2 * 10 + 5 =
        // 25, and teams 2 and 1 give 21.
        float       touch_log, other_log;
    } cases[] = {
        {"starter: call 1, by the first mover", 1, 1},
        {"shared: calls 2 (second mover, nested) and 5 (first mover)", 25, 21},
        {"far: call 3, nested", 3, 2},
        {"near: call 4, after the nested walk", 4, 1},
    };
    edict_t *edicts[] = {starter, shared, far, near};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(SvTest_Log(edicts[i], "touch_log"), cases[i].touch_log);
        EXPECT_EQ(SvTest_Log(edicts[i], "other_log"), cases[i].other_log);
    }
    // Both walks change self, so each has to put back the value it found for 4242 to be here at
    // the end.
    EXPECT_EQ(pr_sysvars->self, 4242);
}
